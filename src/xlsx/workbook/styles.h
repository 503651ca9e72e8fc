// The date system and the cell styles whose number format shows a date.
#ifndef QUON_XLSX_WORKBOOK_STYLES_H
#define QUON_XLSX_WORKBOOK_STYLES_H

#include "xlsx/package/part_reader.h"
#include "quon.h"

namespace {

void read_date1904(xlsx_package *package);
void load_date_styles(xlsx_package *package, const part_buffer *styles);

}  // namespace

#endif
