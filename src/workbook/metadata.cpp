#include "workbook/metadata.h"

#include <cstring>

#include "markup/r_text.h"
#include "markup/scan.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "sheet/column_store.h"
#include "workbook/sheet_list.h"
#include "workbook/styles.h"

namespace {

// The table is sized from "uniqueCount" when it is plausible, so a
// well-formed part never grows it.
int32_t shared_string_capacity(const char *bytes, const char *end, const tag_prefix *prefix) {
  int32_t unique = 0;
  prefixed_tag tag;
  make_tag(prefix, "<", "sst", &tag);
  const char *sst = find_tag(bytes, end, tag.text);
  if (sst != nullptr) {
    xml_attribute attribute;
    for (const char *q = sst + tag.len; (q = next_attribute(q, end, &attribute)) != nullptr;) {
      if (attribute_is(attribute, "uniqueCount")) unique = parse_index(attribute.value.ptr, attribute.value.len);
    }
  }
  return unique >= 1 && unique <= 1048576 ? unique : 1024;
}

// The element that holds one string: "si", or "sstItem" in the first
// edition of the format (ECMA-376 1st edition, 12.3.15), which early
// Office 2007 workbooks were written to. A part uses one or the other.
void string_item_tags(const char *bytes, const char *end, const tag_prefix *prefix, prefixed_tag *item,
                      prefixed_tag *item_end) {
  make_tag(prefix, "<", "si", item);
  make_tag(prefix, "</", "si>", item_end);
  if (find_tag(bytes, end, item->text) != nullptr) return;
  prefixed_tag first_edition;
  make_tag(prefix, "<", "sstItem", &first_edition);
  if (find_tag(bytes, end, first_edition.text) == nullptr) return;
  *item = first_edition;
  make_tag(prefix, "</", "sstItem>", item_end);
}

// Every string item in part order: its decoded text (runs joined, phonetic
// readings left out) and whether, trimmed, it is an NA text.
void load_shared_strings(xlsx_package *package, const part_buffer *part) {
  package->shared_strings = nullptr;
  package->shared_string_na = nullptr;
  package->shared_string_count = 0;
  if (part == nullptr || part->bytes == nullptr) return;
  const char *end = part->bytes + part->length;
  tag_prefix prefix;
  find_element_prefix(part->bytes, end, "sst", &prefix);
  prefixed_tag item_tag;
  prefixed_tag item_end_tag;
  string_item_tags(part->bytes, end, &prefix, &item_tag, &item_end_tag);
  int32_t capacity = shared_string_capacity(part->bytes, end, &prefix);
  text_span *strings = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(capacity)));
  uint8_t *na = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(capacity)));
  int32_t count = 0;

  const char *p = part->bytes;
  while ((p = find_tag(p, end, item_tag.text)) != nullptr) {
    if ((count & 65535) == 65535) poll_interrupt();
    int empty;
    const char *content = end_of_tag(p + item_tag.len, end, &empty);
    text_span text = {nullptr, 0};
    if (empty) {
      p = content;
    } else {
      // The item's end tag, passing over CDATA sections, whose text may
      // hold anything.
      const char *local_end = item_end_tag.text + 2 + prefix.len;
      const char *close = find_end_tag(content, end, &prefix, local_end, static_cast<int>(std::strlen(local_end)));
      const char *item_end = close != nullptr ? close : end;
      text = string_item_text(content, item_end, &prefix);
      p = item_end;
    }
    if (count == capacity) {
      if (capacity > INT32_MAX / 2) break;  // more items than an R vector of strings can index
      const uint64_t grown = static_cast<uint64_t>(capacity) * 2;
      text_span *more = static_cast<text_span *>(arena_alloc(sizeof(text_span) * grown));
      uint8_t *more_na = static_cast<uint8_t *>(arena_alloc(grown));
      std::memcpy(more, strings, sizeof(text_span) * static_cast<size_t>(count));
      std::memcpy(more_na, na, static_cast<size_t>(count));
      strings = more;
      na = more_na;
      capacity = static_cast<int32_t>(grown);
    }
    strings[count] = text;
    const text_span trimmed = trim_span(text);
    na[count] = static_cast<uint8_t>(is_na_text(&package->na, trimmed.ptr, trimmed.len));
    count++;
  }
  package->shared_strings = strings;
  package->shared_string_na = na;
  package->shared_string_count = count;
}

void load_workbook_metadata(xlsx_package *package) {
  part_buffer shared = {nullptr, 0};
  part_buffer styles = {nullptr, 0};
  int shared_found = extract_markup_part(package, package->shared_strings_path, &shared);
  int styles_found = 0;
  if (shared_found < 0) {
    package->failed_metadata_part = package->shared_strings_path;
  } else {
    styles_found = extract_markup_part(package, package->styles_path, &styles);
    if (styles_found < 0) package->failed_metadata_part = package->styles_path;
  }

  if (shared_found == 1 && is_utf16_xml(shared.bytes, shared.length)) package->utf16_part = package->shared_strings_path;
  if (styles_found == 1 && is_utf16_xml(styles.bytes, styles.length)) package->utf16_part = package->styles_path;
  read_date1904(package);
  load_date_styles(package, styles_found == 1 ? &styles : nullptr);
  load_shared_strings(package, shared_found == 1 ? &shared : nullptr);
}

}  // namespace
