#include "api/output.h"

#include <R_ext/Rallocators.h>

#include "api/host.h"
#include "runtime/arena.h"
#include "runtime/pages.h"

namespace {

// Checks col_types against the range: its length first, then every code in
// column order. Returns the codes, one per column.
int32_t *decode_col_types(SEXP col_types, int32_t column_count, const char *sheet_phrase) {
  const R_xlen_t length = col_types == R_NilValue ? 0 : XLENGTH(col_types);
  if (column_count == 0) {
    if (length >= 2)
      host_error("'col_types' has length %lld but %s has %d column%s", static_cast<long long>(length), sheet_phrase, 0,
               "s");
    return nullptr;
  }
  if (length > 1 && length != column_count)
    host_error("'col_types' has length %lld but %s has %d column%s", static_cast<long long>(length), sheet_phrase,
             column_count, column_count == 1 ? "" : "s");
  int32_t *codes = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(column_count)));
  const int *given = length > 0 ? INTEGER(col_types) : nullptr;
  for (int32_t c = 0; c < column_count; c++) {
    const int code = length == 0 ? code_guess : given[length == 1 ? 0 : c];
    if (static_cast<unsigned>(code) > code_list) host_error("invalid 'col_types' code %d", code);
    codes[c] = code;
  }
  return codes;
}

// col_types by name: the R function that R/col_types.R made of them gets
// the range's column names before repair and the sheet's phrase for its
// messages, and returns a code per column (or raises the error that names
// a column the sheet lacks).
int32_t *decode_named_col_types(SEXP resolve, SEXP names, int32_t column_count, const char *sheet_phrase) {
  SEXP phrase = PROTECT(Rf_ScalarString(Rf_mkCharCE(sheet_phrase, CE_NATIVE)));
  SEXP call = PROTECT(Rf_lang3(resolve, names, phrase));
  SEXP codes = PROTECT(Rf_eval(call, R_GlobalEnv));
  if (TYPEOF(codes) != INTSXP || XLENGTH(codes) != column_count) host_error("invalid 'col_types' by name");
  int32_t *out = decode_col_types(codes, column_count, sheet_phrase);
  UNPROTECT(3);
  return out;
}

// Column vectors of a few megabytes and up come from alloc_block, on huge
// pages where the system has them: a read touches every page of its result
// once, and its first touches cost more than filling it. R keeps the
// allocator with the vector and calls it back when the vector is collected.
void *column_memory(R_allocator_t *, size_t size) { return alloc_block(size); }
void free_column_memory(R_allocator_t *, void *block) { free_block(block); }
R_allocator_t column_allocator = {column_memory, free_column_memory, nullptr, nullptr};

SEXP alloc_column_vector(SEXPTYPE type, R_xlen_t length) {
  const double bytes = static_cast<double>(length) * (type == LGLSXP ? sizeof(int) : sizeof(double));
  if ((type != LGLSXP && type != REALSXP && type != STRSXP) || bytes < static_cast<double>(huge_block_min))
    return Rf_allocVector(type, length);
  return Rf_allocVector3(type, length, &column_allocator);
}

// The vectors of the sheet's columns, in `output`, where a column has none
// yet (a deferred one has); every kernel job gets the data of its column's
// vector.
void make_column_vectors(sheet_columns *columns, int64_t row_count, SEXP output) {
  const R_xlen_t rows = static_cast<R_xlen_t>(row_count);
  for (int32_t o = 0; o < columns->count; o++) {
    if (VECTOR_ELT(output, o) != R_NilValue) continue;
    SEXPTYPE type = LGLSXP;
    switch (columns->vector_type[o]) {
      case vector_double: type = REALSXP; break;
      case vector_text: type = STRSXP; break;
      case vector_list: type = VECSXP; break;
      default: break;
    }
    SET_VECTOR_ELT(output, o, alloc_column_vector(type, rows));
  }
  for (int32_t j = 0; j < columns->job_count; j++) {
    conversion_job &job = columns->jobs[j];
    SEXP vector = VECTOR_ELT(output, job.column);
    job.double_output = TYPEOF(vector) == REALSXP ? REAL(vector) : nullptr;
    job.logical_output = TYPEOF(vector) == LGLSXP ? LOGICAL(vector) : nullptr;
  }
}

}  // namespace
