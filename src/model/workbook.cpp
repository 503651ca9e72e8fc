#include "model/workbook.h"

#include <cstring>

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
