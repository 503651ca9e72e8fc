// The sheet list of an OpenDocument spreadsheet, and its named ranges and
// expressions where asked for, read into the workbook model from one pass
// over content.xml as it streams (or over a flat .fods file, whose
// document holds the same content): every top-level table:table in
// order, with its name, whether its automatic style hides it, and where
// its start tag lies in the stream, which the sheet parse jumps to.
#ifndef QUON_ODS_WORKBOOK_H
#define QUON_ODS_WORKBOOK_H

#include <cstdint>

#include "model/workbook.h"
#include "ods/markup.h"
#include "quon.h"
#include "xlsx/package/part_stream.h"

namespace {

// How reading the sheet list ended.
enum ods_workbook_outcome {
  ods_workbook_read = 1,          // the whole document was read
  ods_workbook_found = 2,         // the walk stopped at the start tag of the last sheet wished for
  ods_workbook_cut = -1,          // it ends before its root element does: sheets or names after the cut are missing
  ods_workbook_not_content = -2,  // its root is no office:document-content or office:document (or no markup at all)
  ods_workbook_oversized = -3,    // a tag longer than a streamed parse holds: the list stops there
  ods_workbook_stopped = -4,      // the stream stopped: the part is damaged (its state says how)
};

// The most markup the list's walk holds from one chunk to the next: one
// tag, far shorter than this in any document.
const uint64_t ods_tag_limit = uint64_t{64} << 20;

int read_ods_content(const chunk_source *source, workbook_model *model, bool names);
int read_ods_workbook(part_stream *stream, workbook_model *model, bool names, int workers);
int find_ods_sheets(part_stream *stream, workbook_model *model, const sheet_wishes *wanted, ods_table_start *found);

}  // namespace

#endif
