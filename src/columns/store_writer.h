// What a format's parser fills a sheet's column stores through, whatever
// the format: a writer holds the workbook's tables that decide how a value
// is stored (date styles, the NA flags of shared strings, the call's NA
// texts and numbers) and what one parser alone counts and owns (counters,
// rows, the shared strings used, its slab of the sheet's pool, its text
// memory). Writers on several threads fill one sheet's stores at once, one
// writer each; merge_writer adds a finished writer's counts to the sheet.
#ifndef QUON_COLUMNS_STORE_WRITER_H
#define QUON_COLUMNS_STORE_WRITER_H

#include <cstdint>

#include "quon.h"
#include "runtime/pool.h"
#include "columns/column_store.h"

namespace {

struct store_writer {
  column_list *columns;             // the sheet's stores, shared by every writer of the sheet
  cell_counts *counts;              // counters indexed by column offset (16384, or as many as the format has)
  const uint8_t *date_styles;       // date flag per cell style
  int32_t date_style_count;         // entries in date_styles
  const uint8_t *shared_string_na;  // NA flag per shared string
  int32_t shared_string_count;      // entries in shared_string_na
  const na_set *na;                 // the call's NA texts and numbers
  int32_t date1904;                 // the workbook's date system, for dates written as text
  uint8_t *shared_string_used;      // out: 1 for every shared string a cell refers to
  int64_t min_row;                  // out: smallest row position that got a cell
  int64_t max_row;                  // out: largest row position that got a cell
  int64_t missing_strings;          // out: shared-string cells whose index the table lacks
  int32_t copy_texts;               // 1: texts are copied (the bytes they lie in will be reused)
  char *text_pool;                  // room for texts: copies, and texts decoded from their markup
  uint64_t text_pool_left;          // bytes left at text_pool
  pool_cursor cursor;               // this writer's slab of the list's pool (when it has one)
  int32_t on_calling_thread;        // 1: the host's thread, which may raise errors
  int32_t refused;                  // out: a worker's memory request was refused; cells after it are lost
  merged_area *merged;              // out: the merged areas this writer's parser found (its memory)
  int32_t merged_count;             // entries in merged
  int32_t merged_capacity;          // entries allocated
};

void start_writer(store_writer *writer, column_list *list);
// The same for a format whose sheets have fewer columns than 16384: its
// parser stores no cell at a column offset of `columns` or more, and a
// sheet's writer costs that many counters, not 16384.
void start_writer_columns(store_writer *writer, column_list *list, int32_t columns);
void *writer_alloc(store_writer *writer, uint64_t size);
void merge_writer(column_list *list, const store_writer *writer, uint8_t *used, int32_t used_count);
row_block *grow_cell_block(store_writer *writer, int32_t c, int64_t r);
void store_na_cell(store_writer *writer, int32_t c, int64_t r);
char *text_room(store_writer *writer, uint64_t n);
void store_text_cell(store_writer *writer, int32_t c, int64_t r, text_span text, bool in_room, bool na_is_text);

// The block of column offset c holding row position r (below
// row_position_limit), made when missing; the growth is out of line. Null
// only on a worker thread whose memory request was refused. The cell's
// entry is r - first_row.
QUON_HOT row_block *cell_block(store_writer *writer, int32_t c, int64_t r) {
  column_list *list = writer->columns;
  if (c < list->count) {
    row_block *block = find_block(&list->stores[c], r);
    if (block != nullptr) return block;
  }
  return grow_cell_block(writer, c, r);
}

QUON_HOT void note_row(store_writer *writer, int64_t r) {
  if (r < writer->min_row) writer->min_row = r;
  if (r > writer->max_row) writer->max_row = r;
}

// A number, NA where it equals an NA number, a date where the cell's style
// is a date format.
QUON_HOT void store_number_cell(store_writer *writer, int32_t c, int64_t r, int32_t style, double number) {
  row_block *block = cell_block(writer, c, r);
  if (block == nullptr) return;
  const int64_t i = r - block->first_row;
  cell_counts &counts = writer->counts[c];
  counts.cells++;
  note_row(writer, r);
  for (int32_t k = 0; k < writer->na->number_count; k++) {
    if (number == writer->na->numbers[k]) {
      block->kinds[i] = kind_na;
      return;
    }
  }
  if (style >= 0 && style < writer->date_style_count && writer->date_styles[style]) {
    block->kinds[i] = kind_date;
    counts.dates++;
  } else {
    block->kinds[i] = kind_number;
    counts.numbers++;
  }
  block_values(block)[i] = number;
}

// A date or time that the cell itself says is one, whatever its style: a
// serial number of the workbook's date system.
void store_date_cell(store_writer *writer, int32_t c, int64_t r, double serial) {
  row_block *block = cell_block(writer, c, r);
  if (block == nullptr) return;
  const int64_t i = r - block->first_row;
  writer->counts[c].cells++;
  note_row(writer, r);
  block->kinds[i] = kind_date;
  writer->counts[c].dates++;
  block_values(block)[i] = serial;
}

// A shared string by its index (-1: none), NA where the table lacks it or
// its text is an NA text.
QUON_HOT void store_shared_cell(store_writer *writer, int32_t c, int64_t r, int32_t index) {
  row_block *block = cell_block(writer, c, r);
  if (block == nullptr) return;
  const int64_t i = r - block->first_row;
  cell_counts &counts = writer->counts[c];
  counts.cells++;
  note_row(writer, r);
  if (index < 0 || index >= writer->shared_string_count) {
    block->kinds[i] = kind_na;
    writer->missing_strings++;
  } else if (writer->shared_string_na[index]) {
    block->kinds[i] = kind_na;
  } else {
    block->kinds[i] = kind_shared;
    block_values(block)[i] = index;
    counts.texts++;
    writer->shared_string_used[index] = 1;
  }
}

QUON_HOT void store_boolean_cell(store_writer *writer, int32_t c, int64_t r, int truth) {
  row_block *block = cell_block(writer, c, r);
  if (block == nullptr) return;
  const int64_t i = r - block->first_row;
  writer->counts[c].cells++;
  note_row(writer, r);
  block->kinds[i] = kind_boolean;
  block_values(block)[i] = truth;
  writer->counts[c].booleans++;
}

}  // namespace

#endif
