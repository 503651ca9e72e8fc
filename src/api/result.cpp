#include "api/result.h"

#include <cstdio>

#include "columns/character_fill.h"
#include "markup/scan.h"

namespace {

SEXP default_name(int64_t c) {
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "V%ld", static_cast<long>(c + 1));
  return Rf_mkCharLenCE(buffer, n, CE_UTF8);
}

// Given names are taken as they are; a header cell reads like the same cell
// of a character column; anything else (no header, an empty or NA header
// cell) gets V<column number within the range>.
void name_columns(const naming_context *context, const sheet_columns *columns) {
  const sheet_extent *extent = context->extent;
  const bool given = TYPEOF(context->col_names) == STRSXP;
  const bool header = extent->header && extent->top_row < extent->row_end;
  for (int32_t o = 0; o < columns->count; o++) {
    const int32_t c = columns->source_index[o];
    SEXP name = NA_STRING;
    if (given) {
      name = STRING_ELT(context->col_names, c);
    } else if (header) {
      const column_store *store = range_store(context->columns, extent->left_col, c);
      name = cell_string(context->columns, store, extent->top_row, context->shared_string_cache, context->shared_string_count,
                         context->trim, context->na);
    }
    if (!given && name == NA_STRING) name = default_name(c);
    SET_STRING_ELT(columns->names, o, name);
  }
}

// One warning per column, naming the requested type and the first cell
// that could not be coerced.
void raise_coercion_warnings(const naming_context *context, const sheet_columns *columns) {
  for (int32_t o = 0; o < columns->count; o++) {
    const int64_t n = columns->bad_count[o];
    if (n <= 0) continue;
    const int32_t code = columns->requested[o];
    const char *type = code == code_logical ? "logical" : code == code_numeric ? "numeric" : "date";
    char reference[32];
    const int64_t column = static_cast<int64_t>(columns->source_index[o]) + context->extent->left_col +
                           context->window->first_col + 1;
    const int letters = column_letters(column, reference);
    std::snprintf(reference + letters, sizeof reference - static_cast<size_t>(letters), "%ld",
                  static_cast<long>(columns->first_bad_row[o] + context->window->first_row + 1));
    Rf_warning("%lld cell%s in column '%s' could not be coerced to %s and became NA (first at %s)",
               static_cast<long long>(n), n == 1 ? "" : "s", CHAR(STRING_ELT(columns->names, o)), type,
               reference);
  }
}

}  // namespace
