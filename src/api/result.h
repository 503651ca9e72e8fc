// The last steps of each sheet: column names and coercion warnings; and
// the header's names before the columns are typed, for col_types by name.
#ifndef QUON_API_RESULT_H
#define QUON_API_RESULT_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "columns/typing.h"
#include "model/workbook.h"
#include "quon.h"
#include "columns/column_store.h"

namespace {

// What naming needs to know of the read.
struct naming_context {
  const column_list *columns;   // the sheet's stores (header cells)
  const sheet_extent *extent;   // the sheet's range
  const sheet_window *window;   // for cell references
  SEXP col_names;               // TRUE / FALSE / NA, or the names themselves
  SEXP names;                   // the names of the output columns, as they are made
  SEXP shared_string_cache;     // R strings of shared strings
  int32_t shared_string_count;  // elements of the cache
  int32_t trim;                 // 1: header texts are trimmed
  const char *sheet_prefix;     // what starts each warning: "" for one sheet, "sheet 'name': " in a read of several
};

void name_columns(const naming_context *context, const sheet_columns *columns);
SEXP header_names(const naming_context *context, const workbook_model *model, uint8_t *made);
void raise_coercion_warnings(const naming_context *context, const sheet_columns *columns);

}  // namespace

#endif
