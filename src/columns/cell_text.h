// Text that cells of every format share: white space trimmed as readxl's
// trim_ws trims it, and the letters of a column for cell references.
#ifndef QUON_COLUMNS_CELL_TEXT_H
#define QUON_COLUMNS_CELL_TEXT_H

#include <cstdint>

#include "quon.h"

namespace {

text_span trim_span(text_span span);
int column_letters(int64_t n, char *out);

}  // namespace

#endif
