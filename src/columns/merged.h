// Merged cells: the areas a format's reader finds in a sheet, and the
// filling of every cell of an area with the value of its top-left cell.
#ifndef QUON_COLUMNS_MERGED_H
#define QUON_COLUMNS_MERGED_H

#include <cstdint>

#include "columns/column_store.h"
#include "columns/store_writer.h"
#include "quon.h"

namespace {

void add_merged_area(store_writer *writer, int64_t first_row, int64_t last_row, int64_t first_col, int64_t last_col,
                     int64_t row_limit, int64_t col_limit);
sheet_window merged_parse_window(const sheet_window *window, int fill_merged);
void fill_merged_cells(column_list *list, const sheet_window *window);

}  // namespace

#endif
