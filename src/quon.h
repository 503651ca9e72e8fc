// Records shared by every subsystem of the reader.
//
// The whole library is compiled as one translation unit (quon.cpp), and every
// name below lives in an unnamed namespace: nothing but the registered entry
// points and R_init_quon leaves the shared object.
#ifndef QUON_QUON_H
#define QUON_QUON_H

#include <cstddef>
#include <cstdint>

// The parser's per-cell steps are small functions that must be inlined into
// the scan loop, and its rare paths must stay out of it.
#if defined(__GNUC__)
#define QUON_HOT inline __attribute__((always_inline))
#define QUON_COLD __attribute__((noinline))
#else
#define QUON_HOT inline
#define QUON_COLD
#endif

namespace {

// Outcomes: a function that can fail returns an int that is 1 when it did
// what it was asked, 0 when there was nothing there to do it with (no such
// part, no such sheet), and negative for each reason it could not, as an
// enum of its subsystem names them (open_result, extract_result,
// stream_state, strings_outcome).

// Bytes inside a part buffer, scratch memory or transient R memory; never owns
// them. Lengths are 32-bit: single texts, names and values are far below 2 GiB.
struct text_span {
  const char *ptr;  // first byte (may be null when len is 0)
  int32_t len;      // byte count, never negative once produced by a reader
};

// One extracted package part. bytes[length] is 0 once the part is complete,
// so scanners may stop at a NUL without a bounds check of their own.
struct part_buffer {
  char *bytes;     // arena memory of length + 1 bytes, or null when absent
  int64_t length;  // uncompressed size, terminator excluded
};

// Where a read that leaves hidden rows and columns out has the sheet's
// parse mark them (columns/hidden.h).
struct hidden_marks;

// The user's window onto a sheet: the first eight of the nine integers of
// the `window` argument (the ninth holds the read's flags: progress,
// whether merged cells are filled, whether hidden rows and columns are left
// out). Row and column indices are zero-based; end bounds are exclusive and
// negative for "no bound". "Window" means this alone; the parallel parse
// cuts a part into slices.
struct sheet_window {
  int32_t first_row;   // first sheet row read
  int32_t end_row;     // row bound (1-based number of the last row read)
  int32_t first_col;   // first sheet column read (A is 0)
  int32_t end_col;     // column bound (1-based number of the last column read)
  int32_t fixed_rows;  // fixed_start | fixed_end: which ends of the row range are given
  int32_t fixed_cols;  // the same for the column range
  int64_t max_rows;    // largest number of data rows; negative = no limit
  int64_t guess_rows;  // data rows whose cells decide a guessed type; negative = every row
  int32_t merged_areas = 0;  // 1: the parse also keeps the sheet's merged areas (to fill them)
  hidden_marks *hidden = nullptr;  // where the parse marks hidden rows and columns; null: they are read
};

// Bits of sheet_window's fixed_rows and fixed_cols. A given end is kept even
// where no cell lies; an open end is set by the outermost cell holding a
// value in the window.
enum window_end { fixed_start = 1, fixed_end = 2, fixed_both = 3 };

// The decoded `na` argument of a read.
struct na_set {
  text_span *texts;      // non-empty NA texts, UTF-8, in argument order
  double *numbers;       // value of each NA text that reads as a number
  int32_t text_count;    // entries in texts
  int32_t number_count;  // entries in numbers
  int32_t min_length;    // shortest entry of texts (INT32_MAX when none)
  int32_t max_length;    // longest entry of texts (0 when none)
};

// One sheet's range after parsing. Rows are store row positions (0 is the
// window's first row); columns are indices into the sheet's column list.
struct sheet_extent {
  int64_t top_row;       // first row of the range (the header row when there is one)
  int64_t data_start;    // first data row
  int64_t row_end;       // one past the last data row
  int32_t left_col;      // first column of the range
  int32_t column_count;  // columns in the range, never negative
  int64_t row_count;     // row_end - data_start, never negative
  int32_t header;        // 1 when col_names is TRUE
  int32_t recount;       // 1 when max_rows cut the data rows
};

// Requested column types, as the R code passes them ("logical" is
// code_boolean and "numeric" code_number: one name for each kind of value
// throughout, the store's kinds and the conversions' included).
enum col_type_code {
  code_guess = 0,
  code_skip = 1,
  code_boolean = 2,
  code_number = 3,
  code_date = 4,
  code_text = 5,
  code_list = 6,
};

}  // namespace

#endif
