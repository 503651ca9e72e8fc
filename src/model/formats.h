// The cell formats of a workbook as every format describes them: number
// formats, fonts, fills, borders, alignment and protection, for each cell
// format (the index a cell refers to) and each cell style. A format module
// fills the model from its file (xlsx/workbook/cell_formats.cpp for xlsx,
// xlsb/cell_formats.cpp, xls/cell_formats.cpp), through what every format
// shares here: the palette, the built-in number formats and the
// resolution of what a format leaves to its style. The R side
// (api/cell_formats.cpp) turns it into lists of vectors, one element per
// format, and knows nothing of the file.
#ifndef QUON_MODEL_FORMATS_H
#define QUON_MODEL_FORMATS_H

#include <cstdint>

#include "quon.h"

namespace {

// Texts are kept once each (format_texts) and named by their place there;
// text_none is NA.
const int32_t text_none = -1;
// An integer field without a value (NA).
const int32_t number_none = INT32_MIN;
// A true-or-false field: 0, 1, or flag_na.
const int8_t flag_na = 2;

// The most fonts, fills, borders and formats of each kind the model holds:
// Excel keeps at most 65,490 cell formats, and a styles part that defines
// more is a hostile one (each "<xf/>" takes five bytes, so a part of 256
// MiB could define 50 million, and the result hundreds of vectors of that
// length).
const int32_t format_table_limit = 1 << 18;

// The distinct texts of the model, each stored once: a value used by many
// formats becomes one R string. The lookup is open addressing over a
// power-of-two table of slots.
struct format_texts {
  text_span *items;  // by text id
  int32_t count;
  int32_t capacity;
  int32_t *slots;    // text id + 1 per slot; 0: empty
  int32_t slot_count;
};

// The theme's colours, 0 to 11 as cell formats number them: lt1, dk1,
// lt2, dk2 (the first four swap light and dark pairs against the theme's
// own order), accent1 to accent6, hlink, folHlink.
const int theme_color_count = 12;

// A colour: the values the file gives, and the ARGB value they stand for.
struct format_color {
  int32_t rgb;      // text id of the ARGB hex digits ("FF4F81BD"): the file's own, or the palette's or theme's
  int32_t theme;    // the theme's colour 0..11 (background1, text1, ..., followed-hyperlink), or number_none
  int32_t indexed;  // the palette index as the file writes it (from 0), or number_none
  double tint;      // lightening (> 0) or darkening (< 0) of the colour; NaN: none
};

struct format_font {
  int8_t bold, italic, strike;
  int32_t underline;     // text id: "single", "double", ...
  int32_t vert_align;    // text id: "superscript", "subscript", "baseline"
  double size;           // points; NaN: not given
  format_color color;
  int32_t name;          // text id
  int32_t family;        // font family number, or number_none
  int32_t scheme;        // text id: "major", "minor", "none"
};

// A gradient's first two stops.
struct gradient_stop {
  double position;  // 0 to 1; NaN: no stop
  format_color color;
};

struct format_fill {
  format_color pattern_fg, pattern_bg;
  int32_t pattern_type;   // text id; text_none for no pattern
  int32_t gradient_type;  // text id: "linear", "path"
  int32_t degree;         // the linear gradient's angle, or number_none
  double left, right, top, bottom;  // the path gradient's box; NaN: not given
  gradient_stop stops[2];
};

// One edge of a border.
struct border_edge {
  int32_t style;  // text id: "thin", "medium", ...
  format_color color;
};

// The edges of a border, in the order the R side lists them.
enum border_side {
  side_left, side_right, side_start, side_end, side_top, side_bottom, side_diagonal, side_vertical,
  side_horizontal, side_count
};

struct format_border {
  int8_t diagonal_down, diagonal_up, outline;
  border_edge edges[side_count];
};

struct format_alignment {
  int32_t horizontal;     // text id
  int32_t vertical;       // text id
  int8_t wrap_text;
  int32_t reading_order;  // 0 context, 1 left-to-right, 2 right-to-left, or number_none
  int32_t indent;         // or number_none
  int8_t justify_last_line;
  int8_t shrink_to_fit;
  int32_t text_rotation;  // degrees (0 to 180, 255 for vertical text), or number_none
};

struct format_protection {
  int8_t locked, hidden;
};

// A cell format or a cell style with everything resolved: the parts it
// takes from its style are in place, and a font, fill or border the file
// does not define is -1 (all its values NA).
struct cell_format {
  int32_t number_format;  // text id of the format code
  int32_t font;           // index into the fonts, or -1
  int32_t fill;           // index into the fills, or -1
  int32_t border;         // index into the borders, or -1
  format_alignment alignment;
  format_protection protection;
};

// What the part a format module read the formats from was, where it was
// not whole.
enum format_damage {
  damage_none = 0,
  damage_cut = 1,      // it ends inside an element: what comes before is read
  damage_no_root = 2,  // it holds no root element of the kind: the defaults stand in for it
};

// A growable table of records in arena memory.
struct format_table {
  void *items;
  int32_t count;
  int32_t capacity;
};

struct formats_model {
  format_texts texts;
  format_table fonts;      // format_font
  format_table fills;      // format_fill
  format_table borders;    // format_border
  format_table local;      // cell_format: the cell formats, as cells refer to them (from 0)
  format_table styles;     // cell_format: the cell styles
  int32_t *style_names;    // a text id (or text_none) per style
  // Damage the format module found, for the R side to warn about.
  int64_t missing_references;  // formats that refer to a font, fill, border or style the file does not define
  int64_t left_out;            // definitions beyond format_table_limit, not read
  int64_t short_records;       // records of a binary part too short for their fields: what they lack is NA
  int32_t damage;              // a format_damage
};

void init_formats_model(formats_model *model);
int32_t intern_text(format_texts *texts, const char *bytes, int32_t length);
int32_t intern_literal(format_texts *texts, const char *literal);
void *add_format_record(format_table *table, uint64_t record_size);
void clear_color(format_color *color);

// The palette that colours given by index name: 0 to 63 a workbook may
// change (0 to 7 repeat the eight constant colours that 8 to 15 start
// with), 64 is the system's foreground (window text) and 65 its
// background, shown as a system shows them by default.
const int palette_size = 66;
// Its colours as ARGB hex digits ("FFFF0000"), which a styles part's
// "<colors><indexedColors>" replaces from the first on; the rich text of
// cells names them too.
extern const char *const default_palette[palette_size];

// The parts of a format that a cell format or cell style applies itself,
// as bits; the parts it does not apply come from its cell style (or, for a
// style, from the first style).
enum format_part {
  part_number_format = 1, part_font = 2, part_fill = 4, part_border = 8, part_alignment = 16, part_protection = 32,
  every_part = 63
};

// One cell format or cell style as its file writes it: its number format's
// id, the places of its font, fill and border in the model's lists, its
// style, which parts it applies itself, and its own alignment and
// protection.
struct xf_record {
  int32_t number_format;  // the format's id; number_none where none is given
  int32_t font, fill, border;
  int32_t style;          // a cell format's style, by its place among the styles
  int32_t applied;        // format_part bits
  int32_t unknown;        // format_part bits of the parts its record is too short to give: NA, not missing
  format_alignment alignment;
  format_protection protection;
};

struct number_format_def {
  int32_t id;
  int32_t order;  // place in the file: the last definition of an id wins
  int32_t code;   // text id
};

struct style_name_def {
  int32_t xf;    // the style, by its place among the styles
  int32_t name;  // text id
};

// The lists a file may leave out, as bits: a file without one has what a
// new workbook has in its place.
enum format_list { list_fonts = 1, list_fills = 2, list_borders = 4, list_style_xfs = 8, list_cell_xfs = 16 };

// What a format module gathers from its file before the model's cell
// formats and styles are built from it (build_cell_formats), when the
// palette, which a file may state after the formats that use it, is known.
struct format_build {
  format_table number_formats;    // number_format_def
  format_table cell_xfs;          // xf_record
  format_table style_xfs;         // xf_record
  format_table style_names;       // style_name_def
  int32_t palette[palette_size];  // text ids of its colours: the default palette unless the file states its own
  uint32_t lists;                 // format_list bits: the lists the file gives
  // True where a cell format takes a part it does not apply from its style
  // only where the style applies that part itself, and else keeps its own
  // (the binary formats, whose every cell format holds each part whole).
  bool own_parts_unless_styled;
  int32_t general, bottom, black;  // text ids of frequent values
};

void init_format_build(formats_model *model, format_build *build);
void *new_format_item(formats_model *model, format_table *table, uint64_t size);
format_font *new_format_font(formats_model *model);
format_fill *new_format_fill(formats_model *model);
format_border *new_format_border(formats_model *model);
void plain_alignment(const format_build *build, format_alignment *alignment);
int32_t number_format_code(format_texts *texts, text_span code);
void add_number_format(formats_model *model, format_build *build, int32_t id, int32_t code);
void add_style_name(formats_model *model, format_build *build, int32_t xf, int32_t name);
int32_t whole_degrees(double degree);
int32_t argb_text(format_texts *texts, uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue);
int32_t opaque_rgb(format_texts *texts, text_span digits);
void add_default_formats(formats_model *model, format_build *build, int32_t font_color_rgb);
void resolve_palette(formats_model *model, const format_build *build);
void build_cell_formats(formats_model *model, format_build *build);

}  // namespace

#endif
