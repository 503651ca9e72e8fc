#include "xlsx/workbook/theme.h"

#include <cstring>

#include "xlsx/markup/elements.h"
#include "xlsx/markup/scan.h"

namespace {

// The elements of "<a:clrScheme>" in the order cell formats number them.
const char *const theme_color_names[theme_color_count] = {"lt1",     "dk1",     "lt2",     "dk2",
                                                          "accent1", "accent2", "accent3", "accent4",
                                                          "accent5", "accent6", "hlink",   "folHlink"};

bool is_hex_rgb(text_span value) {
  if (value.len != 6) return false;
  for (int32_t i = 0; i < 6; i++) {
    const char c = value.ptr[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The six hex digits of the colour element that opens a scheme colour: a
// "<a:srgbClr val>", or a "<a:sysClr>" by the "lastClr" it was saved with
// (the system colour's value then). Other colour models are left out.
text_span scheme_color_value(const element_tag *tag, const tag_prefix *prefix) {
  bool foreign;
  const text_span local = tag_local_name(tag->name, prefix, &foreign);
  const bool srgb = local_name_equals(local, "srgbClr");
  if (foreign || (!srgb && !local_name_equals(local, "sysClr"))) return text_span{nullptr, 0};
  xml_attribute attribute;
  for (const char *q = tag->attributes; (q = next_attribute(q, tag->close, &attribute)) != nullptr;)
    if ((srgb ? attribute_is(attribute, "val") : attribute_is(attribute, "lastClr")) && is_hex_rgb(attribute.value))
      return attribute.value;
  return text_span{nullptr, 0};
}

// Each of the twelve colours of the part's "<a:clrScheme>" by its element's
// name, wherever the scheme lists it; {null, 0} for one it lacks.
void read_theme_colors(part_buffer theme, text_span *colors) {
  for (int i = 0; i < theme_color_count; i++) colors[i] = text_span{nullptr, 0};
  if (theme.bytes == nullptr) return;
  const char *end = theme.bytes + theme.length;
  tag_prefix prefix;
  const char *scheme = find_element_prefix(theme.bytes, end, "clrScheme", &prefix);
  if (scheme == nullptr) return;
  element_tag tag;
  const char *p = next_element_tag(scheme - 1 - prefix.len, end, &tag);
  if (p == nullptr || tag.kind != element_start) return;
  int depth = 0;
  int current = -1;  // the scheme colour whose element was just opened
  while ((p = next_element_tag(p, end, &tag)) != nullptr) {
    if (tag.kind == element_end) {
      if (--depth < 0) return;
      continue;
    }
    if (depth == 0) {
      bool foreign;
      const text_span local = tag_local_name(tag.name, &prefix, &foreign);
      current = -1;
      for (int i = 0; i < theme_color_count && !foreign && tag.kind == element_start; i++)
        if (colors[i].ptr == nullptr && local.len == static_cast<int32_t>(std::strlen(theme_color_names[i])) &&
            std::memcmp(local.ptr, theme_color_names[i], static_cast<size_t>(local.len)) == 0)
          current = i;
    } else if (depth == 1 && current >= 0) {
      // The colour is the scheme colour's first element.
      colors[current] = scheme_color_value(&tag, &prefix);
      current = -1;
    }
    if (tag.kind == element_start) depth++;
  }
}

}  // namespace
