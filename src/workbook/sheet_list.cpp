#include "workbook/sheet_list.h"

#include <cstdio>
#include <cstring>

#include "markup/r_text.h"
#include "markup/scan.h"

namespace {

const char sheet_tag[] = "<sheet";
const int sheet_tag_length = sizeof sheet_tag - 1;

// Finds the next sheet element at or after position and reads its two
// attributes (a later occurrence replaces an earlier one). Returns where the
// next search continues, or null when there is no further element.
const char *next_sheet(const char *position, const char *end, sheet_element *out) {
  const char *tag = find_tag(position, end, sheet_tag);
  if (tag == nullptr) return nullptr;
  out->name = text_span{tag, 0};
  out->rid = text_span{tag, 0};
  xml_attribute attribute;
  const char *p = tag + sheet_tag_length;
  while ((p = next_attribute(p, end, &attribute)) != nullptr) {
    if (attribute_is(attribute, "name")) {
      out->name = attribute.value;
    } else if (attribute_is(attribute, "r:id")) {
      out->rid = attribute.value;
    }
  }
  return tag + sheet_tag_length;
}

// The boundary rule of find_tag keeps the enclosing "<sheets" from counting.
int64_t count_sheets(part_buffer workbook) {
  const char *end = workbook.bytes + workbook.length;
  int64_t n = 0;
  for (const char *p = find_tag(workbook.bytes, end, sheet_tag); p != nullptr;
       p = find_tag(p + sheet_tag_length, end, sheet_tag))
    n++;
  return n;
}

// The first sheet element that matches: by its 1-based position among the
// sheet elements (number), or by its decoded name, compared byte for byte
// (name, when not null). Returns 1 with the element's ordinal, or 0.
int find_sheet(part_buffer workbook, int64_t number, const char *name, int64_t *ordinal,
               sheet_element *out) {
  const char *end = workbook.bytes + workbook.length;
  const size_t name_length = name != nullptr ? std::strlen(name) : 0;
  int64_t k = 0;
  for (const char *p = workbook.bytes; (p = next_sheet(p, end, out)) != nullptr;) {
    k++;
    if (name == nullptr) {
      if (k == number) {
        *ordinal = k;
        return 1;
      }
      continue;
    }
    const text_span decoded = decode_span(out->name);
    if (static_cast<size_t>(decoded.len) == name_length &&
        (name_length == 0 || std::memcmp(decoded.ptr, name, name_length) == 0)) {
      *ordinal = k;
      return 1;
    }
  }
  return 0;
}

// Fills the part path of the sheet whose relationship id is given: the
// first "<Relationship" with that Id and a Target, an absolute target losing
// its "/", a relative one gaining "xl/". Without a usable relationship the
// path follows the sheet's position: xl/worksheets/sheet<ordinal>.xml.
void resolve_sheet_path(part_buffer relationships, const char *relationship_id, int64_t ordinal,
                        char *part_path) {
  const size_t id_length = std::strlen(relationship_id);
  if (relationships.bytes != nullptr && id_length > 0) {
    const char *end = relationships.bytes + relationships.length;
    const char *p = relationships.bytes;
    while ((p = find_tag(p, end, "<Relationship")) != nullptr) {
      text_span id = {nullptr, -1};
      text_span target = {nullptr, -1};
      xml_attribute attribute;
      for (const char *q = p + 13; (q = next_attribute(q, end, &attribute)) != nullptr;) {
        if (attribute_is(attribute, "Id")) id = attribute.value;
        else if (attribute_is(attribute, "Target")) target = attribute.value;
      }
      p += 13;
      if (id.len != static_cast<int32_t>(id_length) || target.len < 0 ||
          std::memcmp(id.ptr, relationship_id, id_length) != 0)
        continue;
      const text_span decoded = decode_span(target);
      const int64_t n = decoded.len;
      if (n >= 1 && decoded.ptr[0] == '/') {
        if (n - 1 <= part_path_size - 1) {
          std::memcpy(part_path, decoded.ptr + 1, static_cast<size_t>(n - 1));
          part_path[n - 1] = '\0';
          return;
        }
      } else if (n + 3 <= part_path_size - 1) {
        std::memcpy(part_path, "xl/", 3);
        if (n > 0) std::memcpy(part_path + 3, decoded.ptr, static_cast<size_t>(n));
        part_path[n + 3] = '\0';
        return;
      }
      break;
    }
  }
  std::snprintf(part_path, part_path_size, "xl/worksheets/sheet%ld.xml", static_cast<long>(ordinal));
}

}  // namespace
