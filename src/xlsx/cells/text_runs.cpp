#include "xlsx/cells/text_runs.h"

#include <cmath>
#include <cstring>

#include "columns/number.h"
#include "xlsx/cells/cell_markup.h"
#include "xlsx/markup/text.h"

namespace {

// The local name after "<" (and the prefix) at q, or null for markup of
// another prefix or a construct.
const char *run_markup_name(const char *q, const char *end, const tag_prefix *prefix) {
  if (q + 1 >= end || q[1] == '/' || q[1] == '!' || q[1] == '?') return nullptr;
  return after_prefix(q + 1, end, prefix);
}

// Whether the name at n is exactly `name` (a tag boundary after it).
bool markup_name_is(const char *n, const char *end, const char *name) {
  const size_t k = std::strlen(name);
  return n != nullptr && static_cast<size_t>(end - n) > k && std::memcmp(n, name, k) == 0 && in_class(tag_boundary_class, n[k]);
}

// The next "<" at or after p that is not inside a construct; null at the end.
const char *next_markup(const char *p, const char *end) {
  for (;;) {
    const char *q = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    if (q == nullptr || q + 1 >= end) return nullptr;
    if (q[1] != '!' && q[1] != '?') return q;
    p = construct_end(q, end, construct_at(q, end));
    if (p == nullptr) return nullptr;
  }
}

bool has_text_runs(const char *start, const char *end, const tag_prefix *prefix) {
  for (const char *q = next_markup(start, end); q != nullptr; q = next_markup(q + 1, end))
    if (markup_name_is(run_markup_name(q, end, prefix), end, "r")) return true;
  return false;
}

// xsd:boolean, true where the value is absent (a bare <b/>).
int8_t font_flag(text_span value, bool present) {
  if (!present) return 1;
  return !((value.len == 1 && value.ptr[0] == '0') || (value.len == 5 && std::memcmp(value.ptr, "false", 5) == 0));
}

double number_attribute(text_span value) {
  double v;
  const text_span trimmed = trim_span(value);
  return parse_number_text(trimmed.ptr, trimmed.len, &v) ? v : NAN;
}

// The font that the rPr element [start, end) sets.
void read_run_font(const char *start, const char *end, pool_cursor *memory, text_run *run) {
  run->has_font = 1;
  run->bold = run->italic = run->strike = 0;
  for (const char *q = next_markup(start, end); q != nullptr; q = next_markup(q + 1, end)) {
    element_name name;
    if (q[1] == '/' || !read_element_name(q, end, &name)) continue;
    text_span val = {nullptr, 0};
    bool has_val = false;
    xml_attribute attribute;
    const text_span local = name.local;
    const bool is_color = span_is_literal(local, "color");
    for (const char *a = name.after; (a = next_attribute(a, end, &attribute)) != nullptr;) {
      if (attribute_is(attribute, "val")) {
        val = attribute.value;
        has_val = true;
      } else if (is_color && attribute_is(attribute, "rgb")) {
        run->rgb = keep_attribute(memory, attribute.value);
      } else if (is_color && attribute_is(attribute, "theme")) {
        run->theme = parse_index(attribute.value.ptr, attribute.value.len);
      } else if (is_color && attribute_is(attribute, "indexed")) {
        run->indexed = parse_index(attribute.value.ptr, attribute.value.len);
      } else if (is_color && attribute_is(attribute, "tint")) {
        run->tint = number_attribute(attribute.value);
      }
    }
    if (span_is_literal(local, "b")) run->bold = font_flag(val, has_val);
    else if (span_is_literal(local, "i")) run->italic = font_flag(val, has_val);
    else if (span_is_literal(local, "strike")) run->strike = font_flag(val, has_val);
    else if (span_is_literal(local, "u")) run->underline = has_val ? keep_attribute(memory, val) : text_span{"single", 6};
    else if (span_is_literal(local, "vertAlign") && has_val) run->vert_align = keep_attribute(memory, val);
    else if (span_is_literal(local, "sz") && has_val) run->size = number_attribute(val);
    else if (span_is_literal(local, "rFont") && has_val) run->font = keep_attribute(memory, val);
    else if (span_is_literal(local, "family") && has_val) run->family = parse_index(val.ptr, val.len);
    else if (span_is_literal(local, "scheme") && has_val) run->scheme = keep_attribute(memory, val);
  }
}

// One <r> element's content [start, end): its font, then its text.
void read_run(const char *start, const char *end, const tag_prefix *prefix, pool_cursor *memory, text_run *run) {
  std::memset(run, 0, sizeof *run);
  run->bold = run->italic = run->strike = -1;
  run->theme = run->indexed = run->family = -1;
  run->size = run->tint = NAN;
  for (const char *q = next_markup(start, end); q != nullptr; q = next_markup(q + 1, end)) {
    const char *n = run_markup_name(q, end, prefix);
    if (!markup_name_is(n, end, "rPr")) continue;
    int empty;
    const char *content = end_of_tag(n + 3, end, &empty);
    if (empty) break;
    const char *close = find_end_tag(content, end, prefix, "rPr>", 4);
    read_run_font(content, close != nullptr ? close : end, memory, run);
    break;
  }
  text_span text;
  if (next_text_run(start, end, prefix, &text) != nullptr) run->text = keep_element_text(memory, text.ptr, text.len);
  else run->text = text_span{"", 0};
}

// Passes over the run or phonetic reading whose name is at n: the byte
// after its end, or end.
const char *past_element(const char *n, const char *end, const tag_prefix *prefix, const char *closing, int length,
                         const char **content, const char **close) {
  int empty;
  *content = end_of_tag(n, end, &empty);
  *close = empty ? *content : find_end_tag(*content, end, prefix, closing, length);
  if (*close == nullptr) *close = end;
  return empty || *close == end ? *close : *close + 2 + prefix->len + length;
}

run_list read_text_runs(const char *start, const char *end, const tag_prefix *prefix, pool_cursor *memory) {
  int32_t count = 0;
  const char *content;
  const char *close;
  for (const char *q = next_markup(start, end); q != nullptr && q < end;) {
    const char *n = run_markup_name(q, end, prefix);
    if (markup_name_is(n, end, "r")) {
      count++;
      q = next_markup(past_element(n + 1, end, prefix, "r>", 2, &content, &close), end);
    } else if (markup_name_is(n, end, "rPh")) {
      q = next_markup(past_element(n + 3, end, prefix, "rPh>", 4, &content, &close), end);
    } else {
      q = next_markup(q + 1, end);
    }
  }
  run_list list = {static_cast<text_run *>(keep_bytes(memory, sizeof(text_run) * static_cast<uint64_t>(count))), 0};
  for (const char *q = next_markup(start, end); q != nullptr && q < end && list.count < count;) {
    const char *n = run_markup_name(q, end, prefix);
    if (markup_name_is(n, end, "r")) {
      const char *after = past_element(n + 1, end, prefix, "r>", 2, &content, &close);
      read_run(content, close, prefix, memory, &list.runs[list.count++]);
      q = next_markup(after, end);
    } else if (markup_name_is(n, end, "rPh")) {
      q = next_markup(past_element(n + 3, end, prefix, "rPh>", 4, &content, &close), end);
    } else {
      q = next_markup(q + 1, end);
    }
  }
  return list;
}

void keep_rich_item(void *data, int32_t index, const char *start, const char *end, const tag_prefix *prefix) {
  rich_strings *strings = static_cast<rich_strings *>(data);
  if (!has_text_runs(start, end, prefix)) return;
  rich_item *item = static_cast<rich_item *>(push_item(&strings->items, strings->memory));
  item->item = index;
  item->runs = read_text_runs(start, end, prefix, strings->memory);
}

const run_list *find_rich_item(const rich_strings *strings, int32_t item) {
  int64_t low = 0;
  int64_t high = strings->items.count;
  while (low < high) {
    const int64_t mid = low + (high - low) / 2;
    if (static_cast<const rich_item *>(item_at(&strings->items, mid))->item < item) low = mid + 1;
    else high = mid;
  }
  if (low == strings->items.count) return nullptr;
  const rich_item *found = static_cast<const rich_item *>(item_at(&strings->items, low));
  return found->item == item ? &found->runs : nullptr;
}

}  // namespace
