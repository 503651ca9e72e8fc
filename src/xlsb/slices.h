// An .xlsb worksheet part parsed in slices of whole rows on several
// threads, into stores that every thread shares.
#ifndef QUON_XLSB_SLICES_H
#define QUON_XLSB_SLICES_H

#include <cstdint>

#include "columns/column_store.h"
#include "model/workbook.h"
#include "quon.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/package/part_slices.h"

namespace {

// Returns a slice_outcome: slices_done, or slices_one_thread where the part
// must be parsed again on one thread.
int32_t parse_xlsb_in_slices(part_stream *stream, column_list *list, const sheet_window *window,
                             const workbook_model *model, uint8_t *used, int workers);

}  // namespace

#endif
