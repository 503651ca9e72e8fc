// The merged areas of a worksheet part: its mergeCell elements, which
// follow the sheetData element, read from a stream of the part's chunks.
#ifndef QUON_XLSX_SHEET_MERGED_CELLS_H
#define QUON_XLSX_SHEET_MERGED_CELLS_H

#include <cstdint>

#include "columns/column_store.h"
#include "quon.h"
#include "xlsx/package/part_stream.h"

namespace {

bool merged_ref(const char *text, int32_t length, column_list *list);
void read_merged_cells(const chunk_source *source, column_list *list);

}  // namespace

#endif
