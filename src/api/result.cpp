#include "api/result.h"

#include <cstdio>

#include "api/character_fill.h"
#include "api/host.h"
#include "xlsx/markup/scan.h"

namespace {

bool has_header_row(const sheet_extent *extent) { return extent->header && extent->top_row < extent->row_end; }

// The header cell of range column c, read like the same cell of a
// character column; NA where it holds nothing.
SEXP header_cell_name(const naming_context *context, int32_t c) {
  const column_store *store = range_store(context->columns, context->extent->left_col, c);
  return cell_string(store, context->extent->top_row, context->shared_string_cache, context->shared_string_count,
                     context->trim);
}

// Given names are taken as they are: one per column of the range, or one per
// column kept when col_types skips some. A header cell reads like the same
// cell of a character column. Anything else (no header, an empty or NA
// header cell) is an empty name, which the caller's name repair turns into
// whatever it makes of empty names.
void name_columns(const naming_context *context, const sheet_columns *columns) {
  const sheet_extent *extent = context->extent;
  const bool given = TYPEOF(context->col_names) == STRSXP;
  const bool per_kept_column = given && XLENGTH(context->col_names) != extent->column_count;
  const bool header = has_header_row(extent);
  for (int32_t o = 0; o < columns->count; o++) {
    const int32_t c = columns->source_index[o];
    SEXP name = NA_STRING;
    if (given) {
      name = STRING_ELT(context->col_names, per_kept_column ? o : c);
    } else if (header) {
      name = header_cell_name(context, c);
    }
    if (!given && name == NA_STRING) name = R_BlankString;
    SET_STRING_ELT(context->names, o, name);
  }
}

// The names every column of the range gets from name_columns when none is
// skipped, before the sheet's strings are made: the shared strings of the
// header are made into the cache here, and marked in `made`.
SEXP header_names(const naming_context *context, const workbook_model *model, uint8_t *made) {
  const sheet_extent *extent = context->extent;
  if (TYPEOF(context->col_names) == STRSXP) return context->col_names;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, extent->column_count));
  if (has_header_row(extent)) {
    for (int32_t c = 0; c < extent->column_count; c++) {
      const column_store *store = range_store(context->columns, extent->left_col, c);
      const row_block *block = block_of(store, extent->top_row);
      if (block != nullptr && block->kinds[extent->top_row - block->first_row] == kind_shared) {
        const double v = block_values(block)[extent->top_row - block->first_row];
        if (v >= 0 && v < context->shared_string_count && !made[static_cast<int32_t>(v)])
          make_shared_string(model, static_cast<int32_t>(v), made, context->shared_string_cache, context->trim);
      }
      const SEXP name = header_cell_name(context, c);
      SET_STRING_ELT(names, c, name == NA_STRING ? R_BlankString : name);
    }
  }
  UNPROTECT(1);
  return names;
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

// One column's warning: "N <what> in column <label> <happened> (first at
// <cell>)", each phrase in its singular or plural form by the count, after
// the sheet where a read of several names it.
struct cell_phrases {
  const char *what_one;       // "number"
  const char *what_many;      // "numbers"
  const char *happened_one;   // "without a date format was read as date"
  const char *happened_many;  // "without a date format were read as dates"
};

void warn_cells(const naming_context *context, const sheet_columns *columns, int32_t o, const column_label *label,
                int64_t count, int64_t first_row, const cell_phrases &phrases) {
  if (count <= 0) return;
  char reference[32];
  cell_reference(context, columns, o, first_row, reference, sizeof reference);
  const bool one = count == 1;
  r_warning("%s%lld %s in column %s%s%s %s (first at %s)", context->sheet_prefix, static_cast<long long>(count),
            one ? phrases.what_one : phrases.what_many, label->quote, label->text, label->quote,
            one ? phrases.happened_one : phrases.happened_many, reference);
}

// One warning per column and kind of coercion, naming the first cell: for
// numbers read as dates though the sheet does not show them as dates, for
// cells that could not be coerced to the requested type, and for dates and
// logical cells that a requested numeric or character column keeps only as
// numbers or texts.
void raise_coercion_warnings(const naming_context *context, const sheet_columns *columns) {
  for (int32_t o = 0; o < columns->count; o++) {
    const cell_tally &serials = columns->serial_dates[o];
    const cell_tally &logicals = columns->numbered_logicals[o];
    if (columns->dated_count[o] <= 0 && columns->bad_count[o] <= 0 && serials.count <= 0 && logicals.count <= 0)
      continue;
    column_label label;
    label_column(context->names, o, &label);
    warn_cells(context, columns, o, &label, columns->dated_count[o], columns->first_dated_row[o],
               {"number", "numbers", "without a date format was read as date",
                "without a date format were read as dates"});
    const int32_t code = columns->requested[o];
    const char *type = code == code_boolean ? "logical" : code == code_number ? "numeric" : "date";
    char coerced[64];
    std::snprintf(coerced, sizeof coerced, "could not be coerced to %s and became NA", type);
    warn_cells(context, columns, o, &label, columns->bad_count[o], columns->first_bad_row[o],
               {"cell", "cells", coerced, coerced});
    if (columns->vector_type[o] == vector_text)
      warn_cells(context, columns, o, &label, serials.count, serials.first_row,
                 {"date", "dates", "was read as the text of its serial number",
                  "were read as the texts of their serial numbers"});
    else
      warn_cells(context, columns, o, &label, serials.count, serials.first_row,
                 {"date", "dates", "was read as its serial number", "were read as their serial numbers"});
    warn_cells(context, columns, o, &label, logicals.count, logicals.first_row,
               {"logical cell", "logical cells", "was read as a number, TRUE as 1 and FALSE as 0",
                "were read as numbers, TRUE as 1 and FALSE as 0"});
  }
}

}  // namespace
