#include "markup/text.h"

#include <cstring>

#include "markup/scan.h"

namespace {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. Returns the sequence length, or 0 when none starts here.
int decode_utf8_char(const char *position, const char *end, uint32_t *code_point) {
  if (position >= end) return 0;
  const unsigned char lead = static_cast<unsigned char>(*position);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int length;
  uint32_t c;
  uint32_t minimum;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (end - position < length) return 0;
  for (int i = 1; i < length; i++) {
    const unsigned char b = static_cast<unsigned char>(position[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code_point = c;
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

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character reference "&#digits;" or "&#xhex;" at s (n bytes left, s[0]
// is "&" and s[1] is "#"). Returns the bytes consumed and writes the code
// point in UTF-8, or returns 0 when the form does not qualify.
int character_reference(const char *s, int32_t n, char *out, int *written) {
  const bool hex = n > 2 && (s[2] == 'x' || s[2] == 'X');
  const int base = hex ? 16 : 10;
  const int max_digits = hex ? 6 : 7;
  int32_t i = hex ? 3 : 2;
  const int32_t first = i;
  uint32_t value = 0;
  while (i < n && i - first <= max_digits) {
    const int d = hex ? hex_digit(static_cast<unsigned char>(s[i]))
                      : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) break;
    value = value * base + static_cast<uint32_t>(d);
    i++;
  }
  const int32_t digits = i - first;
  if (digits == 0 || digits > max_digits || i >= n || s[i] != ';') return 0;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *written = encode_utf8(value, out);
  return i + 1;
}

// One level of decoding; an unrecognised reference is copied as text. Every
// replacement is shorter than what it replaces, so output needs at most
// length bytes.
int32_t decode_entities(const char *source, int32_t length, char *output) {
  if (length <= 0) return 0;
  int32_t i = 0;
  int32_t o = 0;
  while (i < length) {
    const char *amp = static_cast<const char *>(std::memchr(source + i, '&', static_cast<size_t>(length - i)));
    const int32_t plain = amp == nullptr ? length - i : static_cast<int32_t>(amp - (source + i));
    std::memcpy(output + o, source + i, static_cast<size_t>(plain));
    o += plain;
    i += plain;
    if (i >= length) break;

    const char *s = source + i;
    const int32_t n = length - i;
    int consumed = 0;
    int written = 1;
    if (n >= 4) {
      if (n >= 5 && std::memcmp(s, "&amp;", 5) == 0) {
        output[o] = '&', consumed = 5;
      } else if (std::memcmp(s, "&lt;", 4) == 0) {
        output[o] = '<', consumed = 4;
      } else if (std::memcmp(s, "&gt;", 4) == 0) {
        output[o] = '>', consumed = 4;
      } else if (n >= 6 && std::memcmp(s, "&quot;", 6) == 0) {
        output[o] = '"', consumed = 6;
      } else if (n >= 6 && std::memcmp(s, "&apos;", 6) == 0) {
        output[o] = '\'', consumed = 6;
      } else if (s[1] == '#') {
        consumed = character_reference(s, n, output + o, &written);
      }
    }
    if (consumed == 0) {
      output[o] = '&';
      written = 1;
      consumed = 1;
    }
    o += written;
    i += consumed;
  }
  return o;
}

// Finds the next "<t>" run of a string item, passing over rich-text
// formatting and whole phonetic runs ("<rPh>" .. "</rPh>"), whose "<t>"
// elements are readings, not text.
const char *next_text_run(const char *position, const char *end, text_span *run) {
  const char *p = position;
  for (;;) {
    if (p >= end) return nullptr;
    const char *q = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (q == nullptr || q + 1 >= end) return nullptr;
    if (q[1] == 't') {
      if (q + 2 >= end) return nullptr;
      const char c = q[2];
      if (c != ' ' && c != '/' && c != '>') {
        p = q + 1;
        continue;
      }
      const char *r = q + 2;
      int slash = 0;
      while (r < end && *r != '>') {
        if (*r == '/') slash = 1;
        r++;
      }
      if (slash) {
        const char *after = r < end ? r + 1 : end;
        run->ptr = after;
        run->len = 0;
        return after;
      }
      if (r >= end) return nullptr;
      const char *text = r + 1;
      const char *close = find_substring(text, end, "</t>");
      if (close == nullptr) return nullptr;
      run->ptr = text;
      // A run of 2 GiB or more cannot become an R string; its start is kept.
      run->len = close - text > INT32_MAX ? INT32_MAX : static_cast<int32_t>(close - text);
      return close + 4;
    }
    if (end - q >= 4 && std::memcmp(q, "<rPh", 4) == 0) {
      const char *close = find_substring(q, end, "</rPh>");
      if (close == nullptr) return nullptr;
      p = close + 6;
      if (p >= end) return nullptr;
      continue;
    }
    p = q + 1;
  }
}

}  // namespace
