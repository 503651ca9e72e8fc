#include "xlsx/sheet/merged_cells.h"

#include <cstring>

#include "columns/merged.h"
#include "runtime/arena.h"
#include "xlsx/markup/scan.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// The markup of a part that is still to be looked at when a chunk ends
// inside a tag: a tag longer than this (no writer makes one) is dropped.
const uint64_t merged_carry_limit = uint64_t{1} << 16;

// One cell reference ("B3"): its 0-based row and column, and the bytes it
// took; 0 where the text starts with no letters and digits.
int32_t cell_reference(const char *text, int32_t length, int64_t *row, int64_t *col) {
  int32_t i = 0;
  while (i < length && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) i++;
  const int32_t letters = i;
  while (i < length && text[i] >= '0' && text[i] <= '9') i++;
  if (letters == 0 || i == letters || i - letters > 10) return 0;
  *col = column_index(text, letters);
  *row = parse_index64(text + letters, i - letters) - 1;
  return i;
}

// A mergeCell's ref ("A1:B2"): adds its area to the list. False where the
// text is no such pair of references; add_merged_area leaves out an area
// that is no rectangle of the sheet.
bool merged_ref(const char *text, int32_t length, column_list *list) {
  int64_t first_row, first_col, last_row, last_col;
  const int32_t first = cell_reference(text, length, &first_row, &first_col);
  if (first == 0 || first >= length || text[first] != ':') return false;
  const int32_t second = cell_reference(text + first + 1, length - first - 1, &last_row, &last_col);
  if (second == 0 || first + 1 + second != length) return false;
  add_merged_area(list, first_row, last_row, first_col, last_col, row_number_limit, max_columns);
  return true;
}

const char *find_bytes(const char *p, const char *end, const char *needle, size_t n) {
  if (p >= end) return nullptr;
  return static_cast<const char *>(memmem(p, static_cast<size_t>(end - p), needle, n));
}

// The '<' of the tag whose name (prefix left out) starts at name: the
// name must follow "<" or "</" directly, or a prefix ("x:") after it.
// Null where it does not (the word in a text, or part of another name).
const char *tag_start(const char *from, const char *name) {
  const char *q = name;
  if (q > from && q[-1] == ':') {
    q--;
    while (q > from && q[-1] != '<' && q[-1] != '/' && name - q < 256 && !in_class(tag_boundary_class, q[-1])) q--;
  }
  if (q > from && q[-1] == '/') q--;
  return q > from && q[-1] == '<' ? q - 1 : nullptr;
}

// How far a range can be read: up to its last '<' where no '>' follows it
// (a tag that the chunk's end cut), else to its end.
const char *complete_end(const char *start, const char *end) {
  const char *lt = start < end ? static_cast<const char *>(memrchr(start, '<', static_cast<size_t>(end - start))) : nullptr;
  if (lt == nullptr || std::memchr(lt, '>', static_cast<size_t>(end - lt)) != nullptr) return end;
  return lt;
}

struct merged_scan {
  int32_t after_sheet_data;  // 1 once the sheetData element has ended
  column_list *list;
};

// Looks at [p, end), whose tags are all complete: the end of sheetData
// first (its end tag, or an empty sheetData), then each mergeCell element
// after it. Cells hold no mergeCell: its name within sheetData (in a
// comment or CDATA section) is no area.
void scan_merged_range(merged_scan *scan, const char *start, const char *end) {
  const char *p = start;
  while (!scan->after_sheet_data) {
    const char *name = find_bytes(p, end, "sheetData", 9);
    if (name == nullptr) return;
    p = name + 9;
    if (p >= end || !in_class(tag_boundary_class, *p)) continue;
    const char *lt = tag_start(start, name);
    if (lt == nullptr) continue;
    if (lt[1] == '/') {
      scan->after_sheet_data = 1;
    } else {
      int empty;
      const char *after = end_of_tag(p, end, &empty);
      if (after[-1] == '>' && empty) scan->after_sheet_data = 1;
      p = after;
    }
  }
  for (;;) {
    const char *name = find_bytes(p, end, "mergeCell", 9);
    if (name == nullptr) return;
    p = name + 9;
    if (p >= end || !in_class(tag_boundary_class, *p)) continue;  // mergeCells
    const char *lt = tag_start(start, name);
    if (lt == nullptr || lt[1] == '/') continue;
    xml_attribute attribute;
    for (const char *q = p; (q = next_attribute(q, end, &attribute)) != nullptr; p = q)
      if (attribute_is(attribute, "ref")) merged_ref(attribute.value.ptr, attribute.value.len, scan->list);
  }
}

// Reads the part's chunks to its end, collecting the areas of its
// mergeCell elements into list->merged. The areas come after the cells,
// so this is a second look at the part, made only where a read fills
// merged cells (see merged_parse_window): the parse itself stays as it is,
// in whichever of its ways it runs. A part that ends damaged keeps the
// areas read so far; its parse has said what is wrong.
void read_merged_cells(const chunk_source *source, column_list *list) {
  merged_scan scan = {0, list};
  carry_buffer carry = {nullptr, 0, 0};
  const uint64_t most = merged_carry_limit;
  for (;;) {
    chunk_slot *slot = source->next(source->data);
    if (slot == nullptr) return;
    const int last = slot->last;
    if (slot->failed) {
      source->release(source->data);
      return;
    }
    uint64_t length;
    const char *start = join_carry(&carry, slot, source->headroom, most, &length);
    const char *end = start + length;
    const char *keep = last ? end : complete_end(start, end);
    if (static_cast<uint64_t>(end - keep) > most) keep = end;
    scan_merged_range(&scan, start, keep);
    if (!last) keep_carry(&carry, start, keep, end, most);
    source->release(source->data);
    if (last) return;
  }
}

}  // namespace
