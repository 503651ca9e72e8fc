// A worksheet part parsed chunk by chunk on one thread as its stream
// delivers it, holding no more than a row's markup from one chunk to the
// next; carefully, where markup inside a row hides where a chunk may be cut.
#ifndef QUON_XLSX_SHEET_PARSE_STREAMED_H
#define QUON_XLSX_SHEET_PARSE_STREAMED_H

#include <cstdint>

#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"
#include "quon.h"
#include "columns/column_store.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

int parse_streamed(const chunk_source *source, column_list *list, const sheet_window *window, sheet_tags *tags,
                   const xlsx_package *package, uint8_t *used, int careful);

}  // namespace

#endif
