#include "xlsx/workbook/cell_formats.h"

#include <cmath>
#include <cstring>

#include "columns/number.h"
#include "model/formats.h"
#include "runtime/arena.h"
#include "xlsx/markup/elements.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "xlsx/workbook/theme.h"

namespace {

// What the walk of the part gathers; the model is built from it at the end,
// when the palette (which the part states last) is known.
struct styles_walk {
  formats_model *model;
  tag_prefix prefix;
  const char *end;
  format_build build;           // the part's formats as written
  int32_t theme_rgb[theme_color_count];  // text ids of the theme's colours, as "FF" and their digits
  uint32_t sections;            // the sections read: a repeated one is passed over
  int32_t single, none, linear;  // text ids of frequent values
};

// A walk over the child elements of an open element.
struct child_walk {
  const char *p;    // where the next tag is looked for
  const char *end;
  int32_t *damage;  // set to damage_cut where the part ends before the parent's end tag
  bool done;
};

child_walk children_of(const element_tag *parent, const char *after, const char *end, int32_t *damage) {
  return child_walk{after, end, damage, parent->kind != element_start};
}

// The next child's start or empty tag; false at the parent's end tag.
bool next_child(child_walk *walk, element_tag *tag) {
  if (walk->done) return false;
  const char *next = next_element_tag(walk->p, walk->end, tag);
  if (next == nullptr) {
    *walk->damage = damage_cut;
    walk->done = true;
    walk->p = walk->end;
    return false;
  }
  walk->p = next;
  if (tag->kind == element_end) walk->done = true;
  return tag->kind != element_end;
}

// Passes over the content of a child that is not read.
void pass_child(child_walk *walk, const element_tag *tag) {
  int cut = 0;
  if (tag->kind == element_start) walk->p = skip_element_content(tag, walk->end, &cut);
  if (cut) *walk->damage = damage_cut;
}

// The local name of a tag of the part's namespace; empty for one of another.
text_span own_name(const styles_walk *s, const element_tag *tag) {
  bool foreign;
  const text_span local = tag_local_name(tag->name, &s->prefix, &foreign);
  return foreign ? text_span{nullptr, 0} : local;
}

// The name after the prefix of a tag of another namespace.
text_span foreign_name(const styles_walk *s, const element_tag *tag) {
  bool foreign;
  const text_span name = tag_local_name(tag->name, &s->prefix, &foreign);
  if (!foreign) return text_span{nullptr, 0};
  const char *colon = static_cast<const char *>(std::memchr(name.ptr, ':', static_cast<size_t>(name.len)));
  return text_span{colon + 1, static_cast<int32_t>(name.ptr + name.len - colon - 1)};
}

// An attribute's value as written; false where the tag has none of that name.
template <int N>
bool find_attribute(const element_tag *tag, const char (&name)[N], text_span *value) {
  xml_attribute attribute;
  for (const char *q = tag->attributes; (q = next_attribute(q, tag->close, &attribute)) != nullptr;) {
    if (attribute_is(attribute, name)) {
      *value = attribute.value;
      return true;
    }
  }
  return false;
}

text_span trimmed(text_span value) {
  while (value.len > 0 && in_class(white_space_class, value.ptr[0])) value.ptr++, value.len--;
  while (value.len > 0 && in_class(white_space_class, value.ptr[value.len - 1])) value.len--;
  return value;
}

// A boolean as the schema writes one ("1", "true", "0", "false"): any value
// but "0" and "false" is taken as true.
int8_t flag_of(text_span value) {
  value = trimmed(value);
  const bool no = (value.len == 1 && value.ptr[0] == '0') || (value.len == 5 && std::memcmp(value.ptr, "false", 5) == 0);
  return no ? 0 : 1;
}

template <int N>
int8_t flag_attribute(const element_tag *tag, const char (&name)[N], int8_t absent) {
  text_span value;
  return find_attribute(tag, name, &value) ? flag_of(value) : absent;
}

// A whole number (an optional sign, digits), or number_none.
int32_t whole_number(text_span value) {
  value = trimmed(value);
  int32_t i = value.len > 0 && (value.ptr[0] == '-' || value.ptr[0] == '+') ? 1 : 0;
  if (i == value.len) return number_none;
  int64_t v = 0;
  for (int32_t k = i; k < value.len; k++) {
    const char c = value.ptr[k];
    if (c < '0' || c > '9' || v > INT32_MAX) return number_none;
    v = v * 10 + (c - '0');
  }
  if (value.ptr[0] == '-') v = -v;
  return v > INT32_MAX || v <= INT32_MIN ? number_none : static_cast<int32_t>(v);
}

template <int N>
int32_t number_attribute(const element_tag *tag, const char (&name)[N], int32_t absent) {
  text_span value;
  return find_attribute(tag, name, &value) ? whole_number(value) : absent;
}

// A decimal (xsd:double as spreadsheets write one), or NaN; `absent`
// where the tag has no such attribute.
template <int N>
double decimal_attribute(const element_tag *tag, const char (&name)[N], double absent = NAN) {
  text_span value;
  double x;
  if (!find_attribute(tag, name, &value)) return absent;
  value = trimmed(value);
  return value.len > 0 && value.len < 64 && parse_number_text(value.ptr, value.len, &x) ? x : NAN;
}

// An attribute's text, its references decoded, as a text id (text_none where
// it is absent).
template <int N>
int32_t text_attribute(styles_walk *s, const element_tag *tag, const char (&name)[N]) {
  text_span value;
  if (!find_attribute(tag, name, &value)) return text_none;
  const text_span decoded = decode_span(value);
  return intern_text(&s->model->texts, decoded.ptr, decoded.len);
}

// ARGB digits as the file writes them; six hex digits (no alpha) have an
// opaque alpha put before them.
int32_t rgb_text(styles_walk *s, text_span value) {
  value = trimmed(value);
  if (is_hex_rgb(value)) return opaque_rgb(&s->model->texts, value);
  return intern_text(&s->model->texts, value.ptr, value.len);
}

// The theme part's colours as text ids of their ARGB digits, by their
// numbers; text_none for one the part lacks (or for all, without a part).
void read_theme_rgb(part_buffer theme, format_texts *texts, int32_t *rgb) {
  text_span theme_colors[theme_color_count];
  read_theme_colors(theme, theme_colors);
  for (int k = 0; k < theme_color_count; k++)
    rgb[k] = theme_colors[k].ptr != nullptr ? opaque_rgb(texts, theme_colors[k]) : text_none;
}

// A "<color>" (or "<fgColor>", "<bgColor>", "<rgbColor>"): automatic (the
// system's window text colour, black by default), a palette index
// (resolved once the palette is read), a theme colour or ARGB digits, in
// that order of precedence, with its tint.
void read_color(styles_walk *s, const element_tag *tag, format_color *color) {
  clear_color(color);
  text_span value;
  if (find_attribute(tag, "auto", &value) && flag_of(value)) {
    color->rgb = s->build.black;
    return;
  }
  if (find_attribute(tag, "rgb", &value)) color->rgb = rgb_text(s, value);
  const int32_t theme = number_attribute(tag, "theme", number_none);
  if (theme >= 0 && theme < theme_color_count) {
    color->theme = theme;
    color->rgb = s->theme_rgb[theme];
  }
  const int32_t indexed = number_attribute(tag, "indexed", number_none);
  if (indexed != number_none && indexed >= 0) color->indexed = indexed;
  color->tint = decimal_attribute(tag, "tint");
}

// The first child of the given name is read; a repeated one is passed over.
template <int N>
bool first_of(text_span local, const char (&name)[N], uint32_t *seen, uint32_t bit) {
  if (!local_name_equals(local, name) || (*seen & bit)) return false;
  *seen |= bit;
  return true;
}

// A font property element ("<b/>", "<b val="0"/>"): true unless its val
// says false.
int8_t property_flag(const element_tag *tag) { return flag_attribute(tag, "val", 1); }

void read_font(styles_walk *s, const element_tag *tag, child_walk *list) {
  format_font *font = new_format_font(s->model);
  if (font == nullptr) return pass_child(list, tag);
  uint32_t seen = 0;
  child_walk inner = children_of(tag, list->p, s->end, list->damage);
  element_tag child;
  while (next_child(&inner, &child)) {
    const text_span local = own_name(s, &child);
    if (first_of(local, "b", &seen, 1)) {
      font->bold = property_flag(&child);
    } else if (first_of(local, "i", &seen, 2)) {
      font->italic = property_flag(&child);
    } else if (first_of(local, "strike", &seen, 4)) {
      font->strike = property_flag(&child);
    } else if (first_of(local, "u", &seen, 8)) {
      const int32_t style = text_attribute(s, &child, "val");
      font->underline = style == text_none ? s->single : style;
    } else if (first_of(local, "vertAlign", &seen, 16)) {
      font->vert_align = text_attribute(s, &child, "val");
    } else if (first_of(local, "sz", &seen, 32)) {
      font->size = decimal_attribute(&child, "val");
    } else if (first_of(local, "color", &seen, 64)) {
      read_color(s, &child, &font->color);
    } else if (first_of(local, "name", &seen, 128)) {
      font->name = text_attribute(s, &child, "val");
    } else if (first_of(local, "family", &seen, 256)) {
      font->family = number_attribute(&child, "val", number_none);
    } else if (first_of(local, "scheme", &seen, 512)) {
      font->scheme = text_attribute(s, &child, "val");
    }
    pass_child(&inner, &child);
  }
  list->p = inner.p;
}

void read_pattern_fill(styles_walk *s, const element_tag *tag, child_walk *list, format_fill *fill) {
  // "none" is no pattern, as where the attribute is absent.
  const int32_t type = text_attribute(s, tag, "patternType");
  fill->pattern_type = type == s->none ? text_none : type;
  uint32_t seen = 0;
  child_walk inner = children_of(tag, list->p, s->end, list->damage);
  element_tag child;
  while (next_child(&inner, &child)) {
    const text_span local = own_name(s, &child);
    if (first_of(local, "fgColor", &seen, 1)) read_color(s, &child, &fill->pattern_fg);
    if (first_of(local, "bgColor", &seen, 2)) read_color(s, &child, &fill->pattern_bg);
    pass_child(&inner, &child);
  }
  list->p = inner.p;
}

// A linear gradient (the default type) has an angle; any other (a path)
// has a box, whose sides default to 0. Each reads as NA for the other.
void read_gradient_fill(styles_walk *s, const element_tag *tag, child_walk *list, format_fill *fill) {
  fill->gradient_type = text_attribute(s, tag, "type");
  if (fill->gradient_type == text_none || fill->gradient_type == s->linear) {
    fill->degree = whole_degrees(decimal_attribute(tag, "degree", 0));
  } else {
    fill->left = decimal_attribute(tag, "left", 0);
    fill->right = decimal_attribute(tag, "right", 0);
    fill->top = decimal_attribute(tag, "top", 0);
    fill->bottom = decimal_attribute(tag, "bottom", 0);
  }
  int stops = 0;
  child_walk inner = children_of(tag, list->p, s->end, list->damage);
  element_tag child;
  while (next_child(&inner, &child)) {
    if (stops < 2 && local_name_equals(own_name(s, &child), "stop")) {
      gradient_stop *stop = &fill->stops[stops++];
      stop->position = decimal_attribute(&child, "position");
      child_walk colors = children_of(&child, inner.p, s->end, list->damage);
      element_tag color;
      uint32_t seen = 0;
      while (next_child(&colors, &color)) {
        if (first_of(own_name(s, &color), "color", &seen, 1)) read_color(s, &color, &stop->color);
        pass_child(&colors, &color);
      }
      inner.p = colors.p;
      continue;
    }
    pass_child(&inner, &child);
  }
  list->p = inner.p;
}

void read_fill(styles_walk *s, const element_tag *tag, child_walk *list) {
  format_fill *fill = new_format_fill(s->model);
  if (fill == nullptr) return pass_child(list, tag);
  uint32_t seen = 0;
  child_walk inner = children_of(tag, list->p, s->end, list->damage);
  element_tag child;
  while (next_child(&inner, &child)) {
    const text_span local = own_name(s, &child);
    if (first_of(local, "patternFill", &seen, 1)) {
      read_pattern_fill(s, &child, &inner, fill);
    } else if (first_of(local, "gradientFill", &seen, 2)) {
      read_gradient_fill(s, &child, &inner, fill);
    } else {
      pass_child(&inner, &child);
    }
  }
  list->p = inner.p;
}

// The edges' elements, in border_side order.
const char *const edge_names[side_count] = {"left", "right", "start", "end", "top", "bottom", "diagonal", "vertical",
                                            "horizontal"};

void read_border(styles_walk *s, const element_tag *tag, child_walk *list) {
  format_border *border = new_format_border(s->model);
  if (border == nullptr) return pass_child(list, tag);
  border->diagonal_down = flag_attribute(tag, "diagonalDown", 0);
  border->diagonal_up = flag_attribute(tag, "diagonalUp", 0);
  border->outline = flag_attribute(tag, "outline", 0);
  uint32_t seen = 0;
  child_walk inner = children_of(tag, list->p, s->end, list->damage);
  element_tag child;
  while (next_child(&inner, &child)) {
    const text_span local = own_name(s, &child);
    int side = -1;
    for (int k = 0; k < side_count && side < 0; k++)
      if (local.len == static_cast<int32_t>(std::strlen(edge_names[k])) &&
          std::memcmp(local.ptr, edge_names[k], static_cast<size_t>(local.len)) == 0 && !(seen & (1u << k)))
        side = k;
    if (side < 0) {
      pass_child(&inner, &child);
      continue;
    }
    seen |= 1u << side;
    border_edge *edge = &border->edges[side];
    edge->style = text_attribute(s, &child, "style");
    // An edge that states no style draws no line: its colour is not taken.
    if (edge->style == text_none) {
      pass_child(&inner, &child);
      continue;
    }
    child_walk colors = children_of(&child, inner.p, s->end, list->damage);
    element_tag color;
    uint32_t color_seen = 0;
    while (next_child(&colors, &color)) {
      if (first_of(own_name(s, &color), "color", &color_seen, 1)) read_color(s, &color, &edge->color);
      pass_child(&colors, &color);
    }
    inner.p = colors.p;
  }
  list->p = inner.p;
}

// "readingOrder": 0 context, 1 left to right, 2 right to left.
int32_t reading_order(int32_t value) { return value >= 0 && value <= 2 ? value : number_none; }

void read_alignment(styles_walk *s, const element_tag *tag, format_alignment *alignment) {
  const int32_t horizontal = text_attribute(s, tag, "horizontal");
  const int32_t vertical = text_attribute(s, tag, "vertical");
  if (horizontal != text_none) alignment->horizontal = horizontal;
  if (vertical != text_none) alignment->vertical = vertical;
  alignment->wrap_text = flag_attribute(tag, "wrapText", 0);
  alignment->reading_order = reading_order(number_attribute(tag, "readingOrder", 0));
  alignment->indent = number_attribute(tag, "indent", 0);
  alignment->justify_last_line = flag_attribute(tag, "justifyLastLine", 0);
  alignment->shrink_to_fit = flag_attribute(tag, "shrinkToFit", 0);
  alignment->text_rotation = number_attribute(tag, "textRotation", 0);
}

// One "<xf>" of either list. Each "apply" attribute is true where absent: a
// format applies its own parts unless it says it does not.
void read_xf(styles_walk *s, const element_tag *tag, child_walk *list, format_table *table) {
  xf_record *xf = static_cast<xf_record *>(new_format_item(s->model, table, sizeof(xf_record)));
  if (xf == nullptr) return pass_child(list, tag);
  // One pass over the attributes: the cell formats are most of the part.
  xf->applied = every_part;
  uint32_t given = 0;
  xml_attribute attribute;
  for (const char *q = tag->attributes; (q = next_attribute(q, tag->close, &attribute)) != nullptr;) {
    const text_span value = attribute.value;
    if (attribute_is(attribute, "numFmtId") && !(given & 1)) {
      xf->number_format = whole_number(value), given |= 1;
    } else if (attribute_is(attribute, "fontId") && !(given & 2)) {
      xf->font = whole_number(value), given |= 2;
    } else if (attribute_is(attribute, "fillId") && !(given & 4)) {
      xf->fill = whole_number(value), given |= 4;
    } else if (attribute_is(attribute, "borderId") && !(given & 8)) {
      xf->border = whole_number(value), given |= 8;
    } else if (attribute_is(attribute, "xfId") && !(given & 16)) {
      xf->style = whole_number(value), given |= 16;
    } else {
      int part = 0;
      if (attribute_is(attribute, "applyNumberFormat")) part = part_number_format;
      if (attribute_is(attribute, "applyFont")) part = part_font;
      if (attribute_is(attribute, "applyFill")) part = part_fill;
      if (attribute_is(attribute, "applyBorder")) part = part_border;
      if (attribute_is(attribute, "applyAlignment")) part = part_alignment;
      if (attribute_is(attribute, "applyProtection")) part = part_protection;
      if (part != 0 && !(given & (static_cast<uint32_t>(part) << 5))) {
        given |= static_cast<uint32_t>(part) << 5;
        if (!flag_of(value)) xf->applied &= ~part;
      }
    }
  }
  plain_alignment(&s->build, &xf->alignment);
  xf->protection = format_protection{1, 0};
  uint32_t seen = 0;
  child_walk inner = children_of(tag, list->p, s->end, list->damage);
  element_tag child;
  while (next_child(&inner, &child)) {
    const text_span local = own_name(s, &child);
    if (first_of(local, "alignment", &seen, 1)) read_alignment(s, &child, &xf->alignment);
    if (first_of(local, "protection", &seen, 2)) {
      xf->protection.locked = flag_attribute(&child, "locked", 1);
      xf->protection.hidden = flag_attribute(&child, "hidden", 0);
    }
    pass_child(&inner, &child);
  }
  list->p = inner.p;
}

void read_cell_xf(styles_walk *s, const element_tag *tag, child_walk *list) { read_xf(s, tag, list, &s->build.cell_xfs); }
void read_style_xf(styles_walk *s, const element_tag *tag, child_walk *list) { read_xf(s, tag, list, &s->build.style_xfs); }

void read_number_format(styles_walk *s, const element_tag *tag, child_walk *list) {
  const int32_t id = number_attribute(tag, "numFmtId", number_none);
  text_span code;
  const bool has_code = find_attribute(tag, "formatCode", &code);
  pass_child(list, tag);
  if (id == number_none) return;
  add_number_format(s->model, &s->build, id, has_code ? number_format_code(&s->model->texts, decode_span(code)) : text_none);
}

void read_cell_style(styles_walk *s, const element_tag *tag, child_walk *list) {
  const int32_t xf = number_attribute(tag, "xfId", number_none);
  const int32_t name = text_attribute(s, tag, "name");
  pass_child(list, tag);
  if (xf == number_none || name == text_none) return;
  add_style_name(s->model, &s->build, xf, name);
}

// "<indexedColors>" inside "<colors>": its colours replace the palette's
// first entries.
void read_palette(styles_walk *s, const element_tag *tag, child_walk *list) {
  child_walk inner = children_of(tag, list->p, s->end, list->damage);
  element_tag child;
  bool done = false;
  while (next_child(&inner, &child)) {
    if (!done && local_name_equals(own_name(s, &child), "indexedColors")) {
      done = true;
      child_walk colors = children_of(&child, inner.p, s->end, list->damage);
      element_tag color;
      for (int32_t k = 0; next_child(&colors, &color);) {
        if (k < 64 && local_name_equals(own_name(s, &color), "rgbColor")) {
          text_span value;
          s->build.palette[k++] = find_attribute(&color, "rgb", &value) ? rgb_text(s, value) : text_none;
        }
        pass_child(&colors, &color);
      }
      inner.p = colors.p;
      continue;
    }
    pass_child(&inner, &child);
  }
  list->p = inner.p;
}

typedef void (*item_reader)(styles_walk *s, const element_tag *tag, child_walk *list);

// How deep markup compatibility's "<mc:AlternateContent>" may nest in a list
// before its content is passed over.
const int alternate_depth_limit = 8;

// The items of a list section ("<fonts>": each "<font>"). An item wrapped
// in "<mc:AlternateContent>" is read from its "<mc:Fallback>": the
// "<mc:Choice>" holds it in markup of an extension quon does not read.
void read_items(styles_walk *s, child_walk *list, const char *item, item_reader read, int depth) {
  const int32_t item_length = static_cast<int32_t>(std::strlen(item));
  element_tag tag;
  while (next_child(list, &tag)) {
    const text_span local = own_name(s, &tag);
    if (local.len == item_length && std::memcmp(local.ptr, item, static_cast<size_t>(item_length)) == 0) {
      read(s, &tag, list);
      continue;
    }
    if (depth < alternate_depth_limit && local_name_equals(foreign_name(s, &tag), "AlternateContent")) {
      child_walk alternate = children_of(&tag, list->p, s->end, list->damage);
      element_tag choice;
      while (next_child(&alternate, &choice)) {
        if (local_name_equals(foreign_name(s, &choice), "Fallback")) {
          child_walk fallback = children_of(&choice, alternate.p, s->end, list->damage);
          read_items(s, &fallback, item, read, depth + 1);
          alternate.p = fallback.p;
        } else {
          pass_child(&alternate, &choice);
        }
      }
      list->p = alternate.p;
      continue;
    }
    pass_child(list, &tag);
  }
}

// The sections of "<styleSheet>" that are read, each with its items.
struct styles_section {
  const char *name;
  const char *item;
  item_reader read;
};
const styles_section styles_sections[] = {
    {"numFmts", "numFmt", read_number_format}, {"fonts", "font", read_font},
    {"fills", "fill", read_fill},              {"borders", "border", read_border},
    {"cellStyleXfs", "xf", read_style_xf},     {"cellXfs", "xf", read_cell_xf},
    {"cellStyles", "cellStyle", read_cell_style}};
const int styles_section_count = sizeof styles_sections / sizeof styles_sections[0];
// Bits of styles_walk.sections.
const uint32_t fonts_section = 1u << 1, fills_section = 1u << 2, borders_section = 1u << 3,
               style_xfs_section = 1u << 4, cell_xfs_section = 1u << 5, colors_section = 1u << styles_section_count;

void walk_style_sheet(styles_walk *s, const element_tag *root, const char *after) {
  child_walk sections = children_of(root, after, s->end, &s->model->damage);
  element_tag tag;
  while (next_child(&sections, &tag)) {
    const text_span local = own_name(s, &tag);
    int section = -1;
    for (int k = 0; k < styles_section_count && section < 0; k++)
      if (local.len == static_cast<int32_t>(std::strlen(styles_sections[k].name)) &&
          std::memcmp(local.ptr, styles_sections[k].name, static_cast<size_t>(local.len)) == 0)
        section = k;
    if (section >= 0 && !(s->sections & (1u << section))) {
      s->sections |= 1u << section;
      child_walk items = children_of(&tag, sections.p, s->end, sections.damage);
      read_items(s, &items, styles_sections[section].item, styles_sections[section].read, 0);
      sections.p = items.p;
    } else if (local_name_equals(local, "colors") && !(s->sections & colors_section)) {
      s->sections |= colors_section;
      read_palette(s, &tag, &sections);
    } else {
      pass_child(&sections, &tag);
    }
  }
}

// The lists a part gives, from the sections it was read to have.
uint32_t given_lists(uint32_t sections) {
  return (sections & fonts_section ? list_fonts : 0) | (sections & fills_section ? list_fills : 0) |
         (sections & borders_section ? list_borders : 0) | (sections & style_xfs_section ? list_style_xfs : 0) |
         (sections & cell_xfs_section ? list_cell_xfs : 0);
}

void read_cell_formats(part_buffer styles, part_buffer theme, formats_model *model) {
  init_formats_model(model);
  styles_walk *s = static_cast<styles_walk *>(arena_alloc(sizeof(styles_walk)));
  std::memset(s, 0, sizeof *s);
  s->model = model;
  format_texts *texts = &model->texts;
  init_format_build(model, &s->build);
  s->single = intern_literal(texts, "single");
  s->none = intern_literal(texts, "none");
  s->linear = intern_literal(texts, "linear");
  read_theme_rgb(theme, texts, s->theme_rgb);

  if (styles.bytes != nullptr) {
    s->end = styles.bytes + styles.length;
    const char *name = find_element_prefix(styles.bytes, s->end, "styleSheet", &s->prefix);
    element_tag root;
    const char *after = name != nullptr ? next_element_tag(name - 1 - s->prefix.len, s->end, &root) : nullptr;
    if (after != nullptr && root.kind != element_end)
      walk_style_sheet(s, &root, after);
    else
      model->damage = name != nullptr ? damage_cut : damage_no_root;
  }
  s->build.lists = given_lists(s->sections);
  add_default_formats(model, &s->build, s->theme_rgb[1]);
  resolve_palette(model, &s->build);
  build_cell_formats(model, &s->build);
}

}  // namespace
