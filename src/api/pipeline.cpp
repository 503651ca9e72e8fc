#include "api/pipeline.h"

namespace {

// Argument checks that need no file: the messages callers rely on come first,
// then the type checks that keep the vector accessors below from reading
// memory of another type.
void check_read_arguments(SEXP sheet, SEXP col_names, SEXP col_types, SEXP na) {
  if (TYPEOF(na) != STRSXP) Rf_error("'na' must be a character vector");
  if (TYPEOF(col_names) != STRSXP && !(TYPEOF(col_names) == LGLSXP && XLENGTH(col_names) == 1))
    Rf_error("'col_names' must be TRUE, FALSE or a character vector");
  if (sheet != R_NilValue && TYPEOF(sheet) != STRSXP && TYPEOF(sheet) != INTSXP)
    Rf_error("'sheet' must be NULL, a character vector or an integer vector");
  if (col_types != R_NilValue && TYPEOF(col_types) != INTSXP)
    Rf_error("'col_types' must be NULL or an integer vector");
}

SEXP read_sheets(const char *path, SEXP sheet, SEXP col_names, int trim, SEXP col_types,
                 SEXP na, const sheet_window *window) {
  (void)path, (void)trim, (void)window;
  check_read_arguments(sheet, col_names, col_types, na);
  Rf_error("not implemented yet");
}

}  // namespace
