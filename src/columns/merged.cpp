#include "columns/merged.h"

#include <algorithm>
#include <cstring>

#include "columns/cell_moves.h"
#include "columns/store_writer.h"
#include "runtime/arena.h"
#include "runtime/threads.h"

namespace {

// Adds an area, given as its format stores it (0-based, inclusive). An
// area that is no rectangle of the sheet (its ends reversed or negative,
// or beyond the format's last row or column: row_limit and col_limit are
// their counts) is left out, as is a single cell, which has nothing to
// fill. An area that reaches the last row or column is a merge of whole
// rows or columns (A1:XFD1 is row 1 merged): its end is open. The areas
// are the writer's until merge_writer gives them to the sheet; on a worker
// thread whose memory request is refused, the writer is refused.
void add_merged_area(store_writer *writer, int64_t first_row, int64_t last_row, int64_t first_col, int64_t last_col,
                     int64_t row_limit, int64_t col_limit) {
  if (first_row < 0 || first_col < 0 || first_row > last_row || first_col > last_col) return;
  if (last_row >= row_limit || last_col >= col_limit) return;
  if (first_row == last_row && first_col == last_col) return;
  if (last_row == row_limit - 1) last_row = merged_open_end;
  if (last_col == col_limit - 1) last_col = merged_open_end;
  if (writer->merged_count == writer->merged_capacity) {
    if (writer->merged_capacity >= INT32_MAX / 2) return;
    const int32_t capacity = writer->merged_capacity == 0 ? 16 : 2 * writer->merged_capacity;
    merged_area *areas = static_cast<merged_area *>(writer_alloc(writer, sizeof(merged_area) * static_cast<uint64_t>(capacity)));
    if (areas == nullptr) return;
    if (writer->merged_count > 0)
      std::memcpy(areas, writer->merged, sizeof(merged_area) * static_cast<size_t>(writer->merged_count));
    writer->merged = areas;
    writer->merged_capacity = capacity;
  }
  writer->merged[writer->merged_count++] =
      merged_area{static_cast<int32_t>(first_row), static_cast<int32_t>(last_row), static_cast<int32_t>(first_col),
                  static_cast<int32_t>(last_col)};
}

// The window the parse keeps where merged cells are filled: the same ends,
// but from A1. An area's top-left cell may lie above the first row read (a
// skipped row, or a range that starts lower) or left of the first column,
// and the areas come after the cells (in a worksheet part as in a .xls
// sheet's records): when a cell is parsed, nobody knows yet whether some
// area will need it. Keeping every cell up to the window's ends costs, for
// a read that fills merged cells only, what a read from A1 costs; the
// parse itself stays as it is, and fill_merged_cells drops those cells
// again once the areas are filled. (What the parse counts of damage, cells
// past the last column and shared strings the workbook lacks, then counts
// those rows' cells too.) Only such a parse keeps the areas: a part may
// hold millions of them, and a read that does not fill them keeps none.
sheet_window merged_parse_window(const sheet_window *window, int fill_merged) {
  sheet_window parse = *window;
  if (fill_merged) {
    parse.first_row = 0;
    parse.first_col = 0;
    parse.merged_areas = 1;
  }
  return parse;
}

// One cell as the stores hold it.
struct stored_cell {
  uint8_t kind;
  double value;
  text_span span;
};

stored_cell cell_at(const column_list *list, int32_t c, int64_t r) {
  stored_cell cell = {kind_empty, 0, text_span{nullptr, 0}};
  if (c < 0 || c >= list->count) return cell;
  const row_block *block = block_of(&list->stores[c], r);
  if (block == nullptr) return cell;
  const int64_t i = r - block->first_row;
  cell.kind = block->kinds[i];
  if (cell.kind == kind_text) cell.span = block->spans[i];
  else if (cell.kind != kind_empty && cell.kind != kind_na && cell.kind != kind_na_text) cell.value = block_values(block)[i];
  return cell;
}

// Writes a cell by kind; an empty one only clears a cell that is there.
void put_cell(store_writer *writer, int32_t c, int64_t r, const stored_cell &cell) {
  if (cell.kind == kind_empty) {
    if (c >= writer->columns->count) return;
    row_block *block = find_block(&writer->columns->stores[c], r);
    if (block != nullptr) block->kinds[r - block->first_row] = kind_empty;
    return;
  }
  row_block *block = cell_block(writer, c, r);
  const int64_t i = r - block->first_row;
  if (cell.kind == kind_text) {
    if (block->spans == nullptr)
      block->spans = static_cast<text_span *>(writer_alloc(writer, sizeof(text_span) * static_cast<uint64_t>(block->rows)));
    block->spans[i] = cell.span;
  } else {
    block_values(block)[i] = cell.value;
  }
  block->kinds[i] = cell.kind;
}

// The rows the kept areas reach, by column: each node of a tree over the
// columns holds the last row of any kept area over a part of its columns
// (most) and over all of them (whole). An area's first row is never above
// a kept one's (they are taken in order of their first rows), so an area
// overlaps a kept one exactly where some column it covers is kept to its
// first row or below.
struct column_reach {
  int32_t most[4 * max_columns];
  int32_t whole[4 * max_columns];
};

int32_t reach_in(const column_reach *t, int32_t node, int32_t lo, int32_t hi, int32_t a, int32_t b) {
  if (b < lo || hi < a) return -1;
  if (a <= lo && hi <= b) return t->most[node];
  const int32_t mid = lo + (hi - lo) / 2;
  return std::max({t->whole[node], reach_in(t, 2 * node, lo, mid, a, b), reach_in(t, 2 * node + 1, mid + 1, hi, a, b)});
}

void reach_to(column_reach *t, int32_t node, int32_t lo, int32_t hi, int32_t a, int32_t b, int32_t row) {
  if (b < lo || hi < a) return;
  t->most[node] = std::max(t->most[node], row);
  if (a <= lo && hi <= b) {
    t->whole[node] = std::max(t->whole[node], row);
    return;
  }
  const int32_t mid = lo + (hi - lo) / 2;
  reach_to(t, 2 * node, lo, mid, a, b, row);
  reach_to(t, 2 * node + 1, mid + 1, hi, a, b, row);
}

// The areas to fill, in order of their top-left cells (row, then column,
// then as read). Areas never overlap in a workbook a spreadsheet
// application saved; where a damaged or hand-made one has them overlap,
// the area that comes later in this order is left out, so that no cell
// takes two values and no top-left cell is itself filled. Each area costs
// a few steps down the column tree, however the areas lie.
int32_t kept_areas(const column_list *list, int32_t *kept) {
  const int32_t n = list->merged_count;
  const merged_area *areas = list->merged;
  int32_t *order = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  for (int32_t i = 0; i < n; i++) order[i] = i;
  std::sort(order, order + n, [areas](int32_t a, int32_t b) {
    if (areas[a].first_row != areas[b].first_row) return areas[a].first_row < areas[b].first_row;
    if (areas[a].first_col != areas[b].first_col) return areas[a].first_col < areas[b].first_col;
    return a < b;
  });
  column_reach *reach = static_cast<column_reach *>(arena_alloc(sizeof(column_reach)));
  std::memset(reach, 0xFF, sizeof *reach);  // -1: no kept area
  int32_t count = 0;
  for (int32_t k = 0; k < n; k++) {
    if ((k & 65535) == 65535) poll_interrupt();
    const merged_area &area = areas[order[k]];
    const int32_t last_col = std::min(area.last_col, max_columns - 1);
    if (reach_in(reach, 1, 0, max_columns - 1, area.first_col, last_col) >= area.first_row) continue;
    reach_to(reach, 1, 0, max_columns - 1, area.first_col, last_col, area.last_row);
    kept[count++] = order[k];
  }
  return count;
}

// Fills the merged areas of a sheet parsed with merged_parse_window (its
// stores at sheet positions): every cell of an area takes the value, and
// so the kind, of the area's top-left cell, wherever that cell lies; an
// empty top-left cell leaves the area empty. Then the stores are cut to
// the window and counted again.
//
// A filled cell holds a value like any other, so an area that reaches past
// the sheet's other cells widens the read, as the area shows on screen;
// the window's given ends still bound it. An area of whole rows or columns
// (a title merged over row 1, A1:XFD1) runs only to the last column or row
// that holds a value, rather than turning the read 16,384 columns wide.
// The fill writes at most merged_fill_budget cells (or the sheet's count);
// areas beyond it are counted in list->merged_unfilled and left as stored.
void fill_merged_cells(column_list *list, const sheet_window *window) {
  if (list->merged_count == 0 && window->first_row == 0 && window->first_col == 0) return;
  // The open ends of whole rows and columns: the cells as parsed.
  const int64_t used_row_end = list->max_row + 1;
  int64_t used_col_end = 0;
  for (int32_t c = 0; c < list->count; c++)
    if (list->stores[c].counts.cells > 0) used_col_end = c + 1;
  int64_t row_end = row_position_limit;
  if (window->fixed_rows & fixed_end) row_end = window->end_row;
  int64_t col_end = max_columns;
  if ((window->fixed_cols & fixed_end) && window->end_col < col_end) col_end = window->end_col;

  uint64_t budget = 0;
  for (int32_t c = 0; c < list->count; c++) budget += static_cast<uint64_t>(list->stores[c].counts.cells);
  if (budget < merged_fill_budget) budget = merged_fill_budget;

  if (list->merged_count > 0) {
    int32_t *kept = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(list->merged_count)));
    const int32_t count = kept_areas(list, kept);
    // The top-left values first: no kept area covers another's top-left
    // cell, but reading them all before any write keeps that plain.
    stored_cell *values = static_cast<stored_cell *>(arena_alloc(sizeof(stored_cell) * static_cast<uint64_t>(count + 1)));
    for (int32_t k = 0; k < count; k++) {
      const merged_area &area = list->merged[kept[k]];
      values[k] = cell_at(list, area.first_col, area.first_row);
    }
    store_writer writer;
    start_block_writer(&writer, list);
    uint64_t filled = 0;
    for (int32_t k = 0; k < count; k++) {
      const merged_area &area = list->merged[kept[k]];
      const int64_t last_row = area.last_row == merged_open_end ? used_row_end - 1 : area.last_row;
      const int64_t last_col = area.last_col == merged_open_end ? used_col_end - 1 : area.last_col;
      const int64_t top = std::max<int64_t>(area.first_row, window->first_row);
      const int64_t bottom = std::min<int64_t>(last_row + 1, row_end);
      const int32_t left = std::max(area.first_col, window->first_col);
      const int32_t right = static_cast<int32_t>(std::min<int64_t>(last_col + 1, col_end));
      if (bottom <= top || right <= left) continue;
      // Areas past the budget are left as stored, the smaller ones after
      // them still filled.
      const uint64_t cells = static_cast<uint64_t>(bottom - top) * static_cast<uint64_t>(right - left);
      if (cells > budget) {
        list->merged_unfilled++;
        continue;
      }
      budget -= cells;
      for (int32_t c = left; c < right; c++) {
        // An area of a hand-made sheet may span millions of cells.
        if ((filled += static_cast<uint64_t>(bottom - top)) >= (uint64_t{1} << 20)) {
          filled = 0;
          poll_interrupt();
        }
        for (int64_t r = top; r < bottom; r++) {
          if (r == area.first_row && c == area.first_col) continue;
          put_cell(&writer, c, r, values[k]);
        }
      }
    }
  }
  // The cells of the window, moved so that its first row and column are
  // position 0, as the rest of the read has them.
  if (window->first_row > 0 || window->first_col > 0) {
    const cell_moves cut = {window->first_row, nullptr, 0, window->first_col, nullptr, 0};
    move_cells(list, &cut);
  }
  recount_cells(list);
}

}  // namespace
