// What a workbook says about itself beyond its sheet list: its defined
// names (workbook part), each worksheet's used range as the file states it
// (the worksheet's dimension element) and its tables (table parts, found
// through each worksheet's relationships). Read only when asked for: a read
// of cells needs none of it.
#ifndef QUON_XLSX_WORKBOOK_DETAILS_H
#define QUON_XLSX_WORKBOOK_DETAILS_H

#include <cstdint>

#include "model/workbook.h"
#include "xlsx/package/part_reader.h"
#include "quon.h"

namespace {

// The most of a table part's markup a listing keeps: its table element up
// to the end of its column list, without white space and comments, which
// no writer makes longer than a few kilobytes. A part that holds more is
// left out of the tables (and counted: tables_too_large).
const uint64_t table_markup_limit = uint64_t{16} << 20;

// What a listing asks for beyond the sheet list.
enum detail_bits { detail_names = 1, detail_tables = 2, detail_dimensions = 4, detail_all = 7 };

// The workbook part's defined names, into model->names.
void read_defined_names(part_buffer workbook, workbook_model *model);

// A table part found through a worksheet's relationships, to be read.
struct pending_table {
  int64_t sheet;  // its sheet
  int64_t entry;  // its entry in the archive
};

// Doubles an array of `size`-byte items in scratch memory.
void *grow_items(void *items, int64_t count, int64_t *capacity, size_t size);
text_span sheet_dimension(xlsx_package *package, const char *part);
void read_tables(xlsx_package *package, const pending_table *tables, int64_t count, workbook_model *model);

// How a package format reads a worksheet part's stated range and its
// table parts: the binary workbook's parts are records, not markup, in a
// package of the same relationships.
struct detail_parsers {
  text_span (*dimension)(xlsx_package *package, const char *part);
  void (*tables)(xlsx_package *package, const pending_table *tables, int64_t count, workbook_model *model);
};
const detail_parsers xlsx_detail_parsers = {sheet_dimension, read_tables};

// Each sheet's dimension and tables, into the model (sheets' dimension,
// model->tables). Parts that are missing or damaged add nothing: a listing
// says what the file states, and a damaged sheet says so when it is read.
void read_sheet_details(xlsx_package *package, workbook_model *model, bool dimensions, bool tables,
                        const detail_parsers *parsers = &xlsx_detail_parsers);

}  // namespace

#endif
