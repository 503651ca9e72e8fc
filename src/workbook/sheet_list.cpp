#include "workbook/sheet_list.h"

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
  out->tag = tag;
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

}  // namespace
