#include "columns/cell_text.h"

namespace {

// Tab, line feed, carriage return and space: XML's white space.
inline bool is_trimmed_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

text_span trim_span(text_span span) {
  const char *p = span.ptr;
  const char *e = span.len > 0 ? span.ptr + span.len : span.ptr;
  while (p < e && is_trimmed_space(*p)) p++;
  if (p == e) return text_span{e, 0};
  while (e > p && is_trimmed_space(e[-1])) e--;
  return text_span{p, static_cast<int32_t>(e - p)};
}

// Bijective base 26, the inverse of column_index: 1 is A, 26 is Z, 27 is
// AA, 16384 is XFD. Writes at most 7 letters, no terminator.
int column_letters(int64_t n, char *out) {
  char reversed[8];
  int length = 0;
  while (n > 0 && length < 7) {
    reversed[length++] = static_cast<char>('A' + (n - 1) % 26);
    n = (n - 1) / 26;
  }
  for (int i = 0; i < length; i++) out[i] = reversed[length - 1 - i];
  return length;
}

}  // namespace
