// The pieces of a formula's text as the xlsx format writes them, shared by
// the decoder of cell formulas (formula/decode.cpp) and the defined names
// of .xls and .xlsb workbooks: a bounded output buffer, sheet names quoted
// where a reference needs it, cells and areas with their "$" marks, and
// error constants. How BIFF8 (.xls) and BIFF12 (.xlsb) lay out the tokens
// they share is a formula_layout.
#ifndef QUON_FORMULA_TEXT_H
#define QUON_FORMULA_TEXT_H

#include <cstdint>

#include "quon.h"

namespace {

// Text being written: `capacity` bytes at `bytes`, of which `length` are
// written; `failed` once something did not fit (nothing more is written
// then, and what is there is not the formula).
struct formula_buffer {
  char *bytes;
  int32_t length;
  int32_t capacity;
  bool failed;
};

// What a sheet writer wrote for a 3-D reference.
enum sheet_written {
  sheet_none = 0,     // nothing: it cannot name the sheets (the reference is refused)
  sheet_named = 1,    // the sheet or sheets and "!": the cell or area follows
  sheet_deleted = 2,  // "#REF!" alone: the sheets were deleted, and no cell follows
};

// How a format lays out the tokens: BIFF8 and BIFF12 share the tokens and
// their numbers, and differ in the width of rows, in a sheet's last row and
// column, in how a string constant is stored, and in where the extra data
// of an array constant and of a shared formula's reference lies.
struct formula_layout {
  int32_t row_bytes;     // 2 (.xls) or 4 (.xlsb)
  uint32_t last_row;     // 0-based: 0xFFFF or 0xFFFFF
  uint32_t last_col;     // 0-based: 0xFF or 0x3FFF
  int32_t wide_strings;  // 1: a string is a 16-bit count and UTF-16 units (.xlsb); 0: a count byte, a flag byte
};

const formula_layout biff8_layout = {2, 0xFFFF, 0xFF, 0};
const formula_layout biff12_layout = {4, 0xFFFFF, 0x3FFF, 1};

void put_text(formula_buffer *out, const char *text, int32_t n);
void put_text(formula_buffer *out, const char *text);
void put_sheet(formula_buffer *out, text_span name);
// Not yet called by the package: the resolvers of cell formulas will.
[[maybe_unused]] void put_book_sheet(formula_buffer *out, int32_t book, text_span name);
void put_column(formula_buffer *out, uint16_t word);
void put_row(formula_buffer *out, uint32_t row, uint16_t column_word);
void put_area(formula_buffer *out, const formula_layout *layout, uint32_t row_first, uint32_t row_last,
              uint16_t col_first, uint16_t col_last);
const char *error_text(uint8_t code);

}  // namespace

#endif
