// The steps the two package formats share (api/xlsx_format.cpp): xlsx and
// the binary workbook are the same ZIP package, with the same
// relationships, and differ in how their parts are written.
#ifndef QUON_API_PACKAGE_FORMAT_H
#define QUON_API_PACKAGE_FORMAT_H

#include <cstdint>

#include "api/reader.h"
#include "columns/column_store.h"
#include "runtime/pool.h"
#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"

namespace {

// A package format's state.
struct package_state {
  xlsx_package package;
  char (*part_paths)[part_path_size];  // worksheet part per request
};

// How a format says what a worksheet part that holds no cells by damage
// is: without the element or record the cells come in, or not the
// format's at all.
struct part_form_words {
  const char *no_cells;  // "has no sheetData element, so no cells"
  const char *foreign;   // "is not XML"
};

// A format's parse of one worksheet part, streamed (parse_sheet's form),
// with the sheet's entry, which finds an OpenDocument sheet in the one part
// that holds them all.
typedef int32_t (*part_parser)(xlsx_package *package, const char *part_name, part_stream *stream,
                               const sheet_entry *entry, column_list *list, const sheet_window *window, uint8_t *used,
                               memory_pool *pool, int workers);

xlsx_package *open_package_state(void *data, const workbook_open *open);
void check_workbook_part(const char *path, const xlsx_package *package, int workbook);
void open_relationships(xlsx_package *package, const workbook_open *open);
void prepare_package(void *data, const workbook_open *open, const sheet_requests *requests,
                     void (*load)(xlsx_package *package));
void read_package_sheet(void *data, const sheet_read *read, part_parser parser, const part_form_words *words);
void close_package_state(void *data);
void raise_part_form(const char *path, const char *part, const char *sheet, int32_t form, const part_form_words *words);
bool extract_theme_part(xlsx_package *package, char *theme_path, part_buffer *theme);

}  // namespace

#endif
