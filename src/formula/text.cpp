#include "formula/text.h"

#include <cstdio>
#include <cstring>

#include "columns/cell_text.h"
#include "columns/column_store.h"

namespace {

void put_text(formula_buffer *out, const char *text, int32_t n) {
  if (out->failed || n < 0) return;
  if (n > out->capacity - out->length) {
    out->failed = true;
    return;
  }
  if (n > 0) std::memcpy(out->bytes + out->length, text, static_cast<size_t>(n));
  out->length += n;
}
void put_text(formula_buffer *out, const char *text) { put_text(out, text, static_cast<int32_t>(std::strlen(text))); }

// Whether a sheet name would read as something else where a formula writes
// it bare: a cell reference in either notation ("AB12", "R1C1", "R", "C3"),
// which the application quotes however plain its letters are.
bool reads_as_reference(text_span name) {
  int32_t letters = 0;
  int64_t column = 0;  // 1 for A
  for (; letters < name.len && (name.ptr[letters] | 0x20) >= 'a' && (name.ptr[letters] | 0x20) <= 'z'; letters++)
    if (letters < 3) column = column * 26 + ((name.ptr[letters] | 0x20) - 'a' + 1);
  int32_t digits = letters;
  while (digits < name.len && name.ptr[digits] >= '0' && name.ptr[digits] <= '9') digits++;
  if (letters >= 1 && letters <= 3 && digits > letters && digits == name.len && column <= max_columns) return true;
  // R1C1: "R" with an optional number, then "C" with an optional one; or either alone.
  int32_t i = 0;
  bool any = false;
  if (i < name.len && (name.ptr[i] | 0x20) == 'r') {
    any = true;
    for (i++; i < name.len && name.ptr[i] >= '0' && name.ptr[i] <= '9';) i++;
  }
  if (i < name.len && (name.ptr[i] | 0x20) == 'c') {
    any = true;
    for (i++; i < name.len && name.ptr[i] >= '0' && name.ptr[i] <= '9';) i++;
  }
  return any && i == name.len;
}

// Whether a reference may write a sheet name bare: letters (any beyond
// ASCII among them), digits, underscores and periods not starting with a
// digit, that read as no cell reference.
bool plain_sheet_name(text_span name) {
  bool plain = name.len > 0 && !(name.ptr[0] >= '0' && name.ptr[0] <= '9');
  for (int32_t i = 0; i < name.len && plain; i++) {
    const char c = name.ptr[i];
    plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            static_cast<unsigned char>(c) >= 0x80;
  }
  return plain && !reads_as_reference(name);
}

void put_quoted_chars(formula_buffer *out, text_span name) {
  for (int32_t i = 0; i < name.len; i++) {
    if (name.ptr[i] == '\'') put_text(out, "''", 2);
    else put_text(out, name.ptr + i, 1);
  }
}

// A sheet name as a reference writes it: bare where it is plain, else
// quoted (quotes doubled).
void put_sheet(formula_buffer *out, text_span name) {
  if (plain_sheet_name(name)) {
    put_text(out, name.ptr, name.len);
    return;
  }
  put_text(out, "'", 1);
  put_quoted_chars(out, name);
  put_text(out, "'", 1);
}

// A sheet of another workbook, by that workbook's number among the
// workbook's external links (1 for the first): "[1]Prices", or
// "'[1]My prices'" where the sheet's name needs quotes.
void put_book_sheet(formula_buffer *out, int32_t book, text_span name) {
  char number[16];
  const bool plain = plain_sheet_name(name);
  if (!plain) put_text(out, "'", 1);
  put_text(out, number, std::snprintf(number, sizeof number, "[%d]", book));
  if (plain) put_text(out, name.ptr, name.len);
  else put_quoted_chars(out, name);
  if (!plain) put_text(out, "'", 1);
}

// One cell reference's column or row, with "$" where it is absolute. A
// reference's column word holds the column (14 bits) and two flags: the
// column (bit 14) and the row (bit 15) are relative.
void put_column(formula_buffer *out, uint16_t word) {
  char letters[16];
  if (!(word & 0x4000)) put_text(out, "$", 1);
  put_text(out, letters, column_letters((word & 0x3FFF) + 1, letters));
}
void put_row(formula_buffer *out, uint32_t row, uint16_t column_word) {
  char digits[16];
  if (!(column_word & 0x8000)) put_text(out, "$", 1);
  put_text(out, digits, std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(row) + 1));
}

// An area, written as the application writes it: whole columns ($B:$D)
// where it spans every row, whole rows ($3:$10) where it spans every column.
void put_area(formula_buffer *out, const formula_layout *layout, uint32_t row_first, uint32_t row_last,
              uint16_t col_first, uint16_t col_last) {
  const bool all_rows = row_first == 0 && row_last == layout->last_row;
  const bool all_cols = (col_first & 0x3FFF) == 0 && (col_last & 0x3FFF) == layout->last_col;
  if (all_rows && !all_cols) {
    put_column(out, col_first);
    put_text(out, ":", 1);
    put_column(out, col_last);
  } else if (all_cols && !all_rows) {
    put_row(out, row_first, col_first);
    put_text(out, ":", 1);
    put_row(out, row_last, col_last);
  } else {
    put_column(out, col_first);
    put_row(out, row_first, col_first);
    if (row_first != row_last || (col_first & 0x3FFF) != (col_last & 0x3FFF)) {
      put_text(out, ":", 1);
      put_column(out, col_last);
      put_row(out, row_last, col_last);
    }
  }
}

// An error constant's text by its code (BErr); null for a code no
// application writes.
const char *error_text(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return nullptr;
  }
}

}  // namespace
