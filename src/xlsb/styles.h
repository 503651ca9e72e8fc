// The styles part of an .xlsb package (xl/styles.bin): the number formats
// (BrtFmt) and the cell formats (the BrtXF records of BrtBeginCellXFs),
// for the cells whose style shows a date, by the xlsx format's rule.
#ifndef QUON_XLSB_STYLES_H
#define QUON_XLSB_STYLES_H

#include "model/workbook.h"
#include "quon.h"

namespace {

// Fills model->date_styles, one flag per cell format (none where `part`
// has no bytes). Returns xlsb_part_read, or xlsb_part_damaged where a
// record runs past the part's end (the formats before it are kept).
int read_xlsb_date_styles(part_buffer part, workbook_model *model);

}  // namespace

#endif
