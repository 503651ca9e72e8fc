// One table of an OpenDocument spreadsheet parsed into the sheet's column
// stores as its markup streams: content.xml of the package as it
// inflates, or any other source of the document's chunks (a flat .fods
// file). Tables before the one asked for are passed over, by a jump to
// its offset where the sheet list gave one; one tag or one cell at most
// is held from one chunk to the next.
#ifndef QUON_ODS_PARSE_H
#define QUON_ODS_PARSE_H

#include <cstdint>

#include "columns/column_store.h"
#include "model/workbook.h"
#include "ods/markup.h"
#include "quon.h"
#include "runtime/pool.h"
#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"

namespace {

bool parse_ods_streamed(const chunk_source *source, column_list *list, const sheet_window *window,
                        const workbook_model *model, uint8_t *used, int64_t table, int64_t offset);

// The arguments and result of xlsx's parse_sheet (the part's stream_state),
// and which table: its place among the document's top-level tables, and
// the stream offset of its start tag that the sheet list found
// (sheet_entry.offset), or -1. What the document turned out to hold is left
// in list->form (a part_form): form_sheet_data for a table with rows,
// form_no_cells for one without (an empty sheet by design),
// form_no_sheet_data where the document has no such table, form_empty,
// and form_not_xml where it is no OpenDocument document. With `may_slice`
// and threads to use, the table is parsed in slices, or on one thread
// where they cannot be parsed apart.
int32_t parse_ods_sheet(xlsx_package *package, const char *part_name, part_stream *stream,
                                         int64_t table, int64_t offset, column_list *list, const sheet_window *window,
                                         uint8_t *used, memory_pool *pool, int workers, bool may_slice);

// The same from a table's start tag on, where a walk over the document
// stopped (the sheet list's, which stops at the table a read asks for):
// the stream goes on after the bytes it carries. False where the table
// must be read again from the document's first byte; the stores may then
// hold cells, which the caller clears.
bool parse_ods_table_from(part_stream *stream, const ods_table_start *from, column_list *list,
                          const sheet_window *window, const workbook_model *model, uint8_t *used, memory_pool *pool,
                          int workers);

}  // namespace

#endif
