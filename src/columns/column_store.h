// Parsed cells, column by column, in blocks of rows: one kind byte and one
// double per row position, plus a text span for text cells. A block is made
// when it receives its first value, and a column's first blocks are small,
// so memory follows the stored cells: a sheet one row tall and 16,384
// columns wide takes a few hundred bytes a column.
#ifndef QUON_COLUMNS_COLUMN_STORE_H
#define QUON_COLUMNS_COLUMN_STORE_H

#include <cstdint>

#include "quon.h"
#include "runtime/pool.h"

namespace {

// One byte per stored cell.
enum cell_kind : uint8_t {
  kind_empty = 0,     // no cell, or a cell that stored nothing
  kind_number = 1,    // value: the number
  kind_date = 2,      // value: the serial day number (the cell's style is a date format)
  kind_shared = 3,    // value: the shared string index
  kind_text = 4,      // span: the text, UTF-8, decoded
  kind_boolean = 5,   // value: 0.0 or 1.0
  kind_na = 6,        // an NA text or number, or an unusable shared string
  kind_na_text = 7,   // an NA text that still counts as a text where the column's type is guessed
};

// Totals per column, from which types are guessed without a pass over cells.
struct cell_counts {
  int64_t numbers;   // kind 1
  int64_t dates;     // kind 2
  int64_t booleans;  // kind 5
  int64_t texts;     // kinds 3, 4 and 7
  int64_t cells;     // every stored cell, NA cells included
};

// Block geometry. The first 4,096 row positions of a column are held in
// seven blocks of 64, 64, 128, 256, 512, 1,024 and 2,048 rows (block k >= 1
// holds [2^(k+5), 2^(k+6))), every later one in a block of 4,096 rows. A
// column whose cells lie in its first rows costs a few hundred bytes, and a
// tall column soon reaches full blocks, whose lookup is a shift. Every
// block starts at a multiple of its size. A block never moves nor changes
// size once made: parsers on other threads may be writing into it.
const int32_t head_block_count = 7;
const int64_t first_block_rows = 64;
const int32_t row_block_shift = 12;
const int64_t row_block_rows = int64_t{1} << row_block_shift;  // a full block, the largest
const int32_t tail_block_slots = 255;                           // full blocks after the head ones
const int64_t row_position_limit = row_block_rows * (tail_block_slots + 1);  // every row position of a sheet

// The largest power of two not above r, for r > 0.
inline int64_t highest_bit(int64_t r) {
  return int64_t{1} << (63 - __builtin_clzll(static_cast<unsigned long long>(r)));
}

// The head block holding row position r, for 0 <= r < row_block_rows: 0
// below 64, else the bit length of r less 6.
inline int32_t head_block_number(int64_t r) {
  return 58 - __builtin_clzll(static_cast<unsigned long long>(r | (first_block_rows - 1)));
}

// The first row position of the block holding r (r >= 0), and one past its last.
inline int64_t block_start(int64_t r) {
  if (r >= row_block_rows) return r & ~(row_block_rows - 1);
  return r < first_block_rows ? 0 : highest_bit(r);
}
inline int64_t block_end(int64_t r) {
  if (r >= row_block_rows) return (r | (row_block_rows - 1)) + 1;
  return r < first_block_rows ? first_block_rows : 2 * highest_bit(r);
}

// One block's cells. Its values follow the header in the same allocation,
// then its kinds: the values' place is known without a load.
struct row_block {
  int64_t first_row;  // row position of entry 0
  int64_t rows;       // row positions held (64 to 4,096)
  uint8_t *kinds;     // a cell_kind per row position (kind_empty: no cell)
  text_span *spans;   // a span per row position; null until the block's first text cell
};

// A value per row position, where the kind has one.
inline double *block_values(row_block *block) { return reinterpret_cast<double *>(block + 1); }
inline const double *block_values(const row_block *block) { return reinterpret_cast<const double *>(block + 1); }

struct column_store {
  row_block *head[head_block_count];  // the blocks below row position 4,096; null: no cell there
  row_block **tail;                   // tail_block_slots full blocks, made with the column's first cell past the head
  cell_counts counts;                 // totals, summed from every parse of the sheet
};

// Tables and blocks are published with a compare-and-swap, since parsers
// on several threads may make them at once; these loads pair with it.
inline row_block **load_table(row_block **const *where) { return __atomic_load_n(where, __ATOMIC_ACQUIRE); }
inline row_block *load_block(row_block *const *where) { return __atomic_load_n(where, __ATOMIC_ACQUIRE); }

// The block holding row position r (0 <= r < row_position_limit), or null
// while it holds no cell. The branch is predictable: a tall sheet's rows
// nearly all lie past the head blocks.
QUON_HOT row_block *find_block(const column_store *store, int64_t r) {
  if (r >= row_block_rows) {
    row_block **tail = load_table(&store->tail);
    return tail != nullptr ? load_block(&tail[(r >> row_block_shift) - 1]) : nullptr;
  }
  return load_block(&store->head[head_block_number(r)]);
}

// The same for any row position.
inline const row_block *block_of(const column_store *store, int64_t r) {
  if (r < 0 || r >= row_position_limit) return nullptr;
  return find_block(store, r);
}

inline uint8_t kind_at(const column_store *store, int64_t r) {
  const row_block *block = block_of(store, r);
  return block != nullptr ? block->kinds[r - block->first_row] : static_cast<uint8_t>(kind_empty);
}

// Only for positions whose kind has a value or a span.
inline double value_at(const column_store *store, int64_t r) {
  const row_block *block = block_of(store, r);
  return block_values(block)[r - block->first_row];
}
inline text_span span_at(const column_store *store, int64_t r) {
  const row_block *block = block_of(store, r);
  return block->spans[r - block->first_row];
}

// A merged area of the sheet: its first and last rows and columns, 0-based
// sheet positions, inclusive; a last row or column of merged_open_end runs
// to the end of what the sheet holds (the area reached the format's last
// row or column: a merge of whole rows or columns).
const int32_t merged_open_end = INT32_MAX;

struct merged_area {
  int32_t first_row;
  int32_t last_row;
  int32_t first_col;
  int32_t last_col;
};

struct column_list {
  column_store *stores;     // capacity entries, the first count in use
  int32_t count;            // columns in use
  int32_t capacity;         // entries allocated
  int64_t min_row;          // smallest row position of a stored cell; 2^52 while none
  int64_t max_row;          // largest row position of a stored cell; -1 while none
  int64_t missing_strings;  // shared-string cells whose index the table lacks
  int64_t cells_past_last_column;  // cells whose reference lies past XFD, which no column can hold
  int64_t texts_cut_short;  // (xls) texts whose character count runs past their record, kept as far as it goes
  int32_t truncated_row;    // row number at which a cut-off part ends; 0 when complete
  int32_t record_cut;       // (xlsb) 1: the part ends inside a record, whose size runs past its end
  int64_t over_limit_row;   // a row number beyond the format's limit, which stops the read (-1: beyond
                            // INT64_MAX); 0 when none
  int32_t form;             // what the sheet's part turned out to be, in its format's terms (xlsx: part_form)
  int64_t oversized_row;    // a row whose markup passed the limit a streamed parse holds, which stops the read; 0 when none
  memory_pool *pool;        // where blocks and copied texts come from; null: the arena (one thread only)
  merged_area *merged;      // the sheet's merged areas, as its parsers found them (arena)
  int32_t merged_count;     // entries in merged
  int64_t merged_unfilled;  // merged areas left unfilled: filling them would take more cells than a fill may
  int32_t parse_threads;    // threads a parse in slices ended with; 0 for any other parse
  int32_t parse_kept_up;    // 1: that team never grew, its parsers keeping up with the inflater (the conversion
                            // is then not held to its size)
  const int32_t *sheet_rows;  // where hidden rows were taken out: the window row each row position holds
                              // (sheet_row_count of them); null: position r is the window's row r
  int64_t sheet_row_count;
  const int32_t *sheet_cols;  // the same for hidden columns
  int32_t sheet_col_count;
};

// The sheet row (0-based) whose cells row position r holds, for messages,
// in a read whose window starts at first_row.
inline int64_t sheet_row_of(const column_list *list, int64_t first_row, int64_t r) {
  if (list->sheet_rows != nullptr && r >= 0 && r < list->sheet_row_count) r = list->sheet_rows[r];
  return first_row + r;
}

inline int64_t sheet_col_of(const column_list *list, int64_t first_col, int64_t c) {
  if (list->sheet_cols != nullptr && c >= 0 && c < list->sheet_col_count) c = list->sheet_cols[c];
  return first_col + c;
}

const int64_t no_min_row = 4503599627370496;  // 2^52
const int32_t max_columns = 16384;            // columns A..XFD

void reset_column_list(column_list *list, memory_pool *pool);
void grow_column_list(column_list *list, int32_t c);
// After a parse in slices, which made every store a cell may reach: the
// list's count is one past its last column that holds a cell.
void count_used_columns(column_list *list);
int is_na_text(const na_set *set, const char *text, int32_t length);

}  // namespace

#endif
