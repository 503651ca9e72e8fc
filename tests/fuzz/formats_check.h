// What every formats model must be, whatever the bytes it was read from:
// every reference it holds points into its lists, every text id into its
// texts, and no list passes the limit. The fuzz targets of the styles
// part (xlsx), the .xlsb parts and the .xls globals check each model they
// read with it.
#ifndef QUON_TESTS_FUZZ_FORMATS_CHECK_H
#define QUON_TESTS_FUZZ_FORMATS_CHECK_H

#include <cstdlib>

#include "fuzz.h"

namespace {

void check_text(const formats_model &model, int32_t id) {
  if (id != text_none && (id < 0 || id >= model.texts.count)) std::abort();
  if (id >= 0 && model.texts.items[id].len < 0) std::abort();
}

void check_color(const formats_model &model, const format_color &color) {
  check_text(model, color.rgb);
  if (color.theme != number_none && (color.theme < 0 || color.theme >= theme_color_count)) std::abort();
  if (color.indexed != number_none && color.indexed < 0) std::abort();
}

void check_flag(int8_t flag) {
  if (flag != 0 && flag != 1 && flag != flag_na) std::abort();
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
    check_flag(f.alignment.wrap_text);
    check_flag(f.protection.locked);
    check_flag(f.protection.hidden);
  }
}

void check_formats_model(const formats_model &model) {
  const format_table *tables[] = {&model.fonts, &model.fills, &model.borders, &model.local, &model.styles};
  for (const format_table *table : tables)
    if (table->count < 0 || table->count > format_table_limit) std::abort();
  check_formats(model, model.local);
  check_formats(model, model.styles);
  for (int32_t i = 0; i < model.styles.count; i++) check_text(model, model.style_names[i]);
  const format_font *fonts = static_cast<const format_font *>(model.fonts.items);
  for (int32_t i = 0; i < model.fonts.count; i++) {
    check_color(model, fonts[i].color);
    check_text(model, fonts[i].name);
    check_text(model, fonts[i].underline);
    check_flag(fonts[i].bold);
  }
  const format_fill *fills = static_cast<const format_fill *>(model.fills.items);
  for (int32_t i = 0; i < model.fills.count; i++) {
    check_color(model, fills[i].pattern_fg);
    check_color(model, fills[i].pattern_bg);
    check_text(model, fills[i].pattern_type);
    for (const gradient_stop &stop : fills[i].stops) check_color(model, stop.color);
  }
  const format_border *borders = static_cast<const format_border *>(model.borders.items);
  for (int32_t i = 0; i < model.borders.count; i++)
    for (const border_edge &edge : borders[i].edges) {
      check_color(model, edge.color);
      check_text(model, edge.style);
    }
  if (model.missing_references < 0 || model.left_out < 0 || model.short_records < 0) std::abort();
}

}  // namespace

#endif
