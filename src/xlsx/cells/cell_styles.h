// What the styles part tells a read of cells beyond the date formats: the
// name of each cell format's cell style (cellXfs' xfId, through
// cellStyles), and the indexed colours that rich text runs name.
#ifndef QUON_XLSX_CELLS_CELL_STYLES_H
#define QUON_XLSX_CELLS_CELL_STYLES_H

#include <cstdint>

#include "quon.h"

namespace {

// Indexed colours: the 64 of the default palette, which indexedColors
// replaces, and the system's foreground and background (64 and 65),
// which have no ARGB of their own.
const int32_t palette_size = 66;

// The theme's colour scheme has twelve colours.
const int32_t theme_color_count = 12;

struct cell_style_table {
  text_span *style_names;  // per cellXfs entry: its cell style's name, decoded; ptr null: none
  int32_t count;           // entries
  char palette[palette_size][9];  // ARGB as 8 hex digits; "" where the colour has none
  char theme[theme_color_count][9];  // the theme's colours by the index cells give them, as ARGB; "" where none
};

void read_cell_styles(part_buffer styles, cell_style_table *out);
void read_theme_colors(part_buffer theme, cell_style_table *out);

}  // namespace

#endif
