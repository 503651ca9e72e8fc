// Parsed cells, column by column, in blocks of rows: one kind byte and one
// double per row position, plus a text span for text cells. A block is made
// when it receives its first value, so memory follows the stored cells,
// whatever row positions they have.
#ifndef QUON_SHEET_COLUMN_STORE_H
#define QUON_SHEET_COLUMN_STORE_H

#include <cstdint>

#include "markup/scan.h"
#include "quon.h"
#include "runtime/pool.h"

namespace {

// One byte per stored cell.
enum cell_kind : uint8_t {
  kind_empty = 0,     // no cell, or a cell that stored nothing
  kind_number = 1,    // value: the number
  kind_date = 2,      // value: the serial day number (the cell's style is a date format)
  kind_shared = 3,    // value: the shared string index
  kind_text = 4,      // span: raw text without "&"
  kind_boolean = 5,   // value: 0.0 or 1.0
  kind_na = 6,        // an NA text or number, or an unusable shared string
  kind_escaped = 7,   // span: raw text holding "&"
  kind_rich = 8,      // span: an inline string's markup, runs still to be joined
};

// Totals per column, from which types are guessed without a pass over cells.
struct cell_counts {
  int64_t numbers;   // kind 1
  int64_t dates;     // kind 2
  int64_t booleans;  // kind 5
  int64_t texts;     // kinds 3, 4, 7, 8
  int64_t cells;     // every stored cell, NA cells included
};

// Rows per block, and blocks per column: every row position of a sheet
// (1,048,576 of them) has a block slot.
const int32_t row_block_shift = 12;
const int64_t row_block_rows = int64_t{1} << row_block_shift;
const int64_t row_block_mask = row_block_rows - 1;
const int32_t row_block_slots = 256;
const int64_t row_position_limit = row_block_rows * row_block_slots;

struct row_block {
  uint8_t kinds[row_block_rows];  // a cell_kind per row position (kind_empty: no cell)
  double values[row_block_rows];  // a value per row position, where the kind has one
  text_span *spans;               // a span per row position; null until the block's first text cell
};

struct column_store {
  row_block **blocks;  // row_block_slots entries, made with the column's first value; null: no cell
  cell_counts counts;  // totals, summed from every parse of the sheet
};

// The block holding row position r, or null when it holds no cell.
inline const row_block *block_of(const column_store *store, int64_t r) {
  if (store->blocks == nullptr || r < 0 || r >= row_position_limit) return nullptr;
  return store->blocks[r >> row_block_shift];
}

// Block tables and blocks are published with a compare-and-swap, since
// parsers on several threads may make them at once; these loads pair with it.
inline row_block **load_table(row_block **const *where) { return __atomic_load_n(where, __ATOMIC_ACQUIRE); }
inline row_block *load_block(row_block *const *where) { return __atomic_load_n(where, __ATOMIC_ACQUIRE); }

inline uint8_t kind_at(const column_store *store, int64_t r) {
  const row_block *block = block_of(store, r);
  return block != nullptr ? block->kinds[r & row_block_mask] : static_cast<uint8_t>(kind_empty);
}

// Only for positions whose kind has a value or a span.
inline double value_at(const column_store *store, int64_t r) {
  return block_of(store, r)->values[r & row_block_mask];
}
inline text_span span_at(const column_store *store, int64_t r) {
  return block_of(store, r)->spans[r & row_block_mask];
}

struct column_list {
  column_store *stores;     // capacity entries, the first count in use
  int32_t count;            // columns in use
  int32_t capacity;         // entries allocated
  int64_t min_row;          // smallest row position of a stored cell; 2^52 while none
  int64_t max_row;          // largest row position of a stored cell; -1 while none
  tag_prefix prefix;        // the worksheet's element prefix (rich texts are read with it)
  int64_t missing_strings;  // shared-string cells whose index the table lacks
  int32_t truncated_row;    // row number at which a cut-off part ends; 0 when complete
  int64_t over_limit_row;   // a row number beyond the format's limit, which stops the read (-1: beyond
                            // INT64_MAX); 0 when none
  memory_pool *pool;        // where blocks and copied texts come from; null: the arena (one thread only)
};

const int64_t no_min_row = 4503599627370496;  // 2^52
const int32_t max_columns = 16384;            // columns A..XFD

struct sheet_parser;

void grow_column_list(column_list *list, int32_t c);
int is_na_text(const na_set *set, const char *text, int32_t length);
row_block *grow_cell_block(sheet_parser *parser, int32_t c, int64_t r);
void store_text_value(sheet_parser *parser, int32_t c, int64_t r, const char *text, int32_t length);
void store_text_cell(sheet_parser *parser, int32_t c, int64_t r, text_span span, uint8_t kind);

}  // namespace

#endif
