// The styles part read whole into the formats model: every cell format
// ("<cellXfs>") and cell style ("<cellStyleXfs>") with its number format,
// font, fill, border, alignment and protection, colours given by palette
// index or theme resolved to their ARGB values. (styles.cpp reads the same
// part for the date formats alone, as every read needs them.)
#ifndef QUON_XLSX_WORKBOOK_CELL_FORMATS_H
#define QUON_XLSX_WORKBOOK_CELL_FORMATS_H

#include "model/formats.h"
#include "quon.h"

namespace {

// styles.bytes null: a package without a styles part, which has the
// defaults a spreadsheet application gives it (one cell format and the
// "Normal" style, in 11-point Calibri). theme.bytes null: no theme part.
void read_cell_formats(part_buffer styles, part_buffer theme, formats_model *model);

// The colours of the default palette by index, as ARGB hex digits
// ("FFFF0000"), which a styles part's "<colors><indexedColors>" replaces
// from the first on; the rich text of cells names them too.
const int palette_size = 66;
extern const char *const default_palette[palette_size];

}  // namespace

#endif
