// The cell formats of a legacy .xls workbook read from its globals into
// the formats model: the number formats (FORMAT), fonts (FONT), the XF
// records (cell formats and cell styles in one list, each cell format
// naming its style and the parts it takes from it), the styles' names
// (STYLE, and STYLEEXT where Excel 2007 and later add one), the
// workbook's palette (PALETTE) and the colours of Excel 2007 and later
// (XFEXT: theme colours, tints, gradients), whose theme is in a THEME
// record. A BIFF5 workbook (Excel 5 and 95) has the same records but the
// last three.
#ifndef QUON_XLS_CELL_FORMATS_H
#define QUON_XLS_CELL_FORMATS_H

#include <cstdint>

#include "model/formats.h"
#include "quon.h"
#include "xls/globals.h"

namespace {

// What the THEME record holds: nothing (no record, or one of a theme
// quon does not know), the default theme of Excel 2007 (which the record
// names by its version alone), or the theme as a package of its own (a
// ZIP archive whose theme part is theme/theme/theme1.xml).
enum xls_theme_kind { xls_no_theme = 0, xls_default_theme = 1, xls_theme_package = 2 };

struct xls_theme {
  int32_t kind;          // an xls_theme_kind
  part_buffer package;   // the package's bytes (arena), for xls_theme_package
};

// The theme package's part that holds the colours.
const char xls_theme_part[] = "theme/theme/theme1.xml";

// The globals' THEME record, and the CONTINUEFRT12 records after it that
// carry the rest of its package.
void find_xls_theme(part_buffer stream, xls_theme *out);

// The formats of the globals (from the stream's start to its first EOF).
// theme_colors: the colours of the workbook's own theme, by their
// numbers (six hexadecimal digits each, or none: a null ptr), for a
// theme of the kind xls_theme_package; `theme_kind` an xls_theme_kind.
void read_xls_cell_formats(part_buffer stream, xls_globals *globals, int32_t theme_kind,
                           const text_span *theme_colors, formats_model *model);

}  // namespace

#endif
