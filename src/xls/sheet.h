// The cells of one sheet of a legacy .xls workbook stream: the records of
// the sheet's substream (from its BOF to its EOF) into the sheet's column
// stores, through a store_writer, as the xlsx parser fills them.
#ifndef QUON_XLS_SHEET_H
#define QUON_XLS_SHEET_H

#include <cstdint>

#include "columns/column_store.h"
#include "model/workbook.h"
#include "quon.h"
#include "xls/globals.h"

namespace {

// How reading a sheet's records ended, beyond the xls_outcome values.
enum xls_sheet_outcome {
  xls_sheet_misplaced = -5,  // no BOF record where the sheet list says the sheet starts
  xls_sheet_globals = -6,    // the BOF there is the workbook globals' own: no sheet's records
};

[[maybe_unused]] int read_xls_sheet(part_buffer stream, xls_globals *globals, const workbook_model *model,
                                    const sheet_entry *sheet, column_list *list, const sheet_window *window,
                                    uint8_t *used);

text_span xls_sheet_dimension(part_buffer stream, const xls_globals *globals, const sheet_entry *sheet);

}  // namespace

#endif
