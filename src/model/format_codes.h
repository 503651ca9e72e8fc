// The numbers by which the binary formats (.xls and .xlsb, whose records
// number a format's values alike) give a cell format's values, as the
// names xlsx writes for them, and what else the two read alike: a colour's
// tint, and the colours of the theme a workbook has where it names none.
#ifndef QUON_MODEL_FORMAT_CODES_H
#define QUON_MODEL_FORMAT_CODES_H

#include <cstdint>

#include "model/formats.h"
#include "quon.h"

namespace {

// Each returns the text id of the value's name, or text_none for a value
// that has none (a code the formats do not define, or one that xlsx
// writes as no value: no underline, no pattern, no line).
int32_t underline_name(format_texts *texts, uint32_t code);
int32_t script_name(format_texts *texts, uint32_t code);
int32_t font_scheme_name(format_texts *texts, uint32_t code);
int32_t pattern_name(format_texts *texts, uint32_t code);
int32_t line_style_name(format_texts *texts, uint32_t code);
int32_t horizontal_name(format_texts *texts, uint32_t code);
int32_t vertical_name(format_texts *texts, uint32_t code);
int32_t builtin_style_name(format_texts *texts, uint32_t style, uint32_t level);

// The used-attribute bits of a binary cell format (number format, font,
// alignment, border, fill, protection, from bit 0) as format_part bits.
int32_t attribute_parts(uint32_t bits);

// A fill pattern's code that says the fill is a gradient (.xlsb).
const uint32_t gradient_pattern = 0x28;

// What an automatic colour is: a line's or a fill's is the system's window
// text colour, black by default, as xlsx's auto="1" (which Excel writes
// there); a font's is how Excel stores the colour of a font that states
// none (the same workbook saved as xlsx has no "<color>" there): none.
enum automatic_color { automatic_black, automatic_none };

// A pattern's colours as xlsx has them: the binary formats store a
// foreground and a background in every fill, the system's foreground
// (palette entry 64) and background (65) where none is chosen, and Excel
// writes neither of those to xlsx. Each such colour is cleared.
void clear_default_pattern_colors(format_fill *fill);

// A tint as the binary formats store it, a signed 16-bit fraction of
// 32767; NaN for none (0).
double tint_of(int16_t stored);

// A font's fields as both binary formats give them: the height in
// twentieths of a point, the flags (bit 1 italic, bit 3 struck through),
// the weight (700 bold), the script, the underline and the family (0
// none).
struct binary_font {
  uint32_t height, flags, weight, script, underline, family;
};
void set_font(format_texts *texts, const binary_font &fields, format_font *out);
// The flags of a font whose record is too short to give them.
void unknown_font(format_font *font);

// A binary cell format's alignment and protection bits, as the model has
// them: the horizontal alignment (3 bits), vertical (3), and so on.
struct binary_alignment {
  uint32_t horizontal, vertical, wrap, justify_last, shrink, reading_order, indent, rotation;
};
void set_alignment(format_texts *texts, const binary_alignment &bits, format_alignment *out);

// The alignment and protection of a record too short to give them, and
// a cell format's whole: NA, and not taken from its style.
void unknown_alignment(format_alignment *alignment, format_protection *protection);
void unknown_xf(xf_record *xf);

// Whether a record of `size` bytes is too short for the `fields` its kind
// has, counted as damage where it is.
bool too_short(formats_model *model, uint64_t size, uint64_t fields);

}  // namespace

#endif
