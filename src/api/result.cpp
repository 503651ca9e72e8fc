#include "api/result.h"

#include <cstdio>

#include "columns/character_fill.h"
#include "markup/scan.h"

namespace {

// Given names are taken as they are: one per column of the range, or one per
// column kept when col_types skips some. A header cell reads like the same
// cell of a character column. Anything else (no header, an empty or NA
// header cell) is an empty name, which the caller's name repair turns into
// whatever it makes of empty names.
void name_columns(const naming_context *context, const sheet_columns *columns) {
  const sheet_extent *extent = context->extent;
  const bool given = TYPEOF(context->col_names) == STRSXP;
  const bool per_kept_column = given && XLENGTH(context->col_names) != extent->column_count;
  const bool header = extent->header && extent->top_row < extent->row_end;
  for (int32_t o = 0; o < columns->count; o++) {
    const int32_t c = columns->source_index[o];
    SEXP name = NA_STRING;
    if (given) {
      name = STRING_ELT(context->col_names, per_kept_column ? o : c);
    } else if (header) {
      const column_store *store = range_store(context->columns, extent->left_col, c);
      name = cell_string(context->columns, store, extent->top_row, context->shared_string_cache, context->shared_string_count,
                         context->trim, context->na);
    }
    if (!given && name == NA_STRING) name = R_BlankString;
    SET_STRING_ELT(columns->names, o, name);
  }
}

// One warning per column, naming the requested type and the first cell
// that could not be coerced. A column without a name yet (its repair comes
// later) is named by its position, which is what repair numbers it by.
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
    SEXP name = STRING_ELT(columns->names, o);
    const bool named = name != NA_STRING && CHAR(name)[0] != '\0';
    char label[32];
    if (!named) std::snprintf(label, sizeof label, "%ld", static_cast<long>(o) + 1);
    Rf_warning("%lld cell%s in column %s%s%s could not be coerced to %s and became NA (first at %s)",
               static_cast<long long>(n), n == 1 ? "" : "s", named ? "'" : "", named ? CHAR(name) : label,
               named ? "'" : "", type, reference);
  }
}

}  // namespace
