// The read pipeline behind C_read_xlsx and C_read_xlsx_all.
#ifndef QUON_API_PIPELINE_H
#define QUON_API_PIPELINE_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "model/workbook.h"
#include "xlsx/package/part_reader.h"
#include "quon.h"

namespace {

// The read's flags, the ninth window integer: progress (which the entry
// point starts), and how the sheet's cells are taken.
enum read_flag {
  read_flag_progress = 1,
  read_flag_fill_merged = 2,  // every cell of a merged area takes its top-left cell's value
  read_flag_hidden_rows = 4,  // hidden rows are left out
  read_flag_hidden_cols = 8,  // hidden columns are left out
  read_flag_all = 15,
};

// Lists the workbook's sheets after a request that names none of them
// (`name` in the session's encoding, or null for a request by `number`).
[[noreturn]] void raise_sheet_not_found(const workbook_model *model, const char *path, const char *name, int64_t number);

// `several`: the caller reads a list of sheets, so errors name the sheet.
// `password` (UTF-8, or null) opens a password-protected xlsx. `flags`
// are read_flag bits.
SEXP read_sheets(const workbook_source *source, const char *password, SEXP sheet, SEXP col_names, int trim, SEXP col_types,
                 SEXP na, const sheet_window *window, int flags, int several);

}  // namespace

#endif
