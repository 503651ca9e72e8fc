#include "xlsb/cell_formats.h"

#include <cmath>
#include <cstring>

#include "columns/cell_text.h"
#include "model/format_codes.h"
#include "model/formats.h"
#include "runtime/arena.h"
#include "xlsb/records.h"
#include "xlsx/workbook/cell_formats.h"
#include "xlsx/workbook/theme.h"

namespace {

// The lists of the part whose records the model reads, each between its
// Begin and End records.
enum styles_list {
  no_list, font_list, fill_list, border_list, style_xf_list, cell_xf_list, style_list, color_list, passed_list
};

struct styles_list_records {
  uint32_t begin, end;
  int list;
};
const styles_list_records styles_lists[] = {
    {brt_begin_fonts, brt_end_fonts, font_list},
    {brt_begin_fills, brt_end_fills, fill_list},
    {brt_begin_borders, brt_end_borders, border_list},
    {brt_begin_cell_style_xfs, brt_end_cell_style_xfs, style_xf_list},
    {brt_begin_cell_xfs, brt_end_cell_xfs, cell_xf_list},
    {brt_begin_styles, brt_end_styles, style_list},
    {brt_begin_indexed_colors, brt_end_indexed_colors, color_list}};

struct xlsb_styles_walk {
  formats_model *model;
  format_texts *texts;
  format_build build;
  int32_t theme_rgb[theme_color_count];  // text ids of the theme's colours
  uint32_t lists_read;                   // bits (1 << list) of the lists read: a repeated one is passed over
  int list;                              // the list the records are items of
  int32_t palette_count;                 // BrtIndexedColor records read
};

// A BrtColor (8 bytes): fValidRGB (bit 0) and xColorType (bits 1 to 7: 0
// automatic, 1 a palette index, 2 ARGB, 3 a theme colour), index (the
// palette's or the theme's), nTintAndShade (2), then bRed, bGreen, bBlue
// and bAlpha. A type of no meaning is no colour. A theme colour's value
// is the theme's, not the bytes it was saved with.
void read_color(const xlsb_styles_walk *s, const uint8_t *p, format_color *color, int automatic = automatic_black) {
  clear_color(color);
  const uint32_t index = p[1];
  switch (p[0] >> 1) {
    case 0:
      if (automatic == automatic_black) color->rgb = s->build.black;
      return;
    case 1: color->indexed = static_cast<int32_t>(index); break;
    case 2: color->rgb = argb_text(s->texts, p[7], p[4], p[5], p[6]); break;
    case 3:
      if (index >= theme_color_count) return;
      color->theme = static_cast<int32_t>(index);
      color->rgb = s->theme_rgb[index];
      break;
    default: return;
  }
  color->tint = tint_of(static_cast<int16_t>(read_le16(p + 2)));
}

int32_t wide_string_text(format_texts *texts, const xlsb_wide_string &string) {
  const text_span text = wide_text(string);
  return intern_text(texts, text.ptr, text.len);
}

// BrtFont: dyHeight (2: twentieths of a point), grbit (2: bit 1 italic,
// bit 3 struck through), bls (2: the weight, 700 bold), sss (2: the
// script), uls (1: the underline), bFamily (1: 0 none), bCharSet (1), a
// byte unused, brtColor (8), bFontScheme (1), then the name (an
// XLWideString).
const uint32_t brt_font_fields = 21;

void read_font(xlsb_styles_walk *s, const xlsb_record &record) {
  format_font *font = new_format_font(s->model);
  if (font == nullptr) return;
  const uint8_t *d = record.data;
  if (too_short(s->model, record.size, brt_font_fields)) {
    unknown_font(font);
    return;
  }
  set_font(s->texts, binary_font{read_le16(d), read_le16(d + 2), read_le16(d + 4), read_le16(d + 6), d[8], d[9]},
           font);
  read_color(s, d + 12, &font->color, automatic_none);
  font->scheme = font_scheme_name(s->texts, d[20]);
  const uint8_t *p = d + brt_font_fields;
  xlsb_wide_string name;
  if (read_wide_string(&p, d + record.size, &name, false))
    font->name = wide_string_text(s->texts, name);
  else
    s->model->short_records++;
}

// BrtFill: fls (4: the pattern; gradient_pattern for a gradient),
// brtColorFore and brtColorBack (8 each), iGradientType (4: 0 linear, 1
// path), xnumDegree, xnumFillToLeft, xnumFillToRight, xnumFillToTop and
// xnumFillToBottom (8 each), cNumStop (4), then each stop: brtColor (8)
// and xnumPosition (8). A fill of no pattern shows no colour; a linear
// gradient has no type, as Excel writes one to xlsx (type is "path" or
// absent).
const uint32_t brt_fill_fields = 68;

void read_fill(xlsb_styles_walk *s, const xlsb_record &record) {
  format_fill *fill = new_format_fill(s->model);
  if (fill == nullptr) return;
  const uint8_t *d = record.data;
  if (too_short(s->model, record.size, brt_fill_fields)) return;
  const uint32_t pattern = read_le32(d);
  if (pattern != gradient_pattern) {
    fill->pattern_type = pattern_name(s->texts, pattern);
    if (pattern == 0) return;
    read_color(s, d + 4, &fill->pattern_fg);
    read_color(s, d + 12, &fill->pattern_bg);
    clear_default_pattern_colors(fill);
    return;
  }
  if (read_le32(d + 20) == 0) {
    fill->degree = whole_degrees(read_le_double(d + 24));
  } else {
    fill->gradient_type = intern_literal(s->texts, "path");
    fill->left = read_le_double(d + 32);
    fill->right = read_le_double(d + 40);
    fill->top = read_le_double(d + 48);
    fill->bottom = read_le_double(d + 56);
  }
  const uint32_t stops = read_le32(d + 64);
  for (uint32_t k = 0; k < 2 && k < stops; k++) {
    const uint8_t *stop = d + brt_fill_fields + 16 * k;
    if (too_short(s->model, record.size, brt_fill_fields + 16 * (k + 1))) return;
    read_color(s, stop, &fill->stops[k].color);
    fill->stops[k].position = read_le_double(stop + 8);
  }
}

// BrtBorder: flags (1: bit 0 diagonal down, bit 1 diagonal up), then the
// top, bottom, left, right and diagonal edges, each a Blxf: dg (1: the
// line's style), a byte reserved, brtColor (8). An edge of no line has no
// colour. xlsb has no start, end, vertical or horizontal edges, nor an
// outline flag (false, as an xlsx border that states none).
const uint32_t brt_border_fields = 51;

void read_border(xlsb_styles_walk *s, const xlsb_record &record) {
  format_border *border = new_format_border(s->model);
  if (border == nullptr) return;
  const uint8_t *d = record.data;
  if (too_short(s->model, record.size, brt_border_fields)) {
    border->diagonal_down = border->diagonal_up = border->outline = flag_na;
    return;
  }
  border->diagonal_down = static_cast<int8_t>(d[0] & 1);
  border->diagonal_up = static_cast<int8_t>((d[0] >> 1) & 1);
  static const border_side sides[] = {side_top, side_bottom, side_left, side_right, side_diagonal};
  for (int k = 0; k < 5; k++) {
    const uint8_t *blxf = d + 1 + 10 * k;
    border_edge *edge = &border->edges[sides[k]];
    edge->style = line_style_name(s->texts, blxf[0]);
    if (edge->style != text_none) read_color(s, blxf + 2, &edge->color);
  }
}

// BrtXF: ixfeParent (2: a cell format's style; 0xFFFF in a style), iFmt
// (2), iFont, iFill and ixBorder (2 each), trot (1), indent (1), then 16
// bits of alignment and protection (alc 3, alcv 3, fWrap, fJustLast,
// fShrinkToFit, fMergeCell, iReadingOrder 2, fLocked, fHidden, fSxButton,
// f123Prefix), xfGrbitAtr (6 bits) and 10 bits unused. xfGrbitAtr says
// which parts a cell format applies itself (a set bit), and which parts a
// style leaves out (a set bit: the style does not apply them).
const uint32_t brt_xf_fields = 16;

void read_xf(xlsb_styles_walk *s, const xlsb_record &record, bool style) {
  format_table *table = style ? &s->build.style_xfs : &s->build.cell_xfs;
  xf_record *xf = static_cast<xf_record *>(new_format_item(s->model, table, sizeof(xf_record)));
  if (xf == nullptr) return;
  const uint8_t *d = record.data;
  if (too_short(s->model, record.size, brt_xf_fields)) {
    unknown_xf(xf);
    return;
  }
  xf->style = read_le16(d);
  xf->number_format = read_le16(d + 2);
  xf->font = read_le16(d + 4);
  xf->fill = read_le16(d + 6);
  xf->border = read_le16(d + 8);
  const uint32_t bits = read_le16(d + 12);
  const binary_alignment alignment = {bits & 7, (bits >> 3) & 7, (bits >> 6) & 1, (bits >> 7) & 1,
                                      (bits >> 8) & 1, (bits >> 10) & 3, d[11], d[10]};
  set_alignment(s->texts, alignment, &xf->alignment);
  xf->protection = format_protection{static_cast<int8_t>((bits >> 12) & 1), static_cast<int8_t>((bits >> 13) & 1)};
  const int32_t parts = attribute_parts(d[14] & 0x3F);
  xf->applied = style ? every_part & ~parts : parts;
}

// BrtFmt: ifmt (2), then the code (an XLWideString).
void read_number_format(xlsb_styles_walk *s, const xlsb_record &record) {
  const uint8_t *p = record.data + 2;
  xlsb_wide_string code;
  if (record.size < 2 || !read_wide_string(&p, record.data + record.size, &code, false)) {
    s->model->short_records++;
    return;
  }
  add_number_format(s->model, &s->build, read_le16(record.data), number_format_code(s->texts, wide_text(code)));
}

// BrtStyle: ixf (4: the style, among the styles' BrtXF records), grbitObj1
// (2: bit 0 built in), iStyBuiltIn (1), iLevel (1), then the name (an
// XLWideString), which a built-in style that leaves it empty takes from
// its number.
void read_style_name(xlsb_styles_walk *s, const xlsb_record &record) {
  const uint8_t *p = record.data + 8;
  xlsb_wide_string name;
  if (record.size < 8 || !read_wide_string(&p, record.data + record.size, &name, false)) {
    s->model->short_records++;
    return;
  }
  const uint8_t *d = record.data;
  const uint32_t xf = read_le32(d);
  if (xf > static_cast<uint32_t>(format_table_limit)) return;
  const int32_t text = name.count > 0 || !(d[4] & 1) ? wide_string_text(s->texts, name)
                                                     : builtin_style_name(s->texts, d[6], d[7]);
  add_style_name(s->model, &s->build, static_cast<int32_t>(xf), text);
}

// BrtIndexedColor: bRed, bGreen, bBlue and a byte reserved; the list's
// colours replace the palette's first entries.
void read_palette_color(xlsb_styles_walk *s, const xlsb_record &record) {
  if (too_short(s->model, record.size, 4)) return;
  if (s->palette_count < 64) s->build.palette[s->palette_count++] = argb_text(s->texts, 0xFF, record.data[0], record.data[1], record.data[2]);
}

// A list's Begin record opens it (a repeated one is passed over), its End
// record closes it. False for a record of neither kind.
bool open_or_close(xlsb_styles_walk *s, uint32_t type) {
  for (const styles_list_records &list : styles_lists) {
    if (type == list.begin) {
      const uint32_t bit = 1u << list.list;
      s->list = s->lists_read & bit ? passed_list : list.list;
      s->lists_read |= bit;
      return true;
    }
    if (type == list.end) {
      s->list = no_list;
      return true;
    }
  }
  return false;
}

void read_item(xlsb_styles_walk *s, const xlsb_record &record) {
  const uint32_t type = record.type;
  switch (s->list) {
    case font_list: if (type == brt_font) read_font(s, record); break;
    case fill_list: if (type == brt_fill) read_fill(s, record); break;
    case border_list: if (type == brt_border) read_border(s, record); break;
    case style_xf_list: if (type == brt_xf) read_xf(s, record, true); break;
    case cell_xf_list: if (type == brt_xf) read_xf(s, record, false); break;
    case style_list: if (type == brt_style) read_style_name(s, record); break;
    case color_list: if (type == brt_indexed_color) read_palette_color(s, record); break;
    default: break;
  }
}

// The part's records from its BrtBeginStyleSheet to its
// BrtEndStyleSheet. Records between BrtACBegin and BrtACEnd, or
// BrtFRTBegin and BrtFRTEnd, are an application's later additions (known
// fonts, slicer styles), never items of the lists read here: they are
// passed over, however deep they nest.
void walk_styles(xlsb_styles_walk *s, part_buffer part) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(part.bytes);
  const uint8_t *end = p + part.length;
  xlsb_record record;
  int step = next_xlsb_record(&p, end, &record);
  if (step != xlsb_read || record.type != brt_begin_style_sheet) {
    s->model->damage = damage_no_root;
    return;
  }
  int64_t additions = 0;  // depth of the blocks of later additions
  while ((step = next_xlsb_record(&p, end, &record)) == xlsb_read) {
    const uint32_t type = record.type;
    if (type == brt_ac_begin || type == brt_frt_begin) {
      additions++;
    } else if (type == brt_ac_end || type == brt_frt_end) {
      if (additions > 0) additions--;
    } else if (additions > 0) {
      continue;
    } else if (type == brt_end_style_sheet) {
      return;
    } else if (type == brt_fmt) {
      read_number_format(s, record);
    } else if (!open_or_close(s, type)) {
      read_item(s, record);
    }
  }
  s->model->damage = damage_cut;
}

// Bits of lists_read as the lists a part gives.
uint32_t lists_given(uint32_t read) {
  return (read & (1u << font_list) ? list_fonts : 0) | (read & (1u << fill_list) ? list_fills : 0) |
         (read & (1u << border_list) ? list_borders : 0) | (read & (1u << style_xf_list) ? list_style_xfs : 0) |
         (read & (1u << cell_xf_list) ? list_cell_xfs : 0);
}

void read_xlsb_cell_formats(part_buffer styles, part_buffer theme, formats_model *model) {
  init_formats_model(model);
  xlsb_styles_walk *s = static_cast<xlsb_styles_walk *>(arena_alloc(sizeof(xlsb_styles_walk)));
  std::memset(s, 0, sizeof *s);
  s->model = model;
  s->texts = &model->texts;
  init_format_build(model, &s->build);
  // Every BrtXF holds each part whole; the bits say only which parts
  // follow the style when it changes.
  s->build.own_parts_unless_styled = true;
  read_theme_rgb(theme, s->texts, s->theme_rgb);
  if (styles.bytes != nullptr) walk_styles(s, styles);
  s->build.lists = lists_given(s->lists_read);
  add_default_formats(model, &s->build, s->theme_rgb[1]);
  resolve_palette(model, &s->build);
  build_cell_formats(model, &s->build);
}

}  // namespace
