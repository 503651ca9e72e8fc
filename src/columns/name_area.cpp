#include "columns/name_area.h"

#include <algorithm>
#include <cstring>

#include "columns/cell_text.h"
#include "runtime/host.h"

namespace {

const int64_t last_sheet_row = 1048576;
const int64_t last_sheet_column = 16384;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits as a number that saturates past any row: only whether it lies in
// 1..limit matters.
int64_t digits_value(const char *start, const char *end) {
  int64_t n = 0;
  for (const char *p = start; p < end; p++) n = n > last_sheet_row ? n : n * 10 + (*p - '0');
  return n;
}

// One end of an area: "R<row>C<col>", or "$"? letters "$"? digits with at
// least one of them ("$A$1", "B", "$3"). Rows 1 to 1048576, columns A to
// XFD; false for anything else.
bool parse_area_end(const char *start, const char *end, area_end *out) {
  *out = area_end{0, 0, false};
  const char *p = start;
  if (p < end && (*p == 'R' || *p == 'r')) {
    const char *row = ++p;
    while (p < end && is_digit(*p)) p++;
    const char *row_end = p;
    if (row_end > row && p < end && (*p == 'C' || *p == 'c')) {
      const char *column = ++p;
      while (p < end && is_digit(*p)) p++;
      if (p == end && p > column) {
        out->row = digits_value(row, row_end);
        out->column = digits_value(column, end);
        out->r1c1 = true;
        return out->row >= 1 && out->row <= last_sheet_row && out->column >= 1 && out->column <= last_sheet_column;
      }
    }
    p = start;
  }
  if (p < end && *p == '$') p++;
  const char *letters = p;
  while (p < end && is_letter(*p)) p++;
  const char *letters_end = p;
  if (p < end && *p == '$') p++;
  const char *digits = p;
  while (p < end && is_digit(*p)) p++;
  if (p != end || (letters_end == letters && p == digits)) return false;
  if (letters_end - letters > 3) return false;  // past XFD
  for (const char *q = letters; q < letters_end; q++) out->column = out->column * 26 + ((*q | 0x20) - 'a' + 1);
  if (p > digits) out->row = digits_value(digits, p);
  if (letters_end > letters && out->column > last_sheet_column) return false;
  if (p > digits && (out->row < 1 || out->row > last_sheet_row)) return false;
  return true;
}

// An area: one cell, or two ends of the same shape (cells, whole columns or
// whole rows, in one notation) joined by ":", in order.
bool parse_area(const char *start, const char *end, area_end *first, area_end *last) {
  const char *colon = static_cast<const char *>(std::memchr(start, ':', static_cast<size_t>(end - start)));
  if (colon == nullptr) {
    if (!parse_area_end(start, end, first) || first->column == 0 || first->row == 0) return false;
    *last = *first;
    return true;
  }
  if (!parse_area_end(start, colon, first) || !parse_area_end(colon + 1, end, last)) return false;
  if (first->r1c1 != last->r1c1) return false;
  if ((first->column == 0) != (last->column == 0) || (first->row == 0) != (last->row == 0)) return false;
  return first->column <= last->column && first->row <= last->row;
}

// The area as the listing writes it, without "$": "A1:C10", "B3" for one
// cell, "B:D" and "3:10" for whole columns and rows.
int write_area(const area_end &first, const area_end &last, char *out) {
  int n = 0;
  const area_end *ends[2] = {&first, &last};
  const bool single = first.column == last.column && first.row == last.row && first.column > 0 && first.row > 0;
  for (int e = 0; e < (single ? 1 : 2); e++) {
    if (e == 1) out[n++] = ':';
    n += column_letters(ends[e]->column, out + n);
    if (ends[e]->row > 0) {
      char digits[8];
      int k = 0;
      for (int64_t r = ends[e]->row; r > 0; r /= 10) digits[k++] = static_cast<char>('0' + r % 10);
      while (k > 0) out[n++] = digits[--k];
    }
  }
  return n;
}

// A formula's sheet, unquoted into `unquoted` (room for the formula), and
// where its area starts. A quoted name ends at the quote before "!"
// (quotes inside doubled); an unquoted one at the last "!", as an area
// holds none. False where no sheet is named.
bool split_sheet(text_span formula, char *unquoted, text_span *sheet, const char **area) {
  const char *p = formula.ptr;
  const char *end = p + formula.len;
  if (p < end && *p == '\'') {
    int32_t n = 0;
    const char *q = p + 1;
    while (q < end) {
      if (*q != '\'') unquoted[n++] = *q++;
      else if (q + 1 < end && q[1] == '\'') unquoted[n++] = '\'', q += 2;
      else break;
    }
    if (n > 0 && q + 1 < end && q[1] == '!') {
      *sheet = text_span{unquoted, n};
      *area = q + 2;
      return true;
    }
  }
  const char *bang = nullptr;
  for (const char *q = p; q < end; q++)
    if (*q == '!') bang = q;
  if (bang == nullptr || bang == p) return false;
  *sheet = text_span{p, static_cast<int32_t>(bang - p)};
  *area = bang + 1;
  return true;
}

// Each name's sheet and area, where its formula is one area on one of the
// workbook's sheets (a sheet name matched exactly); -1 and no text
// otherwise: a formula, a constant, several areas (a union reads as a
// sheet such as "Sheet1!$A$1,Sheet1", which no workbook has), a deleted
// reference, another workbook's cells. The sheets are sorted by name once,
// so that each name costs a search, however many sheets there are.
void find_name_areas(workbook_model *model) {
  const int64_t count = model->name_count;
  if (count <= 0) return;
  const int64_t *order = order_sheet_names(model);
  int32_t longest = 0;
  for (int64_t i = 0; i < count; i++) longest = std::max(longest, model->names[i].formula.len);
  char *unquoted = static_cast<char *>(host_scratch(static_cast<size_t>(longest) + 1, 1));
  char *areas = static_cast<char *>(host_scratch(static_cast<size_t>(count), name_area_room));
  for (int64_t i = 0; i < count; i++) {
    defined_name &name = model->names[i];
    name.area_sheet = -1;
    name.area = text_span{nullptr, 0};
    text_span sheet;
    const char *area;
    area_end first;
    area_end last;
    if (name.formula.ptr == nullptr || !split_sheet(name.formula, unquoted, &sheet, &area) ||
        !parse_area(area, name.formula.ptr + name.formula.len, &first, &last))
      continue;
    const int64_t at = find_ordered_sheet(model, order, sheet);
    if (at < 0) continue;
    char *text = areas + i * name_area_room;
    name.area_sheet = at;
    name.area = text_span{text, write_area(first, last, text)};
  }
}

}  // namespace
