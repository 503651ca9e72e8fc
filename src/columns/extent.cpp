#include "columns/extent.h"

#include <cstring>

namespace {

// Whether the store holds a cell in row positions [from, to).
bool has_cell_in_rows(const column_store *store, int64_t from, int64_t to) {
  for (int64_t r = from; r < to;) {
    const int64_t end = block_end(r);
    const int64_t stop = end < to ? end : to;
    const row_block *block = block_of(store, r);
    if (block != nullptr) {
      for (int64_t i = r - block->first_row; i < stop - block->first_row; i++)
        if (block->kinds[i] != kind_empty) return true;
    }
    r = stop;
  }
  return false;
}

// The columns that hold a cell in row positions [from, to), as first and
// one past the last; 0 and 0 when none does.
void columns_in_rows(const column_list *list, int64_t from, int64_t to, int32_t *first_col, int32_t *end_col) {
  *first_col = 0;
  *end_col = 0;
  int32_t first = -1;
  for (int32_t c = 0; c < list->count; c++) {
    if (list->stores[c].counts.cells == 0 || !has_cell_in_rows(&list->stores[c], from, to)) continue;
    if (first < 0) first = c;
    *end_col = c + 1;
  }
  if (first >= 0) *first_col = first;
}

// The open ends of the columns, found again over the rows a cut by
// max_rows leaves (the header row included).
void cut_columns_to_rows(const column_list *list, const sheet_window *window, sheet_extent *extent) {
  int32_t first = 0, end = 0;
  columns_in_rows(list, extent->top_row, extent->row_end, &first, &end);
  int32_t left = extent->left_col;
  int32_t right = extent->left_col + extent->column_count;
  if (!(window->fixed_cols & fixed_start)) left = first;
  if (!(window->fixed_cols & fixed_end)) right = end;
  if (end == 0 && window->fixed_cols == 0) left = right = 0;
  extent->left_col = left;
  extent->column_count = right > left ? right - left : 0;
}

// The sheet's range: each end of the rows and of the columns is the
// window's where the caller gave it, and the outermost cell holding a value
// otherwise. A window with an open end and no cell in it is empty, as
// readxl has it; a window given at every end keeps its empty cells. The
// header row comes off the top. Where max_rows cuts the rows, the open
// ends of the columns come from the rows that are read, as in readxl: a
// column whose cells all lie below them is not part of the result.
void compute_extent(column_list *list, const sheet_window *window, int header, sheet_extent *extent) {
  std::memset(extent, 0, sizeof *extent);
  extent->header = header;
  const bool any_cell = list->max_row >= 0;
  int64_t first_row = 0, end_row = 0;
  int32_t first_col = 0, end_col = 0;
  if (any_cell) {
    first_row = list->min_row;
    end_row = list->max_row + 1;
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t c = 0; c < list->count; c++) {
      if (list->stores[c].counts.cells == 0) continue;
      if (first < 0) first = c;
      last = c;
    }
    if (first >= 0) {
      first_col = first;
      end_col = last + 1;
    }
  }
  const bool all_given = window->fixed_rows == fixed_both && window->fixed_cols == fixed_both;
  if (any_cell || all_given) {
    if (window->fixed_rows & fixed_start) first_row = 0;
    if (window->fixed_rows & fixed_end) end_row = static_cast<int64_t>(window->end_row) - window->first_row;
    if (window->fixed_cols & fixed_start) first_col = 0;
    if (window->fixed_cols & fixed_end) {
      const int64_t wanted = static_cast<int64_t>(window->end_col) - window->first_col;
      end_col = static_cast<int32_t>(wanted < max_columns ? (wanted > 0 ? wanted : 0) : max_columns);
    }
  }
  extent->top_row = first_row;
  extent->row_end = end_row;
  extent->left_col = first_col;
  extent->column_count = end_col - first_col;
  if (extent->column_count < 0) extent->column_count = 0;
  if (first_col + extent->column_count > list->count) grow_column_list(list, first_col + extent->column_count - 1);
  extent->data_start = header && extent->top_row < extent->row_end ? extent->top_row + 1 : extent->top_row;
  extent->row_count = extent->row_end - extent->data_start;
  if (!(window->fixed_rows & fixed_end) && window->max_rows >= 0 && extent->row_count > window->max_rows) {
    extent->row_count = window->max_rows;
    extent->row_end = extent->data_start + window->max_rows;
    extent->recount = 1;
    if (window->fixed_cols != fixed_both) cut_columns_to_rows(list, window, extent);
  }
  if (extent->row_count < 0) extent->row_count = 0;
}

}  // namespace
