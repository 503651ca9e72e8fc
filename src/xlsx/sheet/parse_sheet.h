// Turns one worksheet part, streamed, into the sheet's column stores: in
// slices on several threads, else chunk by chunk on one, else whole.
#ifndef QUON_XLSX_SHEET_PARSE_SHEET_H
#define QUON_XLSX_SHEET_PARSE_SHEET_H

#include <cstdint>

#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"
#include "quon.h"
#include "runtime/pool.h"
#include "runtime/threads.h"
#include "columns/column_store.h"

namespace {

int32_t parse_sheet(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                    const sheet_window *window, uint8_t *used, memory_pool *pool, int workers);

}  // namespace

#endif
