// Merged cells: the areas a format's reader finds in a sheet, and the
// filling of every cell of an area with the value of its top-left cell.
#ifndef QUON_COLUMNS_MERGED_H
#define QUON_COLUMNS_MERGED_H

#include <cstdint>

#include "columns/column_store.h"
#include "columns/store_writer.h"
#include "quon.h"

namespace {

// The most cells a sheet's fill writes, or as many as the sheet holds where
// that is more: far beyond what the merged areas of a sheet anyone keeps
// cover, it bounds the memory that a hand-made area (a million rows by
// thousands of columns, in a part of a few bytes) would otherwise take.
const uint64_t merged_fill_budget = uint64_t{1} << 24;

void add_merged_area(store_writer *writer, int64_t first_row, int64_t last_row, int64_t first_col, int64_t last_col,
                     int64_t row_limit, int64_t col_limit);
sheet_window merged_parse_window(const sheet_window *window, int fill_merged);
void fill_merged_cells(column_list *list, const sheet_window *window);

}  // namespace

#endif
