// Turns one .xlsb worksheet part, streamed, into the sheet's column
// stores: in slices on several threads where the part is large, else chunk
// by chunk on one, holding at most one record from one chunk to the next.
#ifndef QUON_XLSB_PARSE_H
#define QUON_XLSB_PARSE_H

#include <cstdint>

#include "columns/column_store.h"
#include "model/workbook.h"
#include "quon.h"
#include "runtime/pool.h"
#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"

namespace {

// The most one record may take, which bounds what a streamed parse holds
// at once whatever the part's bytes are: a cell's record is at most a few
// tens of kilobytes (a text of 32,767 characters); one larger stops the
// read (list->oversized_row), as an xlsx row's markup past its limit does.
const uint64_t xlsb_record_limit = uint64_t{64} << 20;

bool parse_xlsb_streamed(const chunk_source *source, column_list *list, const sheet_window *window,
                         const workbook_model *model, uint8_t *used);

// The same arguments and result as xlsx's parse_sheet: the part's
// stream_state. What the part turned out to be is left in list->form (a
// part_form: form_sheet_data, form_no_cells for a chartsheet or dialog
// sheet, form_no_sheet_data for a sheet's records without cells,
// form_empty, and form_not_xml where the part does not begin as a sheet's
// records do).
int32_t parse_xlsb_sheet(xlsx_package *package, const char *part_name, part_stream *stream,
                                          column_list *list, const sheet_window *window, uint8_t *used,
                                          memory_pool *pool, int workers);

}  // namespace

#endif
