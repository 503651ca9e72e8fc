#include "xlsx/sheet/merged_cells.h"

#include <cstring>

#include "runtime/platform.h"

#include "columns/merged.h"
#include "xlsx/markup/scan.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// The markup a chunk's end may leave cut: a tag longer than this (no
// writer makes one) is not carried to the next chunk.
const int64_t merged_carry_limit = int64_t{1} << 16;

// One cell reference ("B3"): its 0-based row and column, and the bytes it
// took; 0 where the text does not start with letters then digits.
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

// A mergeCell's ref ("A1:B2"): adds its area. False where the text is no
// such pair of references; add_merged_area leaves out an area that is no
// rectangle of the sheet.
bool merged_ref(store_writer *writer, const char *text, int32_t length) {
  int64_t first_row, first_col, last_row, last_col;
  const int32_t first = cell_reference(text, length, &first_row, &first_col);
  if (first == 0 || first >= length || text[first] != ':') return false;
  const int32_t second = cell_reference(text + first + 1, length - first - 1, &last_row, &last_col);
  if (second == 0 || first + 1 + second != length) return false;
  add_merged_area(writer, first_row, last_row, first_col, last_col, row_number_limit, max_columns);
  return true;
}

// Whether the name at name (after "<", "x:" or the like) begins a start
// tag: "<" right before it, or a prefix and "<". An end tag, or the word
// in a text, is not one.
bool is_start_tag(const char *from, const char *name) {
  const char *q = name;
  if (q > from && q[-1] == ':') {
    q--;
    while (q > from && name - q < 256 && q[-1] != '<' && !in_class(tag_boundary_class, q[-1]) && q[-1] != '/') q--;
  }
  return q > from && q[-1] == '<';
}

// Every mergeCell element in [start, end), which lies after the end of
// sheetData and holds whole tags (or runs to the part's end). Its name
// with any prefix is taken: the part's elements all carry the prefix of
// its sheetData. The refs of mergeCells' other elements are no areas.
void scan_merged_cells(store_writer *writer, const char *start, const char *end) {
  const char *p = start;
  for (;;) {
    const char *name = p < end ? platform_find_bytes(p, static_cast<size_t>(end - p), "mergeCell", 9) : nullptr;
    if (name == nullptr) return;
    p = name + 9;
    if (p >= end || !in_class(tag_boundary_class, *p) || !is_start_tag(start, name)) continue;
    xml_attribute attribute;
    for (const char *q = p; (q = next_attribute(q, end, &attribute)) != nullptr; p = q)
      if (attribute_is(attribute, "ref")) merged_ref(writer, attribute.value.ptr, attribute.value.len);
    if (writer->refused) return;
  }
}

// The same over a chunk of a streamed part: its tags up to the last "<"
// that no ">" follows (the chunk's end cut that tag), or to its end when it
// is the part's last. Returns where the bytes the next chunk needs start.
const char *scan_merged_chunk(store_writer *writer, const char *start, const char *end, int last) {
  const char *keep = end;
  if (!last) {
    const char *lt = start < end ? platform_find_last_byte(start, '<', static_cast<size_t>(end - start)) : nullptr;
    if (lt != nullptr && std::memchr(lt, '>', static_cast<size_t>(end - lt)) == nullptr && end - lt <= merged_carry_limit)
      keep = lt;
  }
  scan_merged_cells(writer, start, keep);
  return keep;
}

}  // namespace
