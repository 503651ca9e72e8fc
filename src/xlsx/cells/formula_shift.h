// A shared formula's text as each cell of its group shows it: the group's
// first cell holds the text, and every other cell takes it with its
// relative references moved by the cell's offset from that first cell, as
// the spreadsheet application moves them when a formula is copied.
#ifndef QUON_XLSX_CELLS_FORMULA_SHIFT_H
#define QUON_XLSX_CELLS_FORMULA_SHIFT_H

#include <cstdint>

namespace {

// Bytes a shifted text of `length` bytes may need: a reference grows at
// most five-fold ("A1" to "XFD1048576", "1:1" to "1048576:1048576").
inline uint64_t shifted_formula_room(int32_t length) { return static_cast<uint64_t>(length) * 5 + 16; }

// Writes the formula with every reference that is not "$"-anchored moved
// by `rows` and `cols` into out (shifted_formula_room bytes); returns the
// bytes written. A reference moved off the sheet becomes "#REF!", as the
// application writes it.
int64_t shift_formula(const char *formula, int32_t length, int64_t rows, int64_t cols, char *out);

}  // namespace

#endif
