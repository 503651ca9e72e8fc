#include "columns/hidden.h"

#include <cstring>

#include "columns/cell_moves.h"
#include "runtime/arena.h"

namespace {

// Marks for the rows, the columns or both, all clear: a byte per row of
// the largest sheet (a megabyte), a byte per column.
hidden_marks *make_hidden_marks(bool rows, bool cols) {
  hidden_marks *marks = static_cast<hidden_marks *>(arena_alloc(sizeof(hidden_marks)));
  std::memset(marks, 0, sizeof *marks);
  if (rows) marks->rows = static_cast<uint8_t *>(arena_alloc(marked_row_count));
  if (cols) marks->cols = static_cast<uint8_t *>(arena_alloc(max_columns));
  clear_hidden_marks(marks);
  return marks;
}

// Every mark cleared, for a parse that starts again from the part's first
// byte (it marks every row and column again).
void clear_hidden_marks(hidden_marks *marks) {
  if (marks == nullptr) return;
  if (marks->rows != nullptr) std::memset(marks->rows, row_unlisted, marked_row_count);
  if (marks->cols != nullptr) std::memset(marks->cols, 0, max_columns);
  marks->unlisted_hidden = 0;
}

// Columns first to last (0-based, inclusive) hidden, as far as the sheet
// has columns.
void mark_hidden_columns(hidden_marks *marks, int64_t first, int64_t last) {
  if (marks->cols == nullptr) return;
  if (first < 0) first = 0;
  if (last >= max_columns) last = max_columns - 1;
  for (int64_t c = first; c <= last; c++) marks->cols[c] = 1;
}

// Which of the row positions [0, count) hold a cell.
uint8_t *occupied_rows(const column_list *list, int64_t count) {
  uint8_t *occupied = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(count) + 1));
  std::memset(occupied, 0, static_cast<size_t>(count) + 1);
  for (int32_t c = 0; c < list->count; c++) {
    for_each_block(&list->stores[c], [&](const row_block *block) {
      for (int64_t i = 0; i < block->rows; i++) {
        const int64_t r = block->first_row + i;
        if (block->kinds[i] != kind_empty && r < count) occupied[r] = 1;
      }
    });
  }
  return occupied;
}

// Of the positions [0, count), those kept, in order: to[p] is where
// position p goes (-1: dropped), from[k] the position that k came from.
struct position_map {
  int32_t *to;
  int32_t *from;
};

position_map new_position_map(int64_t count) {
  const uint64_t size = sizeof(int32_t) * static_cast<uint64_t>(count + 1);
  return position_map{static_cast<int32_t *>(arena_alloc(size)), static_cast<int32_t *>(arena_alloc(size))};
}

// The rows of the window a read that leaves hidden rows out keeps: not
// those the sheet lists as hidden, nor, where its empty rows are hidden,
// those it leaves unlisted and that hold no cell; and of the others, not
// the first `skip`. Returns how many are kept.
int64_t keep_rows(const column_list *list, const sheet_window *window, int64_t count, int64_t skip,
                  position_map *map) {
  const hidden_marks *marks = window->hidden;
  const uint8_t *row_marks = marks->rows + window->first_row;
  const uint8_t *occupied = marks->unlisted_hidden ? occupied_rows(list, count) : nullptr;
  int64_t kept = 0;
  int64_t shown = 0;
  for (int64_t r = 0; r < count; r++) {
    const uint8_t mark = row_marks[r];
    const bool hidden = mark == row_hidden || (mark == row_unlisted && occupied != nullptr && !occupied[r]);
    if (hidden || shown++ < skip) {
      map->to[r] = -1;
      continue;
    }
    map->to[r] = static_cast<int32_t>(kept);
    map->from[kept++] = static_cast<int32_t>(r);
  }
  return kept;
}

int64_t keep_columns(const sheet_window *window, int64_t count, position_map *map) {
  const uint8_t *column_marks = window->hidden->cols + window->first_col;
  int64_t kept = 0;
  for (int64_t c = 0; c < count; c++) {
    if (column_marks[c]) {
      map->to[c] = -1;
      continue;
    }
    map->to[c] = static_cast<int32_t>(kept);
    map->from[kept++] = static_cast<int32_t>(c);
  }
  return kept;
}

// `used` marks the shared strings of the cells left, and no others.
void mark_used_strings(const column_list *list, uint8_t *used, int32_t used_count) {
  std::memset(used, 0, static_cast<size_t>(used_count));
  for (int32_t c = 0; c < list->count; c++) {
    for_each_block(&list->stores[c], [&](const row_block *block) {
      for (int64_t i = 0; i < block->rows; i++) {
        if (block->kinds[i] != kind_shared) continue;
        const double v = block_values(block)[i];
        if (v >= 0 && v < used_count) used[static_cast<int32_t>(v)] = 1;
      }
    });
  }
}

// Takes the window's hidden rows and columns (as window->hidden marks
// them) out of the stores, and, where a read leaves hidden rows out, the
// first `skip` rows of those left: the parse of such a read starts at the
// sheet's first row, since the rows a skip passes over are those the sheet
// shows. The rows and columns left move up and left into the gaps; the
// stores keep where each came from, for messages. The window returned is
// the one the rest of the read takes over what is left: an end given by
// the read lies as far from its start as the rows (or columns) left
// between them. `used` then marks only the shared strings of the cells
// left, as the rest of the read expects.
sheet_window drop_hidden_cells(column_list *list, const sheet_window *window, int64_t skip, uint8_t *used,
                               int32_t used_count) {
  sheet_window visible = *window;
  const hidden_marks *marks = window->hidden;
  cell_moves moves = {0, nullptr, 0, 0, nullptr, 0};
  if (marks->rows != nullptr) {
    int64_t count = (window->fixed_rows & fixed_end) ? static_cast<int64_t>(window->end_row) - window->first_row
                                                      : list->max_row + 1;
    if (count > marked_row_count - window->first_row) count = marked_row_count - window->first_row;
    if (count < 0) count = 0;
    position_map map = new_position_map(count);
    const int64_t kept = keep_rows(list, window, count, skip, &map);
    if (kept < count) {
      moves.rows = map.to;
      moves.row_count = count;
      list->sheet_rows = map.from;
      list->sheet_row_count = kept;
      if (window->fixed_rows & fixed_end) visible.end_row = static_cast<int32_t>(window->first_row + kept);
    }
  }
  if (marks->cols != nullptr) {
    int64_t count = (window->fixed_cols & fixed_end) ? static_cast<int64_t>(window->end_col) - window->first_col
                                                      : list->count;
    if (count > max_columns - window->first_col) count = max_columns - window->first_col;
    if (count < 0) count = 0;
    position_map map = new_position_map(count);
    const int64_t kept = keep_columns(window, count, &map);
    if (kept < count) {
      moves.cols = map.to;
      moves.col_count = static_cast<int32_t>(count);
      list->sheet_cols = map.from;
      list->sheet_col_count = static_cast<int32_t>(kept);
      if (window->fixed_cols & fixed_end) visible.end_col = static_cast<int32_t>(window->first_col + kept);
    }
  }
  if (moves.rows == nullptr && moves.cols == nullptr) return visible;
  move_cells(list, &moves);
  recount_cells(list);
  if (used != nullptr) mark_used_strings(list, used, used_count);
  return visible;
}

}  // namespace
