// Conversion of column stores into logical and double vectors, and the
// texts of a character column's numbers. The kernels call nothing of R, so
// they may run on worker threads.
#ifndef QUON_COLUMNS_KERNELS_H
#define QUON_COLUMNS_KERNELS_H

#include <climits>
#include <cstdint>
#include <cstring>

#include "runtime/pool.h"
#include "runtime/threads.h"
#include "columns/column_store.h"

namespace {

enum conversion_kind {
  conv_number,           // guessed numeric, or requested numeric without text cells
  conv_guessed_date,     // guessed date
  conv_guessed_boolean,  // guessed logical
  conv_all_na,           // guessed column without a usable cell
  conv_boolean,          // requested logical without text cells
  conv_date,             // requested date without text cells
  conv_number_texts,     // the texts of a character column's number and date cells
};

// Block slots of a column: the head blocks, then the full ones.
const int32_t block_slot_count = head_block_count + tail_block_slots;
inline int32_t block_slot(int64_t r) {
  return r < row_block_rows ? head_block_number(r) : head_block_count + static_cast<int32_t>(r >> row_block_shift) - 1;
}

// The texts of a character column's number and date cells (number_text),
// made on a worker thread so that R's thread, which fills the column, only
// makes its strings. Block by block in row order: a block's texts are
// published before ready_row passes the block, and R's thread uses those
// of every block ready_row has passed and makes the others itself, so
// that it never waits. The texts live in the pool, which a worker may take
// from; a request the system refuses ends the job early, leaving the rest
// to R's thread.
struct number_texts {
  const text_span **blocks;  // per block slot, the texts by row position in the block (null: none made)
  int64_t ready_row;         // row position below which every block is done (release/acquire)
  memory_pool *pool;         // where the texts are made
};

struct conversion_job {
  const column_store *store;  // the column's cells
  int32_t column;             // the output column it fills
  double *double_output;      // data of the double vector (double kinds)
  int *logical_output;        // data of the logical vector (logical kinds)
  int64_t first_row;          // first data row position
  int64_t end_row;            // row position after the last data row
  int32_t kind;               // a conversion_kind
  int32_t date1904;           // the workbook's date system
  double origin;              // serial day number of 1970-01-01
  int64_t *bad_count;         // cells that could not be coerced
  int64_t *first_bad_row;     // row position of the first of them, -1 when none
  int64_t *dated_count;       // numbers without a date format read as dates
  int64_t *first_dated_row;   // row position of the first of them, -1 when none
  number_texts *texts;        // conv_number_texts: where the texts go
};

// A thread's share of the jobs: from .. to - 1.
struct conversion_range {
  conversion_job *jobs;
  int32_t from;
  int32_t to;
  int32_t done;  // set (release) when the range's thread ends
};

// R's missing values, built without R so that worker threads and native
// tests can use them: NA for logicals is INT_MIN, NA_real_ is the NaN whose
// low word is 1954.
const int r_na_logical = INT_MIN;
inline double r_na_real() {
  const uint64_t bits = 0x7FF00000000007A2ull;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

const double origin_1900 = 25569;  // serial day number of 1970-01-01, 1900 system
const double origin_1904 = 24107;  // the same day in the 1904 system

double serial_to_seconds(double serial, int date1904, double origin);
bool is_phantom_date(double serial, int date1904);
// The texts a block of number_texts holds for the block that holds row
// position r (null: R's thread makes them); stop is one past the last row
// the reader wants of that block.
inline const text_span *ready_number_texts(const number_texts *texts, int64_t r, int64_t stop) {
  if (texts == nullptr || __atomic_load_n(&texts->ready_row, __ATOMIC_ACQUIRE) < stop) return nullptr;
  return __atomic_load_n(&texts->blocks[block_slot(r)], __ATOMIC_ACQUIRE);
}

void run_conversion_job(const conversion_job *job);
void *run_conversion_range(void *range);

}  // namespace

#endif
