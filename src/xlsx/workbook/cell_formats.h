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
// The theme part's twelve colours as text ids of their ARGB digits
// ("FF4F81BD"), by the numbers cell formats give them; text_none for one
// the part lacks, or for all where theme.bytes is null. .xlsb packages
// have the same part.
void read_theme_rgb(part_buffer theme, format_texts *texts, int32_t *rgb);


}  // namespace

#endif
