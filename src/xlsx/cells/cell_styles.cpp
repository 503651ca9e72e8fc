/*
 * Fills a cell_style_table from the styles part and the theme part. read_cell_styles sets the
 * palette first, then collects the named cell styles sorted by the entry they name, and last gives
 * each cellXfs entry its name by binary search in that list. read_cell_theme writes only the theme
 * colours, so the two calls may come in either order, but both are needed to fill the whole table.
 * The name array and the decoded names lie in the arena and last no longer than its memory.
 */
#include "xlsx/cells/cell_styles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/arena.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"

namespace {

// A cell style's name and the cellStyleXfs entry it names.
struct named_style {
  int32_t xf;
  text_span name;
};

// The [start, end) of the element whose start tag is `tag`, or none.
bool element_range(const char *bytes, const char *end, const prefixed_tag &tag, const prefixed_tag &close,
                   const char **from, const char **to) {
  *from = find_tag(bytes, end, tag.text);
  if (*from == nullptr) return false;
  *to = find_substring(*from, end, close.text);
  // Without an end tag the element runs to the end of the part, so a cut-off part still gives the
  // entries it holds.
  if (*to == nullptr) *to = end;
  return true;
}

int32_t count_tags(const char *from, const char *to, const prefixed_tag &tag) {
  int32_t n = 0;
  for (const char *p = from; (p = find_tag(p, to, tag.text)) != nullptr && n < INT32_MAX; p += tag.len) n++;
  return n;
}

void read_palette(const char *bytes, const char *end, const tag_prefix *prefix, cell_style_table *out) {
  // The defaults go in first, so a part without indexedColors, or one that lists fewer colours
  // than the palette has, keeps them for the rest.
  for (int32_t i = 0; i < palette_size; i++) std::snprintf(out->palette[i], sizeof out->palette[i], "%s", default_palette[i]);
  prefixed_tag open, close, color;
  make_tag(prefix, "<", "indexedColors", &open);
  make_tag(prefix, "</", "indexedColors>", &close);
  make_tag(prefix, "<", "rgbColor", &color);
  const char *from, *to;
  if (!element_range(bytes, end, open, close, &from, &to)) return;
  int32_t i = 0;
  xml_attribute attribute;
  for (const char *p = from; i < palette_size && (p = find_tag(p, to, color.text)) != nullptr; p += color.len, i++) {
    // An rgbColor takes up its index even without a usable rgb: the entry then stays "" instead of
    // falling back to the default.
    out->palette[i][0] = '\0';
    for (const char *q = p + color.len; (q = next_attribute(q, to, &attribute)) != nullptr;) {
      if (!attribute_is(attribute, "rgb") || attribute.value.len != 8) continue;
      std::memcpy(out->palette[i], attribute.value.ptr, 8);
      out->palette[i][8] = '\0';
    }
  }
}

}  // namespace

namespace {

// Each cellXfs entry's xfId names a cellStyleXfs entry, and cellStyles
// names those entries; an entry that no cell style names has no name.
// Arrays are sized by the tags the part holds, never by its counts.
void read_cell_styles(part_buffer styles, cell_style_table *out) {
  out->style_names = nullptr;
  out->count = 0;
  const char *bytes = styles.bytes;
  const char *end = bytes != nullptr ? bytes + styles.length : nullptr;
  tag_prefix prefix;
  if (bytes != nullptr) find_element_prefix(bytes, end, "styleSheet", &prefix);
  else prefix.len = 0, prefix.bytes[0] = '\0';
  // Comes before the null check so that a workbook without a styles part still gets the default
  // palette.
  read_palette(bytes, end, &prefix, out);
  if (bytes == nullptr) return;
  prefixed_tag xfs, xfs_end, xf, style_list, style_list_end, style;
  make_tag(&prefix, "<", "cellXfs", &xfs);
  make_tag(&prefix, "</", "cellXfs>", &xfs_end);
  make_tag(&prefix, "<", "xf", &xf);
  make_tag(&prefix, "<", "cellStyles", &style_list);
  make_tag(&prefix, "</", "cellStyles>", &style_list_end);
  make_tag(&prefix, "<", "cellStyle", &style);
  xml_attribute attribute;

  const char *from, *to;
  named_style *named = nullptr;
  int32_t named_count = 0;
  if (element_range(bytes, end, style_list, style_list_end, &from, &to)) {
    const int32_t most = count_tags(from, to, style);
    named = static_cast<named_style *>(arena_alloc(sizeof(named_style) * static_cast<uint64_t>(most > 0 ? most : 1)));
    for (const char *p = from; named_count < most && (p = find_tag(p, to, style.text)) != nullptr; p += style.len) {
      named_style entry = {0, text_span{nullptr, 0}};
      for (const char *q = p + style.len; (q = next_attribute(q, to, &attribute)) != nullptr;) {
        if (attribute_is(attribute, "xfId")) entry.xf = parse_index(attribute.value.ptr, attribute.value.len);
        else if (attribute_is(attribute, "name")) entry.name = attribute.value;
      }
      // Entries without a name are dropped, so named_count can end below the tag count that sized
      // the array.
      if (entry.name.ptr == nullptr) continue;
      char *decoded = static_cast<char *>(arena_alloc(static_cast<uint64_t>(entry.name.len) + 1));
      entry.name = text_span{decoded, decode_entities(entry.name.ptr, entry.name.len, decoded)};
      named[named_count++] = entry;
    }
    // The binary search below needs this order. Being stable, the sort leaves styles that share an
    // xfId as the part lists them, and the first one wins: with (3, "Good") before (3, "Mine"),
    // entry 3 is called "Good".
    std::stable_sort(named, named + named_count, [](const named_style &a, const named_style &b) { return a.xf < b.xf; });
  }

  // The search for xf tags is kept inside cellXfs because cellStyleXfs holds xf elements too.
  // Without cellXfs the table stays at null and 0.
  if (!element_range(bytes, end, xfs, xfs_end, &from, &to)) return;
  const int32_t most = count_tags(from, to, xf);
  out->style_names = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(most > 0 ? most : 1)));
  for (const char *p = from; out->count < most && (p = find_tag(p, to, xf.text)) != nullptr; p += xf.len) {
    // An xf without an xfId counts as naming entry 0.
    int32_t id = 0;
    for (const char *q = p + xf.len; (q = next_attribute(q, to, &attribute)) != nullptr;)
      if (attribute_is(attribute, "xfId")) id = parse_index(attribute.value.ptr, attribute.value.len);
    const named_style *found = std::lower_bound(named, named + named_count, id,
                                                [](const named_style &a, int32_t x) { return a.xf < x; });
    // lower_bound gives the first xf not below id, so equality must be checked: with styles for 0
    // and 3, id 2 lands on 3 and gets no name. A cell format's index is its position here, so
    // unnamed ones are stored too.
    out->style_names[out->count++] = found < named + named_count && found->xf == id ? found->name : text_span{nullptr, 0};
  }
}

// The theme's colours as ARGB: opaque, their six digits as the scheme
// gives them.
void read_cell_theme(part_buffer theme, cell_style_table *out) {
  text_span colors[theme_color_count];
  read_theme_colors(theme, colors);
  for (int32_t i = 0; i < theme_color_count; i++) {
    out->theme[i][0] = '\0';
    // A colour that is not six bytes long leaves its entry "". Otherwise "1F497D" becomes
    // "FF1F497D".
    if (colors[i].len != 6) continue;
    std::memcpy(out->theme[i], "FF", 2);
    std::memcpy(out->theme[i] + 2, colors[i].ptr, 6);
    out->theme[i][8] = '\0';
  }
}

}  // namespace
