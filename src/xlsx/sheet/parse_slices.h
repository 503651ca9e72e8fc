// A worksheet part parsed in slices of whole rows on several threads, into
// stores that every thread shares.
#ifndef QUON_XLSX_SHEET_PARSE_SLICES_H
#define QUON_XLSX_SHEET_PARSE_SLICES_H

#include <cstdint>

#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_slices.h"
#include "xlsx/package/part_stream.h"
#include "quon.h"
#include "columns/column_store.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

int32_t parse_in_slices(part_stream *stream, column_list *list, const sheet_window *window, sheet_tags *tags,
                         const xlsx_package *package, uint8_t *used, int workers);

}  // namespace

#endif
