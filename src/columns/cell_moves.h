// Cells moved between positions of a sheet's stores after the parse: the
// cut to the read's window once merged areas are filled, and hidden rows
// and columns taken out; and the stores' totals counted again after.
#ifndef QUON_COLUMNS_CELL_MOVES_H
#define QUON_COLUMNS_CELL_MOVES_H

#include <cstdint>

#include "columns/column_store.h"
#include "columns/store_writer.h"
#include "quon.h"

namespace {

// Where move_cells puts each stored cell. Row position r goes to
// r - first_row (a negative one is dropped), or, with a table, to rows[r]
// (a negative entry, or a position from row_count on, is dropped); columns
// likewise.
struct cell_moves {
  int64_t first_row;    // without a row table: the rows above it are dropped, the others move up by it
  const int32_t *rows;  // each row position's destination; null: by first_row
  int64_t row_count;    // entries in rows
  int32_t first_col;    // the same for the columns
  const int32_t *cols;
  int32_t col_count;
};

// Every block of a column, in no particular order.
template <typename F>
void for_each_block(const column_store *store, F visit) {
  for (int32_t k = 0; k < head_block_count; k++)
    if (store->head[k] != nullptr) visit(store->head[k]);
  if (store->tail == nullptr) return;
  for (int32_t k = 0; k < tail_block_slots; k++)
    if (store->tail[k] != nullptr) visit(store->tail[k]);
}

void start_block_writer(store_writer *writer, column_list *list);
void move_cells(column_list *list, const cell_moves *moves);
void recount_cells(column_list *list);

}  // namespace

#endif
