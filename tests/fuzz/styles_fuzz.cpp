// The styles part over arbitrary bytes, read whole into the formats model
// as xlsx_formats() reads it (comments stripped first, as a part held whole
// is), with a theme part: every reference the model holds must point into
// its lists, every text id into its texts, and no list may pass the limit.
// The input's first NUL, where it has one, ends the styles part and starts
// the theme part.
#include <cstdint>
#include <cstring>

#include "fuzz.h"

namespace {

part_buffer held_part(const char *bytes, size_t size) {
  char *copy = static_cast<char *>(arena_alloc(size + 1));
  if (size > 0) std::memcpy(copy, bytes, size);
  copy[size] = '\0';
  const int64_t length = strip_comments(copy, static_cast<int64_t>(size));
  return part_buffer{copy, length};
}

void check_text(const formats_model &model, int32_t id) {
  if (id != text_none && (id < 0 || id >= model.texts.count)) std::abort();
  if (id >= 0 && model.texts.items[id].len < 0) std::abort();
}

void check_color(const formats_model &model, const format_color &color) {
  check_text(model, color.rgb);
  if (color.theme != number_none && (color.theme < 0 || color.theme >= theme_color_count)) std::abort();
  if (color.indexed != number_none && color.indexed < 0) std::abort();
}

void check_formats(const formats_model &model, const format_table &table) {
  const cell_format *formats = static_cast<const cell_format *>(table.items);
  for (int32_t i = 0; i < table.count; i++) {
    const cell_format &f = formats[i];
    if (f.font < -1 || f.font >= model.fonts.count || f.fill < -1 || f.fill >= model.fills.count ||
        f.border < -1 || f.border >= model.borders.count)
      std::abort();
    check_text(model, f.number_format);
    check_text(model, f.alignment.horizontal);
    check_text(model, f.alignment.vertical);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  const char *bytes = reinterpret_cast<const char *>(data);
  const char *nul = static_cast<const char *>(std::memchr(bytes, '\0', size));
  const size_t styles_size = nul != nullptr ? static_cast<size_t>(nul - bytes) : size;
  const part_buffer styles = held_part(bytes, styles_size);
  const part_buffer theme = nul != nullptr ? held_part(nul + 1, size - styles_size - 1) : part_buffer{nullptr, 0};
  formats_model model;
  read_cell_formats(styles, theme, &model);
  const format_table *tables[] = {&model.fonts, &model.fills, &model.borders, &model.local, &model.styles};
  for (const format_table *table : tables)
    if (table->count < 0 || table->count > format_table_limit) std::abort();
  if (model.local.count < 0 || model.styles.count < 0) std::abort();
  check_formats(model, model.local);
  check_formats(model, model.styles);
  for (int32_t i = 0; i < model.styles.count; i++) check_text(model, model.style_names[i]);
  const format_font *fonts = static_cast<const format_font *>(model.fonts.items);
  for (int32_t i = 0; i < model.fonts.count; i++) {
    check_color(model, fonts[i].color);
    check_text(model, fonts[i].name);
  }
  const format_fill *fills = static_cast<const format_fill *>(model.fills.items);
  for (int32_t i = 0; i < model.fills.count; i++) {
    check_color(model, fills[i].pattern_fg);
    check_color(model, fills[i].pattern_bg);
    for (const gradient_stop &stop : fills[i].stops) check_color(model, stop.color);
  }
  const format_border *borders = static_cast<const format_border *>(model.borders.items);
  for (int32_t i = 0; i < model.borders.count; i++)
    for (const border_edge &edge : borders[i].edges) check_color(model, edge.color);
  return 0;
}
