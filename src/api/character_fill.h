// The text of any stored cell, and the character columns made of it.
#ifndef QUON_API_CHARACTER_FILL_H
#define QUON_API_CHARACTER_FILL_H

#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

#include "model/workbook.h"
#include "quon.h"
#include "runtime/threads.h"
#include "columns/column_store.h"
#include "columns/kernels.h"

namespace {

// What fill_character_columns receives.
struct character_fill_job {
  SEXP output;                     // the sheet's output list
  SEXP shared_string_cache;        // the call's R strings of shared strings
  const column_list *columns;      // the sheet's stores
  int32_t left_col;                // first column of the range in the list
  const int32_t *source_index;     // per output column, its index within the range
  const int32_t *character_columns;// output columns to fill, increasing
  int32_t character_column_count;
  number_texts *const *texts;      // per output column, its numbers' texts made ahead (null: none)
  int64_t data_start;              // first row position written
  int64_t row_end;                 // row position bound (exclusive)
  int32_t shared_string_count;     // elements of the cache
  int32_t trim;                    // 1: trim white space
  const thread_list *threads;      // the conversion threads, waited for at the end
  int64_t failure_row;             // a data row at which the fill raises an R error (tests); -1: none
};

// The data row (0-based) at which the next character fill raises an R
// error, for the tests of what an error while the conversion threads run
// leaves behind; -1: none. Set by C_fail_next_fill, taken by one fill.
extern int64_t next_fill_failure;

SEXP number_string(double x);
void make_shared_string(const workbook_model *model, int32_t i, uint8_t *done, SEXP cache, int trim);
SEXP cell_string(const column_store *store, int64_t r, SEXP cache, int32_t shared_string_count, int32_t trim);
int cell_text(const workbook_model *model, const column_store *store, int64_t r, uint8_t kind, text_span *out);
void fill_character_columns(const character_fill_job *job);

}  // namespace

#endif
