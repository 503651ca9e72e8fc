// The colour scheme of the workbook's theme part, which cell formats name
// by number ("<color theme="4"/>").
#ifndef QUON_XLSX_WORKBOOK_THEME_H
#define QUON_XLSX_WORKBOOK_THEME_H

#include "model/formats.h"
#include "quon.h"

namespace {

// The colours in the order theme_color_count's comment gives.
void read_theme_colors(part_buffer theme, text_span *colors);
// Whether a value is six hexadecimal digits: an RGB colour without alpha.
bool is_hex_rgb(text_span value);

}  // namespace

#endif
