// The colour scheme of the workbook's theme part, which cell formats name
// by number ("<color theme="4"/>").
#ifndef QUON_XLSX_WORKBOOK_THEME_H
#define QUON_XLSX_WORKBOOK_THEME_H

#include "quon.h"

namespace {

// Colours 0 to 11 as cell formats number them: lt1, dk1, lt2, dk2 (the
// first four swap light and dark pairs against the scheme's own order),
// accent1 to accent6, hlink, folHlink.
const int theme_color_count = 12;

void read_theme_colors(part_buffer theme, text_span *colors);
// Whether a value is six hexadecimal digits: an RGB colour without alpha.
bool is_hex_rgb(text_span value);

}  // namespace

#endif
