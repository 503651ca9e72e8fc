#include "api/result.h"

#include <cstdio>

#include "api/character_fill.h"
#include "api/host.h"
#include "xlsx/markup/scan.h"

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
      name = cell_string(store, extent->top_row, context->shared_string_cache, context->shared_string_count,
                         context->trim);
    }
    if (!given && name == NA_STRING) name = R_BlankString;
    SET_STRING_ELT(context->names, o, name);
  }
}

// A cell reference for messages: the column of output column o and the
// row at store position row, as the sheet numbers them.
void cell_reference(const naming_context *context, const sheet_columns *columns, int32_t o, int64_t row,
                    char *out, size_t size) {
  const column_list *list = context->columns;
  const int64_t column =
      sheet_col_of(list, context->window->first_col, columns->source_index[o] + context->extent->left_col) + 1;
  const int letters = column_letters(column, out);
  std::snprintf(out + letters, size - static_cast<size_t>(letters), "%ld",
                static_cast<long>(sheet_row_of(list, context->window->first_row, row) + 1));
}

// How a warning names output column o: its name in quotes, or, for a
// column without a name yet (its repair comes later), its position, which
// is what repair numbers it by.
struct column_label {
  const char *quote;   // "'" around a name, "" around a position
  const char *text;    // the name, or number
  char number[24];
};

void label_column(SEXP names, int32_t o, column_label *out) {
  SEXP name = STRING_ELT(names, o);
  if (name != NA_STRING && CHAR(name)[0] != '\0') {
    // A name from a header cell or from col_names, in any encoding; the
    // message is in the session's.
    out->quote = "'";
    out->text = Rf_translateChar(name);
  } else {
    std::snprintf(out->number, sizeof out->number, "%ld", static_cast<long>(o) + 1);
    out->quote = "";
    out->text = out->number;
  }
}

// One warning per column and kind of coercion, naming the first cell: for
// numbers read as dates though the sheet does not show them as dates, and
// for cells that could not be coerced to the requested type.
void raise_coercion_warnings(const naming_context *context, const sheet_columns *columns) {
  for (int32_t o = 0; o < columns->count; o++) {
    const int64_t dated = columns->dated_count[o];
    const int64_t bad = columns->bad_count[o];
    if (dated <= 0 && bad <= 0) continue;
    char reference[32];
    column_label label;
    label_column(context->names, o, &label);
    if (dated > 0) {
      cell_reference(context, columns, o, columns->first_dated_row[o], reference, sizeof reference);
      r_warning("%lld number%s in column %s%s%s without a date format %s read as date%s (first at %s)",
                 static_cast<long long>(dated), dated == 1 ? "" : "s", label.quote, label.text, label.quote,
                 dated == 1 ? "was" : "were", dated == 1 ? "" : "s", reference);
    }
    if (bad > 0) {
      const int32_t code = columns->requested[o];
      const char *type = code == code_boolean ? "logical" : code == code_number ? "numeric" : "date";
      cell_reference(context, columns, o, columns->first_bad_row[o], reference, sizeof reference);
      r_warning("%lld cell%s in column %s%s%s could not be coerced to %s and became NA (first at %s)",
                 static_cast<long long>(bad), bad == 1 ? "" : "s", label.quote, label.text, label.quote, type,
                 reference);
    }
  }
}

}  // namespace
