#include "model/format_codes.h"

#include <cmath>
#include <cstdio>

#include "runtime/arena.h"

namespace {

// A name by its code in a table of names; text_none past the table or
// where the table holds none.
template <int N>
int32_t name_of(format_texts *texts, const char *const (&names)[N], uint32_t code) {
  return code < static_cast<uint32_t>(N) && names[code] != nullptr ? intern_literal(texts, names[code]) : text_none;
}

int32_t underline_name(format_texts *texts, uint32_t code) {
  static const char *const names[] = {nullptr, "single", "double"};
  // 0x21 and 0x22: the accounting underlines, which run the cell's width.
  if (code == 0x21) return intern_literal(texts, "singleAccounting");
  if (code == 0x22) return intern_literal(texts, "doubleAccounting");
  return name_of(texts, names, code);
}

int32_t script_name(format_texts *texts, uint32_t code) {
  static const char *const names[] = {nullptr, "superscript", "subscript"};
  return name_of(texts, names, code);
}

int32_t font_scheme_name(format_texts *texts, uint32_t code) {
  static const char *const names[] = {nullptr, "major", "minor"};
  return name_of(texts, names, code);
}

// 0 is no pattern; 17 and 18 are the 12.5% and 6.25% greys.
int32_t pattern_name(format_texts *texts, uint32_t code) {
  static const char *const names[] = {
      nullptr,      "solid",          "mediumGray",    "darkGray",  "lightGray", "darkHorizontal", "darkVertical",
      "darkDown",   "darkUp",         "darkGrid",      "darkTrellis", "lightHorizontal", "lightVertical",
      "lightDown",  "lightUp",        "lightGrid",     "lightTrellis", "gray125",  "gray0625"};
  return name_of(texts, names, code);
}

// 0 is no line.
int32_t line_style_name(format_texts *texts, uint32_t code) {
  static const char *const names[] = {nullptr,      "thin",          "medium",     "dashed",          "dotted",
                                      "thick",      "double",        "hair",       "mediumDashed",    "dashDot",
                                      "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
  return name_of(texts, names, code);
}

int32_t horizontal_name(format_texts *texts, uint32_t code) {
  static const char *const names[] = {"general", "left",    "center",           "right",
                                      "fill",    "justify", "centerContinuous", "distributed"};
  return name_of(texts, names, code);
}

int32_t vertical_name(format_texts *texts, uint32_t code) {
  static const char *const names[] = {"top", "center", "bottom", "justify", "distributed"};
  return name_of(texts, names, code);
}

// The built-in cell styles by number, as xlsx names them; the outline
// styles (1 and 2) are numbered by their level, from 1.
int32_t builtin_style_name(format_texts *texts, uint32_t style, uint32_t level) {
  static const char *const names[] = {
      "Normal",         "RowLevel_",      "ColLevel_",      "Comma",          "Currency",       "Percent",
      "Comma [0]",      "Currency [0]",   "Hyperlink",      "Followed Hyperlink", "Note",       "Warning Text",
      "Emphasis 1",     "Emphasis 2",     "Emphasis 3",     "Title",          "Heading 1",      "Heading 2",
      "Heading 3",      "Heading 4",      "Input",          "Output",         "Calculation",    "Check Cell",
      "Linked Cell",    "Total",          "Good",           "Bad",            "Neutral",        "Accent1",
      "20% - Accent1",  "40% - Accent1",  "60% - Accent1",  "Accent2",        "20% - Accent2",  "40% - Accent2",
      "60% - Accent2",  "Accent3",        "20% - Accent3",  "40% - Accent3",  "60% - Accent3",  "Accent4",
      "20% - Accent4",  "40% - Accent4",  "60% - Accent4",  "Accent5",        "20% - Accent5",  "40% - Accent5",
      "60% - Accent5",  "Accent6",        "20% - Accent6",  "40% - Accent6",  "60% - Accent6",  "Explanatory Text"};
  if ((style == 1 || style == 2) && level < 7) {
    char *text = static_cast<char *>(arena_alloc(12));
    const int n = std::snprintf(text, 12, "%s%u", names[style], level + 1);
    return intern_text(texts, text, n);
  }
  return style == 1 || style == 2 ? text_none : name_of(texts, names, style);
}

int32_t attribute_parts(uint32_t bits) {
  return (bits & 1 ? part_number_format : 0) | (bits & 2 ? part_font : 0) | (bits & 4 ? part_alignment : 0) |
         (bits & 8 ? part_border : 0) | (bits & 16 ? part_fill : 0) | (bits & 32 ? part_protection : 0);
}

void clear_default_pattern_colors(format_fill *fill) {
  if (fill->pattern_fg.indexed == 64 && std::isnan(fill->pattern_fg.tint)) clear_color(&fill->pattern_fg);
  if (fill->pattern_bg.indexed == 65 && std::isnan(fill->pattern_bg.tint)) clear_color(&fill->pattern_bg);
}

double tint_of(int16_t stored) { return stored == 0 ? NAN : stored / 32767.0; }

void set_font(format_texts *texts, const binary_font &fields, format_font *out) {
  out->size = fields.height / 20.0;
  out->italic = static_cast<int8_t>((fields.flags >> 1) & 1);
  out->strike = static_cast<int8_t>((fields.flags >> 3) & 1);
  out->bold = static_cast<int8_t>(fields.weight >= 700);
  out->vert_align = script_name(texts, fields.script);
  out->underline = underline_name(texts, fields.underline);
  out->family = fields.family != 0 ? static_cast<int32_t>(fields.family) : number_none;
}

void unknown_font(format_font *font) { font->bold = font->italic = font->strike = flag_na; }

// Codes past a table's end read as NA; a reading order of 3 is none.
void set_alignment(format_texts *texts, const binary_alignment &bits, format_alignment *out) {
  out->horizontal = horizontal_name(texts, bits.horizontal);
  out->vertical = vertical_name(texts, bits.vertical);
  out->wrap_text = static_cast<int8_t>(bits.wrap != 0);
  out->justify_last_line = static_cast<int8_t>(bits.justify_last != 0);
  out->shrink_to_fit = static_cast<int8_t>(bits.shrink != 0);
  out->reading_order = bits.reading_order <= 2 ? static_cast<int32_t>(bits.reading_order) : number_none;
  out->indent = static_cast<int32_t>(bits.indent);
  out->text_rotation = static_cast<int32_t>(bits.rotation);
}

void unknown_alignment(format_alignment *alignment, format_protection *protection) {
  *alignment = format_alignment{text_none, text_none, flag_na, number_none, number_none, flag_na, flag_na, number_none};
  *protection = format_protection{flag_na, flag_na};
}

void unknown_xf(xf_record *xf) {
  xf->number_format = number_none;
  xf->applied = xf->unknown = every_part;
  unknown_alignment(&xf->alignment, &xf->protection);
}

bool too_short(formats_model *model, uint64_t size, uint64_t fields) {
  if (size >= fields) return false;
  model->short_records++;
  return true;
}

}  // namespace
