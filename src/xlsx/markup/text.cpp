#include "xlsx/markup/text.h"

#include "columns/cell_text.h"

#include <cstring>

#include "xlsx/markup/scan.h"
#include "runtime/host.h"

namespace {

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

// Where an escape of the form "_xHHHH_" (four hexadecimal digits) starts at
// p, its value; -1 when none does. The format escapes characters XML cannot
// carry this way (a carriage return is "_x000D_"), and "_x005F_" escapes
// the underscore itself.
int32_t escape_at(const char *p, const char *end) {
  if (end - p < 7 || p[0] != '_' || p[1] != 'x' || p[6] != '_') return -1;
  int32_t value = 0;
  for (int i = 2; i < 6; i++) {
    const int d = hex_digit(static_cast<unsigned char>(p[i]));
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// Replaces every "_xHHHH_" escape in place, from the text's first
// underscore on (each replacement is shorter than its escape), and returns
// the new length. "_x005F_" gives an underscore that starts nothing, so
// "_x005F_x000D_" reads as the seven characters "_x000D_". A surrogate pair escaped as two escapes gives its character; a
// lone surrogate, which UTF-8 cannot carry, gives U+FFFD; "_x0000_" gives
// nothing, since R strings cannot hold a NUL.
int32_t decode_escapes_from(char *text, char *underscore, int32_t length) {
  char *const end = text + length;
  char *out = underscore;
  const char *p = underscore;
  while (p < end) {
    const int32_t value = *p == '_' ? escape_at(p, end) : -1;
    if (value < 0) {
      *out++ = *p++;
      continue;
    }
    p += 7;
    uint32_t c = static_cast<uint32_t>(value);
    if (c == 0) continue;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const int32_t low = escape_at(p, end);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        p += 7;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out += encode_utf8(c, out);
  }
  return static_cast<int32_t>(out - text);
}

// Whether element text needs decode_text: an entity or character reference,
// a CDATA section (the only "<" that element text can hold), a carriage
// return or an escape.
// Callers that know from a line_end_finder whether the text holds a CR
// leave that test out (line_ends false).
int text_needs_decoding(const char *text, int32_t length, bool line_ends) {
  if (length <= 0) return 0;
  if (std::memchr(text, '&', static_cast<size_t>(length)) != nullptr) return 1;
  if (std::memchr(text, '<', static_cast<size_t>(length)) != nullptr) return 1;
  if (line_ends && std::memchr(text, '\r', static_cast<size_t>(length)) != nullptr) return 1;
  const char *end = text + length;
  for (const char *p = static_cast<const char *>(std::memchr(text, '_', static_cast<size_t>(length)));
       p != nullptr; p = static_cast<const char *>(std::memchr(p + 1, '_', static_cast<size_t>(end - p - 1)))) {
    if (escape_at(p, end) >= 0) return 1;
    if (end - p <= 1) break;
  }
  return 0;
}

// Copies n bytes with XML's line ends (XML 1.0, 2.11): every literal
// CR LF pair and every lone CR becomes one LF, before anything else is
// read, so that a CR written as "&#13;" or "_x000D_" is the only CR left.
// A pair is never split between calls: a call's range ends at "<", at
// "]]>" or at the end of the text, never before an LF. When entities is
// set, the references between line ends are decoded too. Never longer than
// the source.
int32_t copy_line_ends(const char *source, int32_t n, char *output, bool entities) {
  int32_t o = 0;
  for (;;) {
    const char *cr = static_cast<const char *>(std::memchr(source, '\r', static_cast<size_t>(n)));
    const int32_t before = cr == nullptr ? n : static_cast<int32_t>(cr - source);
    if (entities) {
      o += decode_entities(source, before, output + o);
    } else {
      std::memcpy(output + o, source, static_cast<size_t>(before));
      o += before;
    }
    if (cr == nullptr) return o;
    output[o++] = '\n';
    const int32_t skip = before + (before + 1 < n && source[before + 1] == '\n' ? 2 : 1);
    source += skip;
    n -= skip;
  }
}

// The text of an element as the format means it: line ends made LF,
// references decoded outside CDATA sections, CDATA content taken as it
// stands, comments and processing instructions left out, and then the
// escapes of the spreadsheet format replaced. Never longer than the source.
// A caller that knows the text holds no CR (line_ends false) spares the
// search for one.
int32_t decode_text(const char *source, int32_t length, char *output, bool line_ends) {
  if (length <= 0) return 0;
  int32_t i = 0;
  int32_t o = 0;
  while (i < length) {
    const char *lt = static_cast<const char *>(std::memchr(source + i, '<', static_cast<size_t>(length - i)));
    const int32_t plain = lt == nullptr ? length - i : static_cast<int32_t>(lt - (source + i));
    o += line_ends ? copy_line_ends(source + i, plain, output + o, true) : decode_entities(source + i, plain, output + o);
    i += plain;
    if (i >= length) break;
    const int kind = construct_at(source + i, source + length);
    if (kind == construct_cdata) {
      const char *content = source + i + cdata_open_length;
      const char *close = find_substring(content, source + length, "]]>");
      const int32_t n = static_cast<int32_t>((close != nullptr ? close : source + length) - content);
      if (line_ends) {
        o += copy_line_ends(content, n, output + o, false);
      } else {
        std::memcpy(output + o, content, static_cast<size_t>(n));
        o += n;
      }
      i = close != nullptr ? static_cast<int32_t>(close + 3 - source) : length;
    } else if (kind == construct_comment || kind == construct_pi) {
      // Not text: a comment or processing instruction inside an element's
      // content is left out of its value.
      const char *after = construct_end(source + i, source + length, kind);
      i = after != nullptr ? static_cast<int32_t>(after - source) : length;
    } else {
      output[o++] = '<';
      i++;
    }
  }
  return decode_escapes(output, o);
}

// The end tag "</" prefix name at or after p, passing over CDATA sections,
// comments and processing instructions (whose content may hold anything);
// none when the range ends first.
const char *find_end_tag(const char *p, const char *end, const tag_prefix *prefix, const char *name, int length) {
  for (;;) {
    const char *q = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    if (q == nullptr || end - q < 2) return nullptr;
    if (q[1] == '/') {
      const char *n = after_prefix(q + 2, end, prefix);
      if (n != nullptr && end - n >= length && std::memcmp(n, name, static_cast<size_t>(length)) == 0) return q;
    } else if (q[1] == '!' || q[1] == '?') {
      const char *after = construct_end(q, end, construct_at(q, end));
      if (after == nullptr) return nullptr;
      p = after;
      continue;
    }
    p = q + 1;
  }
}

// Finds the next "<t>" run of a string item, passing over rich-text
// formatting and whole phonetic runs ("<rPh>" .. "</rPh>"), whose "<t>"
// elements are readings, not text. Elements carry the part's prefix.
const char *next_text_run(const char *position, const char *end, const tag_prefix *prefix, text_span *run) {
  const char *p = position;
  for (;;) {
    if (p >= end) return nullptr;
    const char *q = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (q == nullptr || q + 1 >= end) return nullptr;
    if (q[1] == '!' || q[1] == '?') {
      const char *after = construct_end(q, end, construct_at(q, end));
      if (after == nullptr) return nullptr;
      p = after;
      continue;
    }
    const char *name = after_prefix(q + 1, end, prefix);
    if (name != nullptr && name < end && *name == 't') {
      if (name + 1 >= end) return nullptr;
      const char c = name[1];
      if (c != ' ' && c != '/' && c != '>') {
        p = q + 1;
        continue;
      }
      const char *r = name + 1;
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
      const char *close = find_end_tag(text, end, prefix, "t>", 2);
      if (close == nullptr) return nullptr;
      run->ptr = text;
      // A run of 2 GiB or more cannot become an R string; its start is kept.
      run->len = close - text > INT32_MAX ? INT32_MAX : static_cast<int32_t>(close - text);
      return close + 3 + (prefix != nullptr ? prefix->len : 0);
    }
    if (name != nullptr && end - name >= 3 && std::memcmp(name, "rPh", 3) == 0) {
      const char *close = find_end_tag(name, end, prefix, "rPh>", 4);
      if (close == nullptr) return nullptr;
      p = close + 6 + (prefix != nullptr ? prefix->len : 0);
      if (p >= end) return nullptr;
      continue;
    }
    p = q + 1;
  }
}

// Attribute values: references only. Text without "&" is returned as it
// is: no copy, no allocation.
text_span decode_span(text_span span) {
  if (span.len > 0 && std::memchr(span.ptr, '&', static_cast<size_t>(span.len)) != nullptr) {
    char *out = static_cast<char *>(host_scratch(static_cast<size_t>(span.len), 1));
    return text_span{out, decode_entities(span.ptr, span.len, out)};
  }
  if (span.len < 0) span.len = 0;
  return span;
}

}  // namespace
