// What a worksheet's relationships add to its cells: the comments of its
// comments part (legacy notes) and of its threaded comments part (the
// first entry of each thread, which a legacy note only copies with a
// banner), and the targets of its hyperlinks.
#ifndef QUON_XLSX_CELLS_CELL_NOTES_H
#define QUON_XLSX_CELLS_CELL_NOTES_H

#include "runtime/pool.h"
#include "xlsx/cells/cell_list.h"
#include "xlsx/package/part_reader.h"

namespace {

// Reads them into sheet (notes; links' targets). The parts are held in the
// arena, which the caller gives back after the sheet; what the cells keep
// is copied to memory. Parts that are missing or damaged add nothing.
void read_sheet_notes(xlsx_package *package, const char *sheet_part, sheet_cells *sheet, pool_cursor *memory);

}  // namespace

#endif
