// What the ways of parsing a worksheet part share: the parser set up for a
// range and its results added to the sheet, the sheetData element and the
// part's form, its row tags, and the sheet emptied for a parse that starts
// again.
#ifndef QUON_XLSX_SHEET_SHEET_PART_H
#define QUON_XLSX_SHEET_SHEET_PART_H

#include <cstdint>

#include "xlsx/markup/scan.h"
#include "xlsx/package/part_reader.h"
#include "quon.h"
#include "runtime/pool.h"
#include "columns/column_store.h"
#include "columns/hidden.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

void init_parser(sheet_parser *ps, const char *start, const char *end, const sheet_tags *tags, column_list *list,
                 const sheet_window *window, const xlsx_package *package, uint8_t *used);
void merge_parser(column_list *list, const sheet_parser *ps, uint8_t *used, int32_t used_count);
int32_t truncated_row(const sheet_parser *ps, bool closed);
const char *last_row_tag(const char *from, const char *end, const prefixed_tag *row);
bool span_is(text_span s, const char *text);
int32_t sheet_part_form(const char *start, const char *end, bool has_sheet_data);
const char *find_sheet_data(const char *p, const char *end, sheet_tags *tags, const char **open, const char **resume,
                            text_span *first_element, hidden_marks *marks);
void clear_sheet(column_list *list, memory_pool *pool, uint8_t *used, const xlsx_package *package,
                 hidden_marks *marks);

}  // namespace

#endif
