// A table part of an .xlsb package (xl/tables/table1.bin): its BrtBeginList
// (the table's name, its range, its header and totals rows) and the names
// of its columns (BrtBeginListCol), into a table_entry as the xlsx
// format's table parts fill one.
#ifndef QUON_XLSB_TABLES_H
#define QUON_XLSB_TABLES_H

#include <cstdint>

#include "model/workbook.h"
#include "quon.h"
#include "xlsx/package/part_reader.h"
#include "xlsx/workbook/details.h"

namespace {

// Reads the part's table (of sheet `sheet`) into *out, its texts in the
// host's scratch memory. False where the part holds no usable table (no
// BrtBeginList, no name, no area of a sheet, or damage before its columns
// end).
bool read_xlsb_table(part_buffer part, int64_t sheet, table_entry *out);

// Reads the table parts found into model->tables (detail_parsers' tables).
void read_xlsb_tables(xlsx_package *package, const pending_table *tables, int64_t count, workbook_model *model);

}  // namespace

#endif
