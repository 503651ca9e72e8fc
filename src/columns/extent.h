// A sheet's range of cells after the parse: which rows and columns of the
// stores the result holds, the header row included.
#ifndef QUON_COLUMNS_EXTENT_H
#define QUON_COLUMNS_EXTENT_H

#include "columns/column_store.h"
#include "quon.h"

namespace {

void compute_extent(column_list *list, const sheet_window *window, int header, sheet_extent *extent);

}  // namespace

#endif
