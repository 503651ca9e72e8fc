// A worksheet part read for its cells, streamed chunk by chunk: every cell
// element whole (its value, formula and inline string), the rows' heights
// and outline levels, the columns' widths and levels and the sheet's
// defaults, and the hyperlinks after the cells. At most one cell's markup
// is carried from one chunk to the next.
#ifndef QUON_XLSX_CELLS_SHEET_CELLS_H
#define QUON_XLSX_CELLS_SHEET_CELLS_H

#include <cstdint>

#include "model/workbook.h"
#include "runtime/pool.h"
#include "xlsx/cells/cell_list.h"
#include "xlsx/package/part_stream.h"

namespace {

// The most markup of one cell the parse holds: as the value reader's
// bound on a row, far above what any writer makes (a cell holds at most
// 32,767 characters), and it bounds what is carried whatever the part holds.
const uint64_t cell_markup_limit = uint64_t{64} << 20;

// Parses the part the source hands out into sheet (its cells, rows,
// columns, links, defaults, and the damage read past); memory is where
// its records go.
void parse_sheet_cells(const chunk_source *source, const workbook_model *model, sheet_cells *sheet,
                       pool_cursor *memory);

}  // namespace

#endif
