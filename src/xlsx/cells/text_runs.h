// The runs of a rich text (a shared string item or an inline string): each
// <r> element's text and the font its rPr element gives it, for the
// formatted characters of a cell. Phonetic readings (<rPh>) are no text of
// the cell and are left out.
#ifndef QUON_XLSX_CELLS_TEXT_RUNS_H
#define QUON_XLSX_CELLS_TEXT_RUNS_H

#include "quon.h"
#include "runtime/pool.h"
#include "xlsx/cells/cell_list.h"
#include "xlsx/markup/scan.h"

namespace {

// The shared string items that hold rich text, with their runs, as the
// load of the shared strings hands each item over (string_item_hook): in
// item order, so that an item's runs are found by a search.
struct rich_strings {
  block_list items;  // rich_item
  pool_cursor *memory;
};

bool has_text_runs(const char *start, const char *end, const tag_prefix *prefix);
void keep_rich_item(void *data, int32_t index, const char *start, const char *end, const tag_prefix *prefix);
const run_list *find_rich_item(const rich_strings *strings, int32_t item);
run_list read_text_runs(const char *start, const char *end, const tag_prefix *prefix, pool_cursor *memory);

}  // namespace

#endif
