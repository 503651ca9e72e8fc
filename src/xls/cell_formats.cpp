#include "xls/cell_formats.h"

#include <cmath>
#include <cstring>

#include "columns/cell_text.h"
#include "model/format_codes.h"
#include "model/formats.h"
#include "runtime/arena.h"

namespace {

// The theme a THEME record names by its version alone: Excel 2007's
// default ("Office"), which it writes as version 124226 with no package.
const uint32_t default_theme_version = 124226;

// Its colours in the order cell formats number them (lt1, dk1, lt2, dk2,
// the six accents, hlink, folHlink).
const char *const default_theme_rgb[theme_color_count] = {"FFFFFFFF", "FF000000", "FFEEECE1", "FF1F497D",
                                                          "FF4F81BD", "FFC0504D", "FF9BBB59", "FF8064A2",
                                                          "FF4BACC6", "FFF79646", "FF0000FF", "FF800080"};

// The record header of the records Excel 2007 added (FrtHeader: rt,
// grbitFrt, 8 bytes reserved), before their data.
const uint16_t future_header = 12;

void find_xls_theme(part_buffer stream, xls_theme *out) {
  out->kind = xls_no_theme;
  out->package = part_buffer{nullptr, 0};
  int64_t position = 0;
  xls_record record;
  for (bool first = true; next_xls_record(stream, &position, &record) == 1; first = false) {
    if (record.type == record_eof && !first) return;
    if (record.type != record_theme || record.length < future_header + 4) continue;
    // THEME: dwThemeVersion (4), then the package, which goes on in the
    // CONTINUEFRT12 records that follow it (each after its FrtHeader).
    const uint32_t version = read_le32(record.data + future_header);
    int64_t size = record.length - future_header - 4;
    int64_t at = position;
    for (xls_record next; next_xls_record(stream, &at, &next) == 1 && next.type == record_continuefrt12;)
      if (next.length > future_header) size += next.length - future_header;
    if (size == 0) {
      out->kind = version == default_theme_version ? xls_default_theme : xls_no_theme;
      return;
    }
    char *bytes = static_cast<char *>(arena_alloc(static_cast<uint64_t>(size)));
    int64_t filled = record.length - future_header - 4;
    std::memcpy(bytes, record.data + future_header + 4, static_cast<size_t>(filled));
    for (xls_record next; next_xls_record(stream, &position, &next) == 1 && next.type == record_continuefrt12;) {
      if (next.length <= future_header) continue;
      std::memcpy(bytes + filled, next.data + future_header, static_cast<size_t>(next.length - future_header));
      filled += next.length - future_header;
    }
    out->kind = xls_theme_package;
    out->package = part_buffer{bytes, size};
    return;
  }
}

// One XF record as read: the model's cell format (its font by its place
// among the FONT records, its own fill and border, which BIFF keeps in
// the XF), and where it stands in the one list of cell formats and
// styles.
struct xls_xf {
  xf_record xf;
  int32_t parent;  // ixfParent: the style of a cell format, by its place in the list
  int8_t style;    // 1 for a cell style
};

struct xls_style_name {
  int32_t xf;    // the style's XF, by its place in the list
  int32_t name;  // text id
};

struct xls_formats_walk {
  formats_model *model;
  format_texts *texts;
  xls_globals *globals;
  format_build build;
  int32_t theme_rgb[theme_color_count];
  format_table xfs;          // xls_xf
  format_table names;        // xls_style_name
  format_table extensions;   // xls_record: the XFEXT records, applied once every XF is read
  bool fonts_given;
};

// A string of a record at `at`: its character count (count_bytes of it),
// then in BIFF8 a flags byte (bit 0: two bytes a character; bit 3: a
// count of rich-text runs follows, bit 2 a size of phonetic data, 2 and 4
// bytes) and the characters, in BIFF5 the bytes in the workbook's code
// page. text_none where the record ends first.
int32_t xls_record_text(xls_formats_walk *s, const xls_record &record, uint32_t at, int count_bytes) {
  const uint8_t *d = record.data;
  const uint32_t length = record.length;
  if (at + count_bytes > length) return text_none;
  const uint32_t count = count_bytes == 2 ? read_le16(d + at) : d[at];
  at += count_bytes;
  int wide = 0;
  if (s->globals->version == biff8) {
    if (at >= length) return text_none;
    const uint8_t flags = d[at++];
    wide = flags & 1;
    at += (flags & 8 ? 2 : 0) + (flags & 4 ? 4 : 0);
  }
  if (static_cast<uint64_t>(at) + static_cast<uint64_t>(count) * (wide ? 2 : 1) > length) return text_none;
  const text_span text = xls_text(d + at, static_cast<int32_t>(count), wide,
                                  s->globals->version == biff8 ? nullptr : s->globals);
  return intern_text(s->texts, text.ptr, text.len);
}

// A colour index of a BIFF record (icv): the palette's entries, 64 and 65
// the system's foreground and background, 0x7FFF a font's automatic
// colour (none: automatic_color).
void index_color(uint32_t icv, format_color *color) {
  clear_color(color);
  if (icv != 0x7FFF) color->indexed = static_cast<int32_t>(icv);
}

// FONT: dyHeight (2: twentieths of a point), grbit (2: bit 1 italic, bit
// 3 struck through), icv (2), bls (2: the weight, 700 bold), sss (2: the
// script), uls (1: the underline), bFamily (1: 0 none), bCharSet (1), a
// byte unused, then the name: a count byte, and in BIFF8 a flags byte.
const uint16_t font_record_fields = 15;

void read_font(xls_formats_walk *s, const xls_record &record) {
  s->fonts_given = true;
  format_font *font = new_format_font(s->model);
  if (font == nullptr) return;
  const uint8_t *d = record.data;
  if (too_short(s->model, record.length, font_record_fields)) {
    unknown_font(font);
    return;
  }
  set_font(s->texts, binary_font{read_le16(d), read_le16(d + 2), read_le16(d + 6), read_le16(d + 8), d[10], d[11]},
           font);
  index_color(read_le16(d + 4), &font->color);
  font->name = xls_record_text(s, record, 14, 1);
  if (font->name == text_none) s->model->short_records++;
}

// The font an XF names (ifnt): the FONT records counted from 0, but for
// 4, which no font has (BIFF4 left it out, and its numbering stayed).
int32_t font_place(uint32_t ifnt) { return ifnt < 4 ? static_cast<int32_t>(ifnt) : ifnt == 4 ? -1 : static_cast<int32_t>(ifnt) - 1; }

// The lines and colours of an XF's border and fill, as BIFF5 and BIFF8
// both give them.
struct xls_lines {
  uint32_t left, right, top, bottom, diagonal;  // line styles
  uint32_t left_icv, right_icv, top_icv, bottom_icv, diagonal_icv;
  uint32_t diagonals;  // bit 0 down, bit 1 up
  uint32_t pattern, fore_icv, back_icv;
};

void set_lines(xls_formats_walk *s, const xls_lines &lines, format_border *border, format_fill *fill) {
  if (border != nullptr) {
    const uint32_t styles[] = {lines.left, lines.right, lines.top, lines.bottom, lines.diagonal};
    const uint32_t colors[] = {lines.left_icv, lines.right_icv, lines.top_icv, lines.bottom_icv, lines.diagonal_icv};
    const border_side sides[] = {side_left, side_right, side_top, side_bottom, side_diagonal};
    for (int k = 0; k < 5; k++) {
      border_edge *edge = &border->edges[sides[k]];
      edge->style = line_style_name(s->texts, styles[k]);
      if (edge->style != text_none) index_color(colors[k], &edge->color);
    }
    border->diagonal_down = static_cast<int8_t>(lines.diagonals & 1);
    border->diagonal_up = static_cast<int8_t>((lines.diagonals >> 1) & 1);
  }
  if (fill != nullptr) {
    fill->pattern_type = pattern_name(s->texts, lines.pattern);
    if (lines.pattern == 0) return;
    index_color(lines.fore_icv, &fill->pattern_fg);
    index_color(lines.back_icv, &fill->pattern_bg);
    clear_default_pattern_colors(fill);
  }
}

// XF: ifnt (2), ifmt (2), then 16 bits: fLocked, fHidden, fStyle,
// f123Prefix and ixfParent (12 bits; 0xFFF in a style). Then in BIFF8 (20
// bytes in all): alc (3 bits), fWrap, alcV (3), fJustLast; trot (1);
// cIndent (4 bits), fShrinkToFit, a bit reserved, iReadOrder (2); 2 bits
// reserved and the used attributes (6 bits: number format, font,
// alignment, border, fill, protection); then 32 bits of the left, right,
// top and bottom lines' styles (4 bits each), the left and right colours
// (7 each) and the diagonals (2); 32 bits of the top, bottom and diagonal
// colours (7 each), the diagonal's style (4), fHasXFExt and the pattern
// (6); the pattern's colours (7 bits each). In BIFF5 (16 bytes): the
// alignment byte, then the orientation (2 bits) and the used attributes
// (6); 32 bits of the pattern's colours (7 each), a bit, a bit, the
// pattern (6), the bottom line's style (3) and colour (7); 32 bits of the
// top, left and right lines' styles (3 each) and colours (7 each).
// A used attribute's bit set in a cell format says it applies that part
// itself; in a style, that the style leaves it out.
void read_xf(xls_formats_walk *s, const xls_record &record) {
  xls_xf *item = static_cast<xls_xf *>(new_format_item(s->model, &s->xfs, sizeof(xls_xf)));
  if (item == nullptr) return;
  xf_record *xf = &item->xf;
  format_fill *fill = new_format_fill(s->model);
  format_border *border = new_format_border(s->model);
  xf->fill = fill != nullptr ? s->model->fills.count - 1 : -1;
  xf->border = border != nullptr ? s->model->borders.count - 1 : -1;
  const bool eight = s->globals->version == biff8;
  const uint8_t *d = record.data;
  if (too_short(s->model, record.length, eight ? 20 : 16)) {
    unknown_xf(xf);
    item->parent = -1;
    return;
  }
  xf->font = font_place(read_le16(d));
  xf->number_format = read_le16(d + 2);
  const uint32_t flags = read_le16(d + 4);
  xf->protection = format_protection{static_cast<int8_t>(flags & 1), static_cast<int8_t>((flags >> 1) & 1)};
  item->style = static_cast<int8_t>((flags >> 2) & 1);
  item->parent = static_cast<int32_t>(flags >> 4);
  binary_alignment alignment = {d[6] & 7u, (d[6] >> 4) & 7u, (d[6] >> 3) & 1u, (d[6] >> 7) & 1u, 0, 0, 0, 0};
  uint32_t attributes;
  xls_lines lines;
  if (eight) {
    alignment.rotation = d[7];
    alignment.indent = d[8] & 15u;
    alignment.shrink = (d[8] >> 4) & 1u;
    alignment.reading_order = d[8] >> 6;
    attributes = d[9] >> 2;
    const uint32_t edges = read_le32(d + 10), more = read_le32(d + 14), fills = read_le16(d + 18);
    lines = xls_lines{edges & 15, (edges >> 4) & 15, (edges >> 8) & 15, (edges >> 12) & 15, (more >> 21) & 15,
                      (edges >> 16) & 127, (edges >> 23) & 127, more & 127, (more >> 7) & 127, (more >> 14) & 127,
                      edges >> 30, more >> 26, fills & 127, (fills >> 7) & 127};
  } else {
    // Not rotated, letters stacked, 90 degrees up, 90 degrees down.
    static const uint32_t rotations[] = {0, 255, 90, 180};
    alignment.rotation = rotations[d[7] & 3];
    attributes = d[7] >> 2;
    const uint32_t area = read_le32(d + 8), edges = read_le32(d + 12);
    lines = xls_lines{(edges >> 3) & 7, (edges >> 6) & 7, edges & 7, (area >> 22) & 7, 0,
                      (edges >> 16) & 127, (edges >> 23) & 127, (edges >> 9) & 127, area >> 25, 0,
                      0, (area >> 16) & 63, area & 127, (area >> 7) & 127};
  }
  set_alignment(s->texts, alignment, &xf->alignment);
  set_lines(s, lines, border, fill);
  const int32_t parts = attribute_parts(attributes);
  xf->applied = item->style ? every_part & ~parts : parts;
}

// STYLE: ixfe (16 bits: the style's XF in 12, bit 15 built in); a built-in
// style's number and outline level (1 byte each), another's name (BIFF8:
// a 2-byte count and a flags byte; BIFF5: a count byte).
void read_style(xls_formats_walk *s, const xls_record &record) {
  const uint8_t *d = record.data;
  const bool builtin = record.length >= 2 && (d[1] & 0x80);
  if (too_short(s->model, record.length, builtin ? 4 : 2)) return;
  const int32_t name = builtin ? builtin_style_name(s->texts, d[2], d[3])
                               : xls_record_text(s, record, 2, s->globals->version == biff8 ? 2 : 1);
  if (name == text_none && !builtin) s->model->short_records++;
  xls_style_name *entry = static_cast<xls_style_name *>(new_format_item(s->model, &s->names, sizeof(xls_style_name)));
  if (entry != nullptr) *entry = xls_style_name{static_cast<int32_t>(read_le16(d) & 0xFFF), name};
}

// STYLEEXT, which Excel 2007 and later write after a STYLE: its FrtHeader,
// flags (1), iCategory (1), the built-in number and level (1 each), then
// the style's name (a 2-byte count of UTF-16 units), which names the
// style of the STYLE before it.
void read_style_extension(xls_formats_walk *s, const xls_record &record) {
  if (s->names.count == 0) return;
  const uint8_t *d = record.data;
  const uint32_t at = future_header + 6;
  if (too_short(s->model, record.length, at)) return;
  const uint32_t count = read_le16(d + future_header + 4);
  if (count == 0) return;
  if (at + 2 * static_cast<uint64_t>(count) > record.length) {
    s->model->short_records++;
    return;
  }
  const text_span text = xls_text(d + at, static_cast<int32_t>(count), 1, nullptr);
  static_cast<xls_style_name *>(s->names.items)[s->names.count - 1].name = intern_text(s->texts, text.ptr, text.len);
}

// PALETTE: a count (2), then as many colours (red, green, blue and a byte
// unused), which replace the palette's entries from 8 on; 0 to 7 stay.
void read_palette(xls_formats_walk *s, const xls_record &record) {
  if (too_short(s->model, record.length, 2)) return;
  const uint32_t count = read_le16(record.data);
  for (uint32_t k = 0; k < count && k < 56 && 2 + 4 * (k + 1) <= record.length; k++) {
    const uint8_t *c = record.data + 2 + 4 * k;
    s->build.palette[8 + k] = argb_text(s->texts, 0xFF, c[0], c[1], c[2]);
  }
}

// An XFEXT colour: xclrType (0 automatic, 1 a palette index, 2 ARGB as
// red, green, blue and alpha bytes, 3 a theme colour, 4 not set) and its
// 4-byte value, with its tint. False for a colour not set, which leaves
// the record's own.
bool extension_color(const xls_formats_walk *s, uint32_t type, const uint8_t *value, double tint,
                     format_color *color, int automatic = automatic_black) {
  if (type > 3) return false;
  clear_color(color);
  if (type == 0 && automatic == automatic_black) color->rgb = s->build.black;
  const uint32_t index = read_le32(value);
  if (type == 1) color->indexed = index <= 0xFFFF ? static_cast<int32_t>(index) : number_none;
  if (type == 2) color->rgb = argb_text(s->texts, value[3], value[0], value[1], value[2]);
  if (type == 3 && index < theme_color_count) {
    color->theme = static_cast<int32_t>(index);
    color->rgb = s->theme_rgb[index];
  }
  if (type != 0) color->tint = tint;
  return true;
}

// A FullColorExt (16 bytes): xclrType (2), nTintShade (2), xclrValue (4),
// 8 bytes unused.
bool full_color(const xls_formats_walk *s, const uint8_t *p, uint32_t size, format_color *color,
                int automatic = automatic_black) {
  return size >= 16 &&
         extension_color(s, read_le16(p), p + 4, tint_of(static_cast<int16_t>(read_le16(p + 2))), color, automatic);
}

// An XFExtGradient: the gradient (type (4: 0 linear, 1 path), the angle,
// then the box's left, right, top and bottom, 8 bytes each), a count of
// stops (4), each 22 bytes: xclrType (2), xclrValue (4), the position and
// the tint (8 each). The fill becomes the gradient, as xlsx writes it.
void read_gradient(xls_formats_walk *s, const uint8_t *p, uint32_t size, format_fill *fill) {
  if (too_short(s->model, size, 48)) return;
  clear_color(&fill->pattern_fg);
  clear_color(&fill->pattern_bg);
  fill->pattern_type = text_none;
  if (read_le32(p) == 0) {
    fill->degree = whole_degrees(read_le_double(p + 4));
  } else {
    fill->gradient_type = intern_literal(s->texts, "path");
    fill->left = read_le_double(p + 12);
    fill->right = read_le_double(p + 20);
    fill->top = read_le_double(p + 28);
    fill->bottom = read_le_double(p + 36);
  }
  const uint32_t stops = read_le32(p + 44);
  for (uint32_t k = 0; k < 2 && k < stops && 48 + 22 * (k + 1) <= size; k++) {
    const uint8_t *stop = p + 48 + 22 * k;
    const double tint = read_le_double(stop + 14);
    extension_color(s, read_le16(stop), stop + 2, tint == 0 ? NAN : tint, &fill->stops[k].color);
    fill->stops[k].position = read_le_double(stop + 6);
  }
}

// The XF's own font, copied where its XFEXT changes the font's colour or
// scheme: the FONT record stays as other XFs have it.
format_font *own_font(xls_formats_walk *s, xf_record *xf, bool *copied) {
  if (*copied) return static_cast<format_font *>(s->model->fonts.items) + xf->font;
  if (xf->font < 0 || xf->font >= s->model->fonts.count) return nullptr;
  const format_font original = static_cast<format_font *>(s->model->fonts.items)[xf->font];
  format_font *font = new_format_font(s->model);
  if (font == nullptr) return nullptr;
  *font = original;
  xf->font = s->model->fonts.count - 1;
  *copied = true;
  return font;
}

// XFEXT: its FrtHeader, 2 bytes reserved, ixfe (2: the XF it extends), 2
// reserved, a count of properties (2), then each: its type (2), its size
// (2, these 4 bytes included) and its data. Types 4 and 5 are the
// pattern's colours, 6 a gradient, 7 to 11 the top, bottom, left, right
// and diagonal lines' colours, 13 the font's colour, 14 its scheme, 15
// the indent (beyond BIFF8's 4 bits).
void apply_extension(xls_formats_walk *s, const xls_record &record) {
  const uint8_t *d = record.data;
  if (too_short(s->model, record.length, future_header + 8)) return;
  const uint32_t index = read_le16(d + future_header + 2);
  if (index >= static_cast<uint32_t>(s->xfs.count)) return;
  xf_record *xf = &static_cast<xls_xf *>(s->xfs.items)[index].xf;
  format_fill *fill = xf->fill >= 0 ? static_cast<format_fill *>(s->model->fills.items) + xf->fill : nullptr;
  format_border *border = xf->border >= 0 ? static_cast<format_border *>(s->model->borders.items) + xf->border : nullptr;
  bool copied = false;
  const uint32_t count = read_le16(d + future_header + 6);
  const uint8_t *p = d + future_header + 8;
  const uint8_t *end = d + record.length;
  for (uint32_t k = 0; k < count; k++) {
    if (end - p < 4 || read_le16(p + 2) < 4 || read_le16(p + 2) > end - p) {
      s->model->short_records++;
      return;
    }
    const uint32_t type = read_le16(p);
    const uint32_t size = read_le16(p + 2) - 4u;
    const uint8_t *data = p + 4;
    p += size + 4;
    static const border_side sides[] = {side_top, side_bottom, side_left, side_right, side_diagonal};
    const bool color = (type >= 4 && type <= 5) || (type >= 7 && type <= 11) || type == 13;
    if (color && size < 16) {
      s->model->short_records++;
    } else if ((type == 4 || type == 5) && fill != nullptr && fill->gradient_type == text_none &&
               fill->pattern_type != text_none) {
      full_color(s, data, size, type == 4 ? &fill->pattern_fg : &fill->pattern_bg);
      clear_default_pattern_colors(fill);
    } else if (type == 6 && fill != nullptr) {
      read_gradient(s, data, size, fill);
    } else if (type >= 7 && type <= 11 && border != nullptr) {
      border_edge *edge = &border->edges[sides[type - 7]];
      if (edge->style != text_none) full_color(s, data, size, &edge->color);
    } else if (type == 13 || type == 14) {
      format_font *font = own_font(s, xf, &copied);
      if (font != nullptr && type == 13) full_color(s, data, size, &font->color, automatic_none);
      if (font != nullptr && type == 14 && size >= 1 && data[0] != 0xFF) font->scheme = font_scheme_name(s->texts, data[0]);
    } else if (type == 15 && size >= 2) {
      xf->alignment.indent = read_le16(data);
    }
  }
}

// The globals' records from the stream's BOF to its first EOF.
void walk_globals(xls_formats_walk *s, part_buffer stream) {
  int64_t position = 0;
  xls_record record;
  uint16_t previous = 0;
  for (bool first = true; next_xls_record(stream, &position, &record) == 1; first = false) {
    switch (record.type) {
      case record_eof:
        if (!first) return;
        break;
      case record_format: {
        int32_t id;
        text_span code;
        if (read_format_record(record, s->globals, &id, &code))
          add_number_format(s->model, &s->build, id, number_format_code(s->texts, code));
        else
          s->model->short_records++;
        break;
      }
      case record_font: read_font(s, record); break;
      case record_xf: read_xf(s, record); break;
      case record_style: read_style(s, record); break;
      case record_styleext:
        if (previous == record_style) read_style_extension(s, record);
        break;
      case record_palette: read_palette(s, record); break;
      case record_xfext: {
        xls_record *kept = static_cast<xls_record *>(new_format_item(s->model, &s->extensions, sizeof(xls_record)));
        if (kept != nullptr) *kept = record;
        break;
      }
      default: break;
    }
    previous = record.type;
  }
}

// The one list of XF records split as the model has them: the styles, in
// their order, and every XF as a cell format (cells count them in the one
// list), a style's own entry being the style.
void build_xls_formats(xls_formats_walk *s) {
  formats_model *model = s->model;
  xls_xf *xfs = static_cast<xls_xf *>(s->xfs.items);
  const int32_t count = s->xfs.count;
  int32_t *ordinal = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * (static_cast<uint64_t>(count) + 1)));
  for (int32_t i = 0; i < count; i++) {
    ordinal[i] = -1;
    if (!xfs[i].style) continue;
    xf_record *style = static_cast<xf_record *>(new_format_item(model, &s->build.style_xfs, sizeof(xf_record)));
    if (style == nullptr) continue;
    *style = xfs[i].xf;
    ordinal[i] = s->build.style_xfs.count - 1;
  }
  for (int32_t i = 0; i < count; i++) {
    xf_record *cell = static_cast<xf_record *>(new_format_item(model, &s->build.cell_xfs, sizeof(xf_record)));
    if (cell == nullptr) break;
    *cell = xfs[i].xf;
    const int32_t parent = xfs[i].parent;
    cell->style = parent >= 0 && parent < count ? ordinal[parent] : -1;
    // A style's entry is filled in from the style once built.
    if (xfs[i].style) cell->applied = cell->unknown = every_part;
  }
  const xls_style_name *names = static_cast<const xls_style_name *>(s->names.items);
  for (int32_t k = 0; k < s->names.count; k++)
    if (names[k].xf < count && ordinal[names[k].xf] >= 0 && names[k].name != text_none)
      add_style_name(model, &s->build, ordinal[names[k].xf], names[k].name);
  s->build.lists = (s->fonts_given ? list_fonts : 0) | list_fills | list_borders |
                   (count > 0 ? list_style_xfs | list_cell_xfs : 0);
  add_default_formats(model, &s->build, s->theme_rgb[1]);
  resolve_palette(model, &s->build);
  build_cell_formats(model, &s->build);
  cell_format *local = static_cast<cell_format *>(model->local.items);
  const cell_format *styles = static_cast<const cell_format *>(model->styles.items);
  for (int32_t i = 0; i < count && i < model->local.count; i++)
    if (xfs[i].style && ordinal[i] >= 0) local[i] = styles[ordinal[i]];
}

void read_xls_cell_formats(part_buffer stream, xls_globals *globals, int32_t theme_kind,
                           const text_span *theme_colors, formats_model *model) {
  init_formats_model(model);
  xls_formats_walk *s = static_cast<xls_formats_walk *>(arena_alloc(sizeof(xls_formats_walk)));
  std::memset(s, 0, sizeof *s);
  s->model = model;
  s->texts = &model->texts;
  s->globals = globals;
  init_format_build(model, &s->build);
  // Every XF holds each part whole; the bits say only which parts follow
  // the style when it changes.
  s->build.own_parts_unless_styled = true;
  for (int k = 0; k < theme_color_count; k++) {
    s->theme_rgb[k] = text_none;
    if (theme_kind == xls_default_theme) s->theme_rgb[k] = intern_literal(s->texts, default_theme_rgb[k]);
    if (theme_kind == xls_theme_package && theme_colors[k].ptr != nullptr)
      s->theme_rgb[k] = opaque_rgb(s->texts, theme_colors[k]);
  }
  walk_globals(s, stream);
  const xls_record *extensions = static_cast<const xls_record *>(s->extensions.items);
  for (int32_t k = 0; k < s->extensions.count; k++) apply_extension(s, extensions[k]);
  build_xls_formats(s);
}

}  // namespace
