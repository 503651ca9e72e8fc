// The R vectors of a sheet: col_types as the R code passes it (codes, or
// the function that gives them for col_types by name), checked
// against the sheet's range, and one vector per typed column, with the
// kernel jobs pointed at their data.
#ifndef QUON_API_OUTPUT_H
#define QUON_API_OUTPUT_H

#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

#include "columns/typing.h"
#include "quon.h"

namespace {

int32_t *decode_col_types(SEXP col_types, int32_t column_count, const char *sheet_phrase);
int32_t *decode_named_col_types(SEXP resolve, SEXP names, int32_t column_count, const char *sheet_phrase);
SEXP alloc_column_vector(SEXPTYPE type, R_xlen_t length);
void make_column_vectors(sheet_columns *columns, int64_t row_count, SEXP output);

}  // namespace

#endif
