// The styles part of an .xlsb package (xl/styles.bin) read whole into the
// formats model, as xlsx's styles part is (xlsx/workbook/cell_formats.h):
// the number formats (BrtFmt), fonts (BrtFont), fills (BrtFill), borders
// (BrtBorder), the BrtXF records of the cell styles (BrtBeginCellStyleXFs)
// and of the cell formats (BrtBeginCellXFs), the styles' names (BrtStyle)
// and the workbook's own palette (BrtIndexedColor), colours resolved to
// their ARGB values through the palette and the theme part (XML, as
// xlsx's). styles.cpp reads the same part for the date formats alone.
#ifndef QUON_XLSB_CELL_FORMATS_H
#define QUON_XLSB_CELL_FORMATS_H

#include "model/formats.h"
#include "quon.h"

namespace {

// styles.bytes null: a package without a styles part, which has the
// formats of a new workbook, as an xlsx package without one does.
// theme.bytes null: no theme part.
void read_xlsb_cell_formats(part_buffer styles, part_buffer theme, formats_model *model);

}  // namespace

#endif
