#include "model/workbook.h"

#include <algorithm>
#include <cstring>

#include "runtime/arena.h"

namespace {

// The sheet a request names: by its 1-based position in the list (number),
// or, when name is not null, the first whose decoded name matches byte for
// byte. Returns its index, or -1.
int64_t find_sheet_entry(const workbook_model *model, int64_t number, const char *name) {
  if (name == nullptr) return number >= 1 && number <= model->sheet_count ? number - 1 : -1;
  const size_t length = std::strlen(name);
  for (int64_t i = 0; i < model->sheet_count; i++) {
    const text_span s = model->sheets[i].name;
    if (static_cast<size_t>(s.len) == length && (length == 0 || std::memcmp(s.ptr, name, length) == 0)) return i;
  }
  return -1;
}

bool span_less(text_span a, text_span b) {
  const int32_t shorter = std::min(a.len, b.len);
  const int c = shorter > 0 ? std::memcmp(a.ptr, b.ptr, static_cast<size_t>(shorter)) : 0;
  return c != 0 ? c < 0 : a.len < b.len;
}

int64_t *order_sheet_names(const workbook_model *model) {
  const int64_t n = model->sheet_count;
  int64_t *order = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * static_cast<uint64_t>(n + 1)));
  for (int64_t i = 0; i < n; i++) order[i] = i;
  const sheet_entry *sheets = model->sheets;
  // Stable, so that of several sheets of one name the first comes first.
  std::stable_sort(order, order + n, [sheets](int64_t x, int64_t y) { return span_less(sheets[x].name, sheets[y].name); });
  return order;
}

int64_t find_ordered_sheet(const workbook_model *model, const int64_t *order, text_span name) {
  const sheet_entry *sheets = model->sheets;
  // The first position whose name is not below the one asked for: of
  // several sheets of that name, the first in the list.
  const int64_t *end = order + model->sheet_count;
  const int64_t *first =
      std::lower_bound(order, end, name, [sheets](int64_t x, text_span wanted) { return span_less(sheets[x].name, wanted); });
  return first != end && !span_less(name, sheets[*first].name) ? *first : -1;
}

int64_t find_ordered_sheet(const workbook_model *model, const int64_t *order, const char *name) {
  return find_ordered_sheet(model, order, text_span{name, static_cast<int32_t>(std::strlen(name))});
}

// Whether a cell style shows a date: the rule every format shares, by the
// number format's id (xlsx and xls number their built-in formats alike)
// or by its code.

// Built-in number formats that show dates or times.
bool is_builtin_date_format(int32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

// A format shows a date or time when a date letter stands outside what
// only looks like one (ECMA-376 Part 1, 18.8.31): quoted text, a
// backslash's escaped character, the character after "_" (a space as wide
// as it) or "*" (repeated to fill the cell), and bracketed sections
// (colours such as [Magenta], conditions, locales), or when it has an
// elapsed-time section ([h], [mm], [ss]): a bracket holding only h, m or s.
int is_date_format_code(text_span code) {
  const char *p = code.ptr;
  const char *end = code.ptr + (code.len > 0 ? code.len : 0);
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      const char *close = static_cast<const char *>(std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
      if (close == nullptr) return 0;
      p = close + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      p += 2;
    } else if (c == '[') {
      if (p + 1 >= end) return 0;
      const char *close = static_cast<const char *>(std::memchr(p + 1, ']', static_cast<size_t>(end - p - 1)));
      if (close == nullptr) return 0;
      const char *q = p + 1;
      while (q < close && std::strchr("hmsHMS", *q) != nullptr && *q != '\0') q++;
      if (q == close && close > p + 1) return 1;
      p = close + 1;
    } else if (std::strchr("dmyhsDMYHS", c) != nullptr && c != '\0') {
      return 1;
    } else {
      p++;
    }
  }
  return 0;
}

}  // namespace
