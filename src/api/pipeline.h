// The read pipeline behind C_read_xlsx and C_read_xlsx_all.
#ifndef QUON_API_PIPELINE_H
#define QUON_API_PIPELINE_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "xlsx/package/part_reader.h"
#include "quon.h"

namespace {

// `several`: the caller reads a list of sheets, so errors name the sheet.
// `password` (UTF-8, or null) opens a password-protected xlsx.
SEXP read_sheets(const workbook_source *source, const char *password, SEXP sheet, SEXP col_names, int trim, SEXP col_types,
                 SEXP na, const sheet_window *window, int fill_merged, int several);

}  // namespace

#endif
