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

int encode_utf8(uint32_t c, char *out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Appends a UTF-16 code unit as UTF-8; *pending holds a high surrogate
// that waits for its low half (0: none). A surrogate without its other
// half becomes U+FFFD. Returns the bytes written (at most 7).
int put_utf16_unit(uint32_t unit, uint32_t *pending, char *out) {
  int n = 0;
  if (*pending != 0) {
    const uint32_t high = *pending;
    *pending = 0;
    if (unit >= 0xDC00 && unit < 0xE000) return encode_utf8(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), out);
    n = encode_utf8(0xFFFD, out);
  }
  if (unit >= 0xD800 && unit < 0xDC00) {
    *pending = unit;
    return n;
  }
  return n + encode_utf8(unit >= 0xDC00 && unit < 0xE000 ? 0xFFFD : unit, out + n);
}

// Ends a run of code units: a high surrogate still waiting becomes U+FFFD.
int end_utf16(uint32_t *pending, char *out) {
  if (*pending == 0) return 0;
  *pending = 0;
  return encode_utf8(0xFFFD, out);
}

}  // namespace
