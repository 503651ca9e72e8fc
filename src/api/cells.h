// The read behind C_xlsx_cells: every cell of the requested worksheets,
// one record each, turned into the columns of a tibble with one row per
// cell (tidyxl's columns, and the cell's hyperlink).
#ifndef QUON_API_CELLS_H
#define QUON_API_CELLS_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "model/workbook.h"
#include "runtime/pool.h"
#include "xlsx/cells/cell_list.h"
#include "xlsx/cells/cell_styles.h"
#include "xlsx/cells/text_runs.h"
#include "xlsx/package/part_reader.h"

namespace {

// What the columns are made from: the sheets read, in request order, and
// what the workbook says of all of them.
struct cells_output {
  const workbook_model *model;      // sheet names, shared strings, date styles and system
  const sheet_cells *sheets;        // the sheets read
  int64_t sheet_count;
  const rich_strings *strings;      // the shared strings' runs
  const cell_style_table *styles;   // style names, palette, theme colours
  int include_blank;                // 0: cells with neither value nor formula are left out
};

SEXP make_cell_columns(const cells_output *out);

// `sheets`: NULL for every worksheet, names, or numbers from 1.
SEXP read_cells(const workbook_source *source, const char *password, SEXP sheets, int include_blank);

}  // namespace

#endif
