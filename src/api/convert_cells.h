// Cell-by-cell conversion on R's thread: list columns, and requested
// logical, numeric and date columns that hold text cells.
#ifndef QUON_API_CONVERT_CELLS_H
#define QUON_API_CONVERT_CELLS_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "columns/typing.h"
#include "model/workbook.h"
#include "quon.h"

namespace {

// What the calling-thread conversion reads besides the typed columns.
struct cell_conversion {
  const workbook_model *model;  // shared strings, NA texts, date system
  const column_list *columns;   // the sheet's stores
  const sheet_extent *extent;   // the sheet's range
  SEXP output;                  // the sheet's list of column vectors
  SEXP shared_string_cache;     // R strings of the shared strings
  int32_t trim;                 // 1: trim white space of list-column strings
  SEXP date_class;              // c("POSIXct", "POSIXt")
  SEXP time_zone;               // "UTC"
};

void convert_main_thread_columns(const cell_conversion *conversion, sheet_columns *columns);

}  // namespace

#endif
