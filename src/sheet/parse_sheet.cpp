#include "sheet/parse_sheet.h"

#include <cstring>

#define R_NO_REMAP
#include <Rinternals.h>

#include "runtime/arena.h"
#include "runtime/threads.h"
#include "sheet/sheet_parser.h"

namespace {

void reset_column_list(column_list *list) {
  std::memset(list, 0, sizeof *list);
  list->min_row = no_min_row;
  list->max_row = -1;
}

// Rows the declared dimension promises inside the window, or 0 when it
// promises none.
int64_t expected_rows(int32_t last_row, const sheet_window *window) {
  if (last_row <= 0) return 0;
  const int64_t bound = window->end_row >= 0 && window->end_row < last_row ? window->end_row : last_row;
  const int64_t n = bound - window->first_row;
  return n > 0 ? n : 0;
}

// Column offset of the last declared column inside the window, or -1.
int64_t last_column_offset(int32_t last_col, const sheet_window *window) {
  if (window->end_col >= 0 && last_col >= window->end_col)
    return static_cast<int64_t>(window->end_col) - 1 - window->first_col;
  if (last_col >= 0) return static_cast<int64_t>(last_col) - window->first_col;
  return -1;
}

void init_parser(sheet_parser *ps, const char *start, const char *end, column_list *list,
                 const sheet_window *window, const xlsx_package *package, uint8_t *used) {
  std::memset(ps, 0, sizeof *ps);
  ps->start = start;
  ps->end = end;
  ps->columns = list;
  ps->date_styles = package->date_styles;
  ps->date_style_count = package->date_style_count;
  ps->shared_string_na = package->shared_string_na;
  ps->shared_string_count = package->shared_string_count;
  ps->na = &package->na;
  ps->shared_string_used = used;
  ps->counts = static_cast<cell_counts *>(arena_alloc(sizeof(cell_counts) * max_columns));
  std::memset(ps->counts, 0, sizeof(cell_counts) * max_columns);
  ps->min_row = no_min_row;
  ps->max_row = -1;
  ps->range_first_row = 0;
  ps->range_end_row = -1;
  ps->first_row = window->first_row;
  ps->end_row = window->end_row;
  ps->first_col = window->first_col;
  ps->end_col = window->end_col;
}

// Adds a finished parser's counters, rows and shared-string marks to the sheet.
void merge_parser(column_list *list, const sheet_parser *ps, uint8_t *used, int32_t used_count) {
  for (int32_t c = 0; c < list->count; c++) {
    cell_counts &to = list->stores[c].counts;
    const cell_counts &from = ps->counts[c];
    to.numbers += from.numbers;
    to.dates += from.dates;
    to.booleans += from.booleans;
    to.texts += from.texts;
    to.cells += from.cells;
  }
  if (ps->min_row < list->min_row) list->min_row = ps->min_row;
  if (ps->max_row > list->max_row) list->max_row = ps->max_row;
  if (used != nullptr && ps->shared_string_used != used) {
    for (int32_t i = 0; i < used_count; i++) used[i] |= ps->shared_string_used[i];
  }
}

void parse_serially(part_buffer part, column_list *list, const sheet_window *window,
                    const xlsx_package *package, uint8_t *used) {
  int32_t last_row;
  int32_t last_col;
  read_dimension(part.bytes, part.length, &last_row, &last_col);
  list->row_hint = expected_rows(last_row, window);
  const int64_t last_offset = last_column_offset(last_col, window);
  if (last_offset >= 0 && last_offset < max_columns) grow_column_list(list, static_cast<int32_t>(last_offset));

  sheet_parser ps;
  init_parser(&ps, part.bytes, part.bytes + part.length, list, window, package, used);
  ps.may_grow = 1;
  parse_sheet_range(&ps);
  if (ps.over_limit_row != 0)
    Rf_error("row number %ld exceeds the xlsx limit of %d", static_cast<long>(ps.over_limit_row), row_number_limit);
  merge_parser(list, &ps, used, package->shared_string_count);
}

void parse_sheet(part_buffer part, column_list *list, const sheet_window *window,
                 const xlsx_package *package, uint8_t *used) {
  reset_column_list(list);
  parse_serially(part, list, window, package, used);
}

}  // namespace
