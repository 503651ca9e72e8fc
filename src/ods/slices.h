// One table of an OpenDocument spreadsheet parsed in slices on several
// threads (xlsx/package/part_slices.h runs them), from the table's start
// tag on: content.xml as it inflates is cut at row start tags, and every
// slice is parsed into the sheet's shared stores by ods/sheet.cpp's
// parser. A row element says nothing of where it lies (a repeat moves
// every row after it), so each slice first counts the rows it stands for,
// and its parse waits for the counts of the slices before it.
#ifndef QUON_ODS_SLICES_H
#define QUON_ODS_SLICES_H

#include <cstdint>

#include "columns/column_store.h"
#include "model/workbook.h"
#include "ods/sheet.h"
#include "quon.h"
#include "xlsx/package/part_stream.h"

namespace {

int32_t parse_ods_in_slices(part_stream *stream, const ods_table_start *from, column_list *list,
                            const sheet_window *window, const workbook_model *model, int workers);

}  // namespace

#endif
