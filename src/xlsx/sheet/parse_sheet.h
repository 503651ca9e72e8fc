// Turns one worksheet part, streamed, into the sheet's column stores.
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

// The most markup one row may take: far above anything a spreadsheet
// application writes (a cell holds at most 32,767 characters, and a row of
// 16,384 such cells is no sheet anyone keeps), it bounds what a streamed
// parse holds at once whatever the part's bytes are.
const uint64_t row_markup_limit = uint64_t{64} << 20;

int32_t parse_sheet(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                    const sheet_window *window, uint8_t *used, memory_pool *pool, int workers);

}  // namespace

#endif
