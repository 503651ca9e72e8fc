#include "columns/cell_moves.h"

#include <cstring>

namespace {

// A writer that only makes blocks and span tables (no counts, no tables of
// the workbook): cells are written by kind and counted afterwards.
void start_block_writer(store_writer *writer, column_list *list) {
  std::memset(writer, 0, sizeof *writer);
  writer->columns = list;
  writer->cursor = pool_cursor{list->pool, nullptr, 0};
  writer->on_calling_thread = 1;
}

// The destination of position p: by the table where there is one, else by
// the shift; negative when the cell is dropped.
inline int64_t moved_position(int64_t p, int64_t shift, const int32_t *table, int64_t count) {
  if (table == nullptr) return p - shift;
  return p < count ? table[p] : -1;
}

// Moves the cells into stores of their own, as `moves` says. Rows move by
// any number, so blocks do not line up: cells are copied one by one, each
// source block in order, looking up the destination block only when a row
// leaves it. The old blocks stay in the pool, unused, until the sheet ends;
// the texts the cells' spans point at stay where they are. The totals are
// left for recount_cells.
void move_cells(column_list *list, const cell_moves *moves) {
  column_list moved = *list;
  moved.stores = nullptr;
  moved.count = 0;
  moved.capacity = 0;
  store_writer writer;
  start_block_writer(&writer, &moved);
  for (int32_t c = 0; c < list->count; c++) {
    const int64_t to_column = moved_position(c, moves->first_col, moves->cols, moves->col_count);
    if (to_column < 0) continue;
    row_block *to = nullptr;
    for_each_block(&list->stores[c], [&](const row_block *block) {
      for (int64_t i = 0; i < block->rows; i++) {
        const uint8_t kind = block->kinds[i];
        if (kind == kind_empty) continue;
        const int64_t r = moved_position(block->first_row + i, moves->first_row, moves->rows, moves->row_count);
        if (r < 0) continue;
        if (to == nullptr || r < to->first_row || r >= to->first_row + to->rows)
          to = cell_block(&writer, static_cast<int32_t>(to_column), r);
        const int64_t j = r - to->first_row;
        if (kind == kind_text) {
          if (to->spans == nullptr)
            to->spans = static_cast<text_span *>(writer_alloc(&writer, sizeof(text_span) * static_cast<uint64_t>(to->rows)));
          to->spans[j] = block->spans[i];
        }
        block_values(to)[j] = block_values(block)[i];
        to->kinds[j] = kind;
      }
    });
  }
  *list = moved;
}

// The totals and the rows in use, counted again from the cells: filling
// merged areas adds cells, may overwrite or clear others, and a move drops
// some.
void recount_cells(column_list *list) {
  list->min_row = no_min_row;
  list->max_row = -1;
  for (int32_t c = 0; c < list->count; c++) {
    column_store *store = &list->stores[c];
    cell_counts counts = {0, 0, 0, 0, 0};
    for_each_block(store, [&](const row_block *block) {
      for (int64_t i = 0; i < block->rows; i++) {
        const uint8_t kind = block->kinds[i];
        if (kind == kind_empty) continue;
        counts.cells++;
        if (kind == kind_number) counts.numbers++;
        else if (kind == kind_date) counts.dates++;
        else if (kind == kind_boolean) counts.booleans++;
        else if (kind == kind_shared || kind == kind_text || kind == kind_na_text) counts.texts++;
        const int64_t r = block->first_row + i;
        if (r < list->min_row) list->min_row = r;
        if (r > list->max_row) list->max_row = r;
      }
    });
    store->counts = counts;
  }
}

}  // namespace
