// The merged areas of a worksheet part: its mergeCell elements, which
// follow the sheetData element. Whichever way the part is parsed, the
// parser that meets the end of sheetData reads them from there on.
#ifndef QUON_XLSX_SHEET_MERGED_CELLS_H
#define QUON_XLSX_SHEET_MERGED_CELLS_H

#include <cstdint>

#include "columns/store_writer.h"
#include "quon.h"

namespace {

bool merged_ref(store_writer *writer, const char *text, int32_t length);
void scan_merged_cells(store_writer *writer, const char *start, const char *end);
const char *scan_merged_chunk(store_writer *writer, const char *start, const char *end, int last);

}  // namespace

#endif
