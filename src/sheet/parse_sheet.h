// Turns one worksheet part into the sheet's column stores.
#ifndef QUON_SHEET_PARSE_SHEET_H
#define QUON_SHEET_PARSE_SHEET_H

#include <cstdint>

#include "package/part_reader.h"
#include "quon.h"
#include "runtime/threads.h"
#include "sheet/column_store.h"

namespace {

void parse_sheet(part_buffer part, column_list *list, const sheet_window *window,
                 const xlsx_package *package, uint8_t *used, thread_list *threads);

}  // namespace

#endif
