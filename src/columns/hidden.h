// Hidden rows and columns, for a read that leaves them out: what a
// format's reader marks of them as it parses a sheet, and their cells
// taken out of the stores before the read's range is taken, so that what
// is read is what the sheet shows.
#ifndef QUON_COLUMNS_HIDDEN_H
#define QUON_COLUMNS_HIDDEN_H

#include <cstdint>

#include "columns/column_store.h"
#include "quon.h"

namespace {

// What a sheet says of one row.
enum row_mark : uint8_t {
  row_unlisted = 0,  // no row element or record: the sheet's default holds
  row_shown = 1,     // listed, and shown
  row_hidden = 2,    // listed as hidden (hidden by hand, by a filter, or in a collapsed outline)
};

// The rows of a sheet in the format that has the most.
const int32_t marked_row_count = 1048576;

struct hidden_marks {
  uint8_t *rows;             // a row_mark per sheet row (marked_row_count); null: hidden rows are read
  uint8_t *cols;             // 1 per hidden sheet column (max_columns); null: hidden columns are read
  int32_t unlisted_hidden;   // 1: a row the sheet does not list and that holds no cell is hidden (the
                             // sheet's empty rows have a height of 0)
};

// Marks sheet row `row` (below marked_row_count) as its element or record
// lists it. Parsers on several threads mark rows at once, nearly always
// rows of their own; a row listed twice (in a damaged part) may be marked
// by two.
inline void mark_row(hidden_marks *marks, int64_t row, bool hidden) {
  __atomic_store_n(&marks->rows[row], static_cast<uint8_t>(hidden ? row_hidden : row_shown), __ATOMIC_RELAXED);
}

hidden_marks *make_hidden_marks(bool rows, bool cols);
void clear_hidden_marks(hidden_marks *marks);
void mark_hidden_columns(hidden_marks *marks, int64_t first, int64_t last);
sheet_window drop_hidden_cells(column_list *list, const sheet_window *window, int64_t skip, uint8_t *used,
                               int32_t used_count);

}  // namespace

#endif
