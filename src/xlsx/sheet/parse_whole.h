// The whole worksheet part in memory, parsed in one range: the way back for
// a part that a streamed parse cannot cut.
#ifndef QUON_XLSX_SHEET_PARSE_WHOLE_H
#define QUON_XLSX_SHEET_PARSE_WHOLE_H

#include <cstdint>

#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"
#include "quon.h"
#include "columns/column_store.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

void parse_whole_part(part_buffer part, column_list *list, const sheet_window *window, sheet_tags *tags,
                      const xlsx_package *package, uint8_t *used);
int32_t parse_whole_part_of(xlsx_package *package, const char *part_name, part_stream *stream,
                            column_list *list, const sheet_window *window, sheet_tags *tags, uint8_t *used);

}  // namespace

#endif
