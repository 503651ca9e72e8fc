#include "model/formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/arena.h"

namespace {

void init_formats_model(formats_model *model) {
  std::memset(model, 0, sizeof *model);
}

// FNV-1a over the bytes: texts here are short (colours, font names, codes).
uint32_t text_hash(const char *bytes, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; i++) h = (h ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  return h;
}

// Slots are kept at most half full, so a probe ends at an empty one.
void grow_text_slots(format_texts *texts) {
  const int32_t slot_count = texts->slot_count == 0 ? 64 : texts->slot_count * 2;
  int32_t *slots = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(slot_count)));
  std::memset(slots, 0, sizeof(int32_t) * static_cast<size_t>(slot_count));
  const uint32_t mask = static_cast<uint32_t>(slot_count - 1);
  for (int32_t id = 0; id < texts->count; id++) {
    uint32_t s = text_hash(texts->items[id].ptr, texts->items[id].len) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = id + 1;
  }
  texts->slots = slots;
  texts->slot_count = slot_count;
}

// The id of the text, added where it is new. The bytes must live as long
// as the model (the part's buffer, arena memory or a literal).
int32_t intern_text(format_texts *texts, const char *bytes, int32_t length) {
  if (length < 0) length = 0;
  if (2 * (texts->count + 1) > texts->slot_count) grow_text_slots(texts);
  const uint32_t mask = static_cast<uint32_t>(texts->slot_count - 1);
  uint32_t s = text_hash(bytes, length) & mask;
  for (; texts->slots[s] != 0; s = (s + 1) & mask) {
    const text_span &item = texts->items[texts->slots[s] - 1];
    if (item.len == length && (length == 0 || std::memcmp(item.ptr, bytes, static_cast<size_t>(length)) == 0))
      return texts->slots[s] - 1;
  }
  if (texts->count == texts->capacity) {
    const int32_t capacity = texts->capacity == 0 ? 32 : texts->capacity * 2;
    text_span *items = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(capacity)));
    if (texts->count > 0) std::memcpy(items, texts->items, sizeof(text_span) * static_cast<size_t>(texts->count));
    texts->items = items;
    texts->capacity = capacity;
  }
  texts->items[texts->count] = text_span{length > 0 ? bytes : "", length};
  texts->slots[s] = texts->count + 1;
  return texts->count++;
}

int32_t intern_literal(format_texts *texts, const char *literal) {
  return intern_text(texts, literal, static_cast<int32_t>(std::strlen(literal)));
}

// Room for one more record, zeroed, or null once the table holds
// format_table_limit of them. Grown by doubling: no count the file states
// sizes it.
void *add_format_record(format_table *table, uint64_t record_size) {
  if (table->count >= format_table_limit) return nullptr;
  if (table->count == table->capacity) {
    const int32_t capacity = table->capacity == 0 ? 16 : table->capacity * 2;
    void *items = arena_alloc(record_size * static_cast<uint64_t>(capacity));
    if (table->count > 0) std::memcpy(items, table->items, record_size * static_cast<uint64_t>(table->count));
    table->items = items;
    table->capacity = capacity;
  }
  char *record = static_cast<char *>(table->items) + record_size * static_cast<uint64_t>(table->count++);
  std::memset(record, 0, static_cast<size_t>(record_size));
  return record;
}

void clear_color(format_color *color) {
  color->rgb = text_none;
  color->theme = number_none;
  color->indexed = number_none;
  color->tint = NAN;
}

// The colours of the default palette, by index (palette_size says what
// the entries are). A workbook's own palette replaces the first 64.
const char *const default_palette[palette_size] = {
    "FF000000", "FFFFFFFF", "FFFF0000", "FF00FF00", "FF0000FF", "FFFFFF00", "FFFF00FF", "FF00FFFF",
    "FF000000", "FFFFFFFF", "FFFF0000", "FF00FF00", "FF0000FF", "FFFFFF00", "FFFF00FF", "FF00FFFF",
    "FF800000", "FF008000", "FF000080", "FF808000", "FF800080", "FF008080", "FFC0C0C0", "FF808080",
    "FF9999FF", "FF993366", "FFFFFFCC", "FFCCFFFF", "FF660066", "FFFF8080", "FF0066CC", "FFCCCCFF",
    "FF000080", "FFFF00FF", "FFFFFF00", "FF00FFFF", "FF800080", "FF800000", "FF008080", "FF0000FF",
    "FF00CCFF", "FFCCFFFF", "FFCCFFCC", "FFFFFF99", "FF99CCFF", "FFFF99CC", "FFCC99FF", "FFFFCC99",
    "FF3366FF", "FF33CCCC", "FF99CC00", "FFFFCC00", "FFFF9900", "FFFF6600", "FF666699", "FF969696",
    "FF003366", "FF339966", "FF003300", "FF333300", "FF993300", "FF993366", "FF333399", "FF333333",
    "FF000000", "FFFFFFFF"};

// The built-in number formats that every locale shows alike, by id; ids 5
// to 8, 23 to 36 and 41 to 44 show as the locale has them, and a file that
// uses one of those states its code (else it is NA).
struct builtin_format {
  int32_t id;
  const char *code;
};
const builtin_format builtin_number_formats[] = {
    {0, "General"},      {1, "0"},           {2, "0.00"},          {3, "#,##0"},
    {4, "#,##0.00"},     {9, "0%"},          {10, "0.00%"},        {11, "0.00E+00"},
    {12, "# ?/?"},       {13, "# ?\?/?\?"},  {14, "mm-dd-yy"},     {15, "d-mmm-yy"},
    {16, "d-mmm"},       {17, "mmm-yy"},     {18, "h:mm AM/PM"},   {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},        {21, "h:mm:ss"},    {22, "m/d/yy h:mm"},  {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},             {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},        {45, "mm:ss"},        {46, "[h]:mm:ss"},
    {47, "mmss.0"},      {48, "##0.0E+0"},   {49, "@"}};

void init_format_build(formats_model *model, format_build *build) {
  std::memset(build, 0, sizeof *build);
  format_texts *texts = &model->texts;
  build->general = intern_literal(texts, "general");
  build->bottom = intern_literal(texts, "bottom");
  build->black = intern_literal(texts, "FF000000");
  for (int k = 0; k < palette_size; k++) build->palette[k] = intern_literal(texts, default_palette[k]);
}

// A new record of a list with no values (a font of no properties, a fill of
// no pattern, a border of no edges), or null, counted as left out, once
// the list holds format_table_limit of them.
void *new_format_item(formats_model *model, format_table *table, uint64_t size) {
  void *record = add_format_record(table, size);
  if (record == nullptr) model->left_out++;
  return record;
}

format_font *new_format_font(formats_model *model) {
  format_font *font = static_cast<format_font *>(new_format_item(model, &model->fonts, sizeof(format_font)));
  if (font == nullptr) return nullptr;
  font->underline = font->vert_align = font->name = font->scheme = text_none;
  font->size = NAN;
  font->family = number_none;
  clear_color(&font->color);
  return font;
}

format_fill *new_format_fill(formats_model *model) {
  format_fill *fill = static_cast<format_fill *>(new_format_item(model, &model->fills, sizeof(format_fill)));
  if (fill == nullptr) return nullptr;
  clear_color(&fill->pattern_fg);
  clear_color(&fill->pattern_bg);
  fill->pattern_type = fill->gradient_type = text_none;
  fill->degree = number_none;
  fill->left = fill->right = fill->top = fill->bottom = NAN;
  for (gradient_stop &stop : fill->stops) {
    stop.position = NAN;
    clear_color(&stop.color);
  }
  return fill;
}

format_border *new_format_border(formats_model *model) {
  format_border *border = static_cast<format_border *>(new_format_item(model, &model->borders, sizeof(format_border)));
  if (border == nullptr) return nullptr;
  for (border_edge &edge : border->edges) {
    edge.style = text_none;
    clear_color(&edge.color);
  }
  return border;
}

// What a format that states no alignment has.
void plain_alignment(const format_build *build, format_alignment *alignment) {
  *alignment = format_alignment{build->general, build->bottom, 0, 0, 0, 0, 0, 0};
}

// A format code without the backslashes that escape its literal
// characters ("\$#,##0" shows as "$#,##0"); a backslash in a quoted
// literal is a character of it and stays. The code's bytes must live as
// long as the model.
int32_t number_format_code(format_texts *texts, text_span code) {
  if (code.len <= 0 || std::memchr(code.ptr, '\\', static_cast<size_t>(code.len)) == nullptr)
    return intern_text(texts, code.ptr, code.len);
  char *out = static_cast<char *>(arena_alloc(static_cast<uint64_t>(code.len)));
  int32_t n = 0;
  bool quoted = false;
  for (int32_t i = 0; i < code.len; i++) {
    const char c = code.ptr[i];
    if (c == '"') quoted = !quoted;
    if (c == '\\' && !quoted) {
      if (++i < code.len) out[n++] = code.ptr[i];
      continue;
    }
    out[n++] = c;
  }
  return intern_text(texts, out, n);
}

void add_number_format(formats_model *model, format_build *build, int32_t id, int32_t code) {
  number_format_def *def =
      static_cast<number_format_def *>(new_format_item(model, &build->number_formats, sizeof(number_format_def)));
  if (def != nullptr) *def = number_format_def{id, build->number_formats.count, code};
}

void add_style_name(formats_model *model, format_build *build, int32_t xf, int32_t name) {
  style_name_def *def = static_cast<style_name_def *>(new_format_item(model, &build->style_names, sizeof(style_name_def)));
  if (def != nullptr) *def = style_name_def{xf, name};
}

// A gradient's angle in whole degrees (the file may give a fraction).
int32_t whole_degrees(double degree) {
  return std::isnan(degree) || !(std::fabs(degree) < 1e9) ? number_none : static_cast<int32_t>(degree);
}

// A colour the binary formats give as bytes, as the digits xlsx writes
// ("FF4F81BD").
int32_t argb_text(format_texts *texts, uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
  static const char digits[] = "0123456789ABCDEF";
  const uint8_t bytes[4] = {alpha, red, green, blue};
  char *text = static_cast<char *>(arena_alloc(8));
  for (int k = 0; k < 4; k++) {
    text[2 * k] = digits[bytes[k] >> 4];
    text[2 * k + 1] = digits[bytes[k] & 15];
  }
  return intern_text(texts, text, 8);
}

// Six hexadecimal digits (a theme's colour) as ARGB digits, with an
// opaque alpha in front. The digits must live as long as the model.
int32_t opaque_rgb(format_texts *texts, text_span digits) {
  char *argb = static_cast<char *>(arena_alloc(8));
  std::memcpy(argb, "FF", 2);
  std::memcpy(argb + 2, digits.ptr, 6);
  return intern_text(texts, argb, 8);
}

// What a file without a list has in its place: the font, fill and border of
// a new workbook (11-point Calibri in the theme's text colour, whose value
// is font_color_rgb), and one format of all of them.
// (Each list is empty here, so each record is had.)
void add_default_formats(formats_model *model, format_build *build, int32_t font_color_rgb) {
  if (!(build->lists & list_fonts)) {
    format_font *font = new_format_font(model);
    font->size = 11;
    font->name = intern_literal(&model->texts, "Calibri");
    font->family = 2;
    font->scheme = intern_literal(&model->texts, "minor");
    font->color.theme = 1;
    font->color.rgb = font_color_rgb;
  }
  if (!(build->lists & list_fills)) new_format_fill(model);
  if (!(build->lists & list_borders)) new_format_border(model);
  xf_record plain = {0, 0, 0, 0, 0, every_part, 0, {}, {1, 0}};
  plain_alignment(build, &plain.alignment);
  if (!(build->lists & list_style_xfs))
    *static_cast<xf_record *>(new_format_item(model, &build->style_xfs, sizeof(xf_record))) = plain;
  if (!(build->lists & list_cell_xfs))
    *static_cast<xf_record *>(new_format_item(model, &build->cell_xfs, sizeof(xf_record))) = plain;
}

// A palette index as its colour (NA beyond the palette).
void resolve_indexed(const format_build *build, format_color *color) {
  if (color->indexed != number_none)
    color->rgb = color->indexed < palette_size ? build->palette[color->indexed] : text_none;
}

void resolve_palette(formats_model *model, const format_build *build) {
  format_font *fonts = static_cast<format_font *>(model->fonts.items);
  for (int32_t i = 0; i < model->fonts.count; i++) resolve_indexed(build, &fonts[i].color);
  format_fill *fills = static_cast<format_fill *>(model->fills.items);
  for (int32_t i = 0; i < model->fills.count; i++) {
    resolve_indexed(build, &fills[i].pattern_fg);
    resolve_indexed(build, &fills[i].pattern_bg);
    for (gradient_stop &stop : fills[i].stops) resolve_indexed(build, &stop.color);
  }
  format_border *borders = static_cast<format_border *>(model->borders.items);
  for (int32_t i = 0; i < model->borders.count; i++)
    for (border_edge &edge : borders[i].edges) resolve_indexed(build, &edge.color);
}

// The format code of a number format id: the file's own definition (the
// last of that id; the definitions are sorted by id), else the built-in
// one, else NA.
int32_t number_format_of(formats_model *model, const format_build *build, int32_t id) {
  const number_format_def *defs = static_cast<const number_format_def *>(build->number_formats.items);
  const int32_t n = build->number_formats.count;
  const number_format_def *after = std::upper_bound(
      defs, defs + n, id, [](int32_t key, const number_format_def &def) { return key < def.id; });
  if (after != defs && after[-1].id == id) return after[-1].code;
  for (const builtin_format &builtin : builtin_number_formats)
    if (builtin.id == id) return intern_literal(&model->texts, builtin.code);
  return text_none;
}

int32_t checked_index(int32_t id, int32_t count, bool *missing) {
  if (id >= 0 && id < count) return id;
  *missing = true;
  return -1;
}

// An xf's own parts, its ids checked against the lists.
cell_format own_parts(formats_model *model, const format_build *build, const xf_record *xf, bool *missing) {
  cell_format format;
  format.number_format = xf->number_format == number_none ? text_none : number_format_of(model, build, xf->number_format);
  format.font = xf->unknown & part_font ? -1 : checked_index(xf->font, model->fonts.count, missing);
  format.fill = xf->unknown & part_fill ? -1 : checked_index(xf->fill, model->fills.count, missing);
  format.border = xf->unknown & part_border ? -1 : checked_index(xf->border, model->borders.count, missing);
  format.alignment = xf->alignment;
  format.protection = xf->protection;
  return format;
}

// A format whose xf does not apply a part of its own takes that part from
// `base`.
void take_parts(cell_format *format, int32_t applied, const cell_format *base) {
  if (!(applied & part_number_format)) format->number_format = base->number_format;
  if (!(applied & part_font)) format->font = base->font;
  if (!(applied & part_fill)) format->fill = base->fill;
  if (!(applied & part_border)) format->border = base->border;
  if (!(applied & part_alignment)) format->alignment = base->alignment;
  if (!(applied & part_protection)) format->protection = base->protection;
}

// The styles first: a style takes what it does not apply from the first
// style (the "Normal" one). Then the cell formats, each taking what it does
// not apply from its style (where the style applies it, with
// own_parts_unless_styled).
void build_cell_formats(formats_model *model, format_build *build) {
  std::stable_sort(static_cast<number_format_def *>(build->number_formats.items),
                   static_cast<number_format_def *>(build->number_formats.items) + build->number_formats.count,
                   [](const number_format_def &a, const number_format_def &b) { return a.id < b.id; });
  const xf_record *style_xfs = static_cast<const xf_record *>(build->style_xfs.items);
  const int32_t style_count = build->style_xfs.count;
  cell_format *styles = static_cast<cell_format *>(arena_alloc(sizeof(cell_format) * static_cast<uint64_t>(style_count + 1)));
  cell_format *own = static_cast<cell_format *>(arena_alloc(sizeof(cell_format) * static_cast<uint64_t>(style_count + 1)));
  for (int32_t i = 0; i < style_count; i++) {
    bool missing = false;
    own[i] = own_parts(model, build, &style_xfs[i], &missing);
    styles[i] = own[i];
    if (i > 0) take_parts(&styles[i], style_xfs[i].applied, &own[0]);
    model->missing_references += missing;
  }
  model->styles = format_table{styles, style_count, style_count};

  const xf_record *cell_xfs = static_cast<const xf_record *>(build->cell_xfs.items);
  const int32_t cell_count = build->cell_xfs.count;
  cell_format *local = static_cast<cell_format *>(arena_alloc(sizeof(cell_format) * static_cast<uint64_t>(cell_count + 1)));
  for (int32_t i = 0; i < cell_count; i++) {
    bool missing = false;
    local[i] = own_parts(model, build, &cell_xfs[i], &missing);
    int32_t taken = ~cell_xfs[i].applied & every_part;
    const int32_t style = cell_xfs[i].style;
    if (taken != 0 && style >= 0 && style < style_count) {
      if (build->own_parts_unless_styled && style > 0) taken &= style_xfs[style].applied;
      take_parts(&local[i], ~taken, &styles[style]);
    } else if (taken != 0) {
      missing = true;
    }
    model->missing_references += missing;
  }
  model->local = format_table{local, cell_count, cell_count};

  // Each style's name is that of the first naming it; the style of a file
  // without a list of styles is "Normal".
  model->style_names = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(style_count + 1)));
  for (int32_t i = 0; i < style_count; i++) model->style_names[i] = text_none;
  if (!(build->lists & list_style_xfs)) {
    model->style_names[0] = intern_literal(&model->texts, "Normal");
    return;
  }
  const style_name_def *names = static_cast<const style_name_def *>(build->style_names.items);
  for (int32_t k = build->style_names.count - 1; k >= 0; k--)
    if (names[k].xf >= 0 && names[k].xf < style_count) model->style_names[names[k].xf] = names[k].name;
}

}  // namespace
