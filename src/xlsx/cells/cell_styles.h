// What the styles part tells a read of cells beyond the date formats: the
// name of each cell format's cell style (cellXfs' xfId, through
// cellStyles), and the indexed colours that rich text runs name.
#ifndef QUON_XLSX_CELLS_CELL_STYLES_H
#define QUON_XLSX_CELLS_CELL_STYLES_H

#include <cstdint>

#include "quon.h"
#include "xlsx/workbook/cell_formats.h"
#include "xlsx/workbook/theme.h"

namespace {

struct cell_style_table {
  text_span *style_names;  // per cellXfs entry: its cell style's name, decoded; ptr null: none
  int32_t count;           // entries
  char palette[palette_size][9];  // indexed colours' ARGB as 8 hex digits: the default palette, or indexedColors'
  char theme[theme_color_count][9];  // the theme's colours by the index cells give them, as ARGB; "" where none
};

void read_cell_styles(part_buffer styles, cell_style_table *out);
void read_cell_theme(part_buffer theme, cell_style_table *out);

}  // namespace

#endif
