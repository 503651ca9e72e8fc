// Column typing: each column of a sheet's range gets the type of its vector
// and the route that fills it (a kernel job, the character fill, or
// cell-by-cell conversion on the calling thread). The host makes the
// vectors and points the kernel jobs at them.
#ifndef QUON_COLUMNS_TYPING_H
#define QUON_COLUMNS_TYPING_H

#include <cstdint>

#include "columns/kernels.h"
#include "quon.h"
#include "columns/column_store.h"

namespace {

// The vector an output column becomes.
enum column_vector { vector_logical, vector_double, vector_text, vector_list };

// Cells of one kind that a column reads with less than they mean, and the
// first of them: counted on R's thread before the conversion, so that the
// kernels keep to their plain loops.
struct cell_tally {
  int64_t count;      // such cells
  int64_t first_row;  // row position of the first, or -1
};

// The typed columns of one sheet. Output columns are numbered in range
// order; skipped columns take no number.
struct sheet_columns {
  int32_t count;                 // output columns
  int32_t *source_index;         // per output column, its index within the range
  int32_t *requested;            // per output column, its type code
  int32_t *vector_type;          // per output column, its column_vector
  conversion_job *jobs;          // kernel jobs, in the order they were made
  int32_t job_count;
  int32_t *character_columns;    // output columns filled from cell texts
  int32_t character_count;
  number_texts **texts;          // per output column, its numbers' texts made ahead (null: none)
  int32_t *main_thread_columns;  // output columns converted cell by cell on the calling thread
  int32_t main_thread_count;
  int32_t *date_columns;         // output columns that get class and time zone
  int32_t date_count;
  int64_t *bad_count;            // per output column: cells that could not be coerced
  int64_t *first_bad_row;        // per output column: row position of the first, or -1
  int64_t *dated_count;          // per output column: numbers without a date format read as dates
  int64_t *first_dated_row;      // per output column: row position of the first, or -1
  cell_tally *serial_dates;      // per output column: dates read as their serial numbers (numeric or text)
  cell_tally *numbered_logicals; // per output column: logical cells read as 1 and 0 (numeric)
  double date_origin;            // serial day number of 1970-01-01
};

const column_store *range_store(const column_list *list, int32_t left_col, int32_t c);
// `codes`: one col_type_code per column of the range (null when it has none).
// `text_pool`: where the texts of character columns' numbers are made
// ahead by kernel jobs; null: R's thread makes them all as it fills.
void type_columns(const column_list *list, const sheet_extent *extent, const int32_t *codes, int date1904,
                  const sheet_window *window, const char *sheet_name, memory_pool *text_pool, sheet_columns *out);

// Drops the job that makes output column o's number texts ahead.
void drop_number_texts_job(sheet_columns *out, int32_t o);

}  // namespace

#endif
