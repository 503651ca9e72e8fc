#include "xlsx/markup/scan.h"

#include <cstdio>
#include <cstring>

#include "runtime/platform.h"

namespace {

const char *find_substring(const char *start, const char *end, const char *needle) {
  const size_t n = std::strlen(needle);
  if (start == nullptr || end - start < static_cast<ptrdiff_t>(n)) return nullptr;
  if (n == 0) return start;
  const char *last = end - n;  // the last position where a match can begin
  const char *p = start;
  while (p <= last) {
    p = static_cast<const char *>(std::memchr(p, needle[0], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p, needle, n) == 0) return p;
    p++;
  }
  return nullptr;
}

// The tag text must be followed by a boundary byte, so "<row" does not match
// "<rowBreaks" and "<sheet" does not match "<sheets".
const char *find_tag(const char *start, const char *end, const char *tag) {
  const size_t n = std::strlen(tag);
  const char *p = start;
  for (;;) {
    const char *match = find_substring(p, end, tag);
    if (match == nullptr) return nullptr;
    const char *after = match + n;
    if (after >= end || in_class(tag_boundary_class, *after)) return match;
    p = match + 1;
  }
}

// In a start tag whose attribute lacks "=", the name pairs with the next
// attribute's value; tab, LF and CR do not end a name. Both quirks are kept
// so that every reader of a part sees the same attributes.
const char *next_attribute(const char *position, const char *end, xml_attribute *out) {
  const char *p = position;
  while (p < end && in_class(white_space_class, *p)) p++;
  if (p >= end || *p == '>' || *p == '/') return nullptr;

  const char *name = p;
  while (p < end && !in_class(name_end_class, *p)) p++;
  if (p >= end) return nullptr;
  const char *name_end = p;

  while (p < end && *p != '=') {
    if (*p == '>') return nullptr;
    p++;
  }
  if (p >= end) return nullptr;
  p++;
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  if (p >= end || (*p != '"' && *p != '\'')) return nullptr;

  const char quote = *p++;
  const char *value = p;
  const char *close = static_cast<const char *>(std::memchr(p, quote, static_cast<size_t>(end - p)));
  // Spans are 32-bit: a name or value of 2 GiB or more (only possible in a
  // part of that size) is malformed markup, which ends the walk.
  if (close == nullptr || name_end - name > INT32_MAX || close - value > INT32_MAX) return nullptr;
  out->name.ptr = name;
  out->name.len = static_cast<int32_t>(name_end - name);
  out->value.ptr = value;
  out->value.len = static_cast<int32_t>(close - value);
  return close + 1;
}

// The end of a tag, past its ">", from anywhere inside it, and whether it
// is an empty-element tag.
const char *end_of_tag(const char *position, const char *end, int *empty_element) {
  const char *p = position;
  while (p < end && *p != '>') p++;
  // An empty element ends "/>"; a slash anywhere else in the tag is part of
  // an attribute's value ("1/2", a URL) and leaves the element open.
  *empty_element = p > position && p[-1] == '/';
  return p < end ? p + 1 : end;
}


// Bijective base 26 over the leading letters (A = 0, XFD = 16383); the row
// digits, a "$" or any other byte end the letters.
int32_t column_index(const char *text, int32_t length) {
  if (length <= 0) return -1;
  int32_t a = 0;
  for (int32_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int32_t digit;
    if (c >= 'A' && c <= 'Z') {
      digit = c - 'A' + 1;
    } else if (c >= 'a' && c <= 'z') {
      digit = c - 'a' + 1;
    } else {
      break;
    }
    if (a > (INT32_MAX - digit) / 26) return INT32_MAX - 1;
    a = a * 26 + digit;
  }
  return a - 1;
}

// Leading decimal digits, saturating at INT32_MAX.
int32_t parse_index(const char *text, int32_t length) {
  int32_t v = 0;
  for (int32_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') break;
    int32_t digit = c - '0';
    if (v > (INT32_MAX - digit) / 10) return INT32_MAX;
    v = v * 10 + digit;
  }
  return v;
}

// Leading decimal digits as a 64-bit number, or -1 when they exceed
// INT64_MAX: a row number must reach the user as written, however far
// beyond the format's limit it lies.
int64_t parse_index64(const char *text, int32_t length) {
  int64_t v = 0;
  for (int32_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') break;
    int64_t digit = c - '0';
    if (v > (INT64_MAX - digit) / 10) return -1;
    v = v * 10 + digit;
  }
  return v;
}

// Bytes of an XML name other than the colon (ASCII only: prefixes that
// writers choose are plain).
inline bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// The prefix of the first start tag whose local name is local_name: a part's
// root or first structural element (the sheet list, sheetData, sst) shows
// the prefix that every element we read carries. Unprefixed when the
// element is absent or written without one, and when a prefix would not fit.
// Returns where the local name was found, or null when no start tag has it.
const char *find_element_prefix(const char *start, const char *end, const char *local_name, tag_prefix *out) {
  out->len = 0;
  out->bytes[0] = '\0';
  const size_t n = std::strlen(local_name);
  for (const char *p = start; (p = find_substring(p, end, local_name)) != nullptr; p++) {
    const char *after = p + n;
    if (p == start || (after < end && !in_class(tag_boundary_class, *after))) continue;
    if (p[-1] == '<') return p;
    if (p[-1] != ':') continue;
    const char *q = p - 1;
    while (q > start && is_name_byte(q[-1])) q--;
    // A name starts with a letter or an underscore, never a digit, "-" or ".".
    while (q < p - 1 && !((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || *q == '_')) q++;
    if (q == start || q[-1] != '<' || q == p - 1) continue;
    const ptrdiff_t length = p - q;  // the prefix and its colon
    if (length >= static_cast<ptrdiff_t>(sizeof out->bytes)) return p;
    std::memcpy(out->bytes, q, static_cast<size_t>(length));
    out->bytes[length] = '\0';
    out->len = static_cast<int32_t>(length);
    return p;
  }
  return nullptr;
}

// opening is "<" or "</"; local names are short literals, so the text fits.
void make_tag(const tag_prefix *prefix, const char *opening, const char *name, prefixed_tag *out) {
  const int written = std::snprintf(out->text, sizeof out->text, "%s%s%s", opening,
                                    prefix != nullptr ? prefix->bytes : "", name);
  out->len = written < 0 ? 0 : written >= static_cast<int>(sizeof out->text) ? static_cast<int>(sizeof out->text) - 1 : written;
}

// Just after the prefix at p (p itself when there is none), or null when the
// bytes at p do not start with it.
const char *after_prefix(const char *p, const char *end, const tag_prefix *prefix) {
  if (prefix == nullptr || prefix->len == 0) return p;
  if (end - p < prefix->len || std::memcmp(p, prefix->bytes, static_cast<size_t>(prefix->len)) != 0) return nullptr;
  return p + prefix->len;
}

// XML in UTF-16, which the byte scanners (all written for UTF-8) cannot
// read: a UTF-16 byte-order mark, or "<" beside a zero byte, as a part
// without a mark starts (XML 1.0, appendix F).
bool is_utf16_xml(const char *bytes, int64_t length) {
  if (length < 2) return false;
  const unsigned char a = static_cast<unsigned char>(bytes[0]);
  const unsigned char b = static_cast<unsigned char>(bytes[1]);
  return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || (a == '<' && b == 0) || (a == 0 && b == '<');
}

// What starts at lt, a '<' in [lt, end): a construct whose content the
// scanners must pass over whole, or construct_none for a tag. In element
// content "<!" can only open a comment or a CDATA section; "<?" opens a
// processing instruction (the XML declaration among them).
int construct_at(const char *lt, const char *end) {
  if (end - lt < 2) return construct_partial;
  if (lt[1] == '?') return construct_pi;
  if (lt[1] != '!') return construct_none;
  if (end - lt < 4) return construct_partial;
  if (lt[2] == '-' && lt[3] == '-') return construct_comment;
  if (lt[2] == '[') {
    if (end - lt < 9) return construct_partial;
    return std::memcmp(lt, "<![CDATA[", 9) == 0 ? construct_cdata : construct_declaration;
  }
  return construct_declaration;
}

// Bytes of each kind's opening: "<!--", "<![CDATA[", "<?", "<!".
int construct_opening(int kind) {
  return kind == construct_comment ? 4 : kind == construct_cdata ? 9 : 2;
}

// The bytes that close each kind of construct.
const char *construct_terminator(int kind) {
  switch (kind) {
    case construct_comment: return "-->";
    case construct_cdata: return "]]>";
    case construct_pi: return "?>";
    default: return ">";
  }
}

// One past the end of the construct of the given kind that starts at lt,
// or null when the range ends inside it.
const char *construct_end(const char *lt, const char *end, int kind) {
  // The opening's own bytes cannot end it: "<!-->" is no empty comment.
  const int opening = construct_opening(kind);
  if (kind == construct_none || kind == construct_partial || end - lt < opening) return nullptr;
  const char *terminator = construct_terminator(kind);
  const char *close = find_substring(lt + opening, end, terminator);
  return close != nullptr ? close + std::strlen(terminator) : nullptr;
}

// Removes comments and processing instructions from a part held whole, in
// place, so that the scanners of the small parts (workbook, relationships,
// styles, shared strings) never read markup inside them as elements.
// CDATA sections are text and stay. Returns the new length; a part with
// no "<!" or "<?" (nearly all) is left as it is after one search.
int64_t strip_comments(char *bytes, int64_t length) {
  char *end = bytes + length;
  // The XML declaration that nearly every part starts with can stay: no
  // scanner reads it as an element. Only what follows it is searched.
  char *from = bytes;
  if (length >= 5 && std::memcmp(bytes, "<?xml", 5) == 0) {
    const char *close = find_substring(bytes + 5, end, "?>");
    if (close != nullptr) from = const_cast<char *>(close) + 2;
  }
  const size_t rest = static_cast<size_t>(end - from);
  char *bang = const_cast<char *>(platform_find_bytes(from, rest, "<!", 2));
  char *question = const_cast<char *>(platform_find_bytes(from, rest, "<?", 2));
  char *first = bang == nullptr ? question : question == nullptr || bang < question ? bang : question;
  if (first == nullptr) return length;
  char *out = first;
  char *p = first;
  while (p < end) {
    char *lt = static_cast<char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (lt == nullptr) lt = end;
    std::memmove(out, p, static_cast<size_t>(lt - p));
    out += lt - p;
    if (lt == end) break;
    const int kind = construct_at(lt, end);
    const char *after = construct_end(lt, end, kind);
    if (kind == construct_comment || kind == construct_pi) {
      // An unclosed one runs to the end of the part, as a parser that
      // reads the part would find.
      p = after != nullptr ? const_cast<char *>(after) : end;
      continue;
    }
    const char *keep_to = kind == construct_cdata && after != nullptr ? after : lt + 1;
    std::memmove(out, lt, static_cast<size_t>(keep_to - lt));
    out += keep_to - lt;
    p = const_cast<char *>(keep_to);
  }
  if (out < end) *out = '\0';
  return out - bytes;
}

// One step of a walk over markup in [p, end) that a chunk's end may cut:
// the next tag, with comments, CDATA sections and processing instructions
// passed over whole. A '<' closer to the end than cut_room with no '>'
// after it may begin a tag the end cut off (cut_room is the longest tag
// the caller looks for, its prefix included).
int next_markup_tag(const char *p, const char *end, int64_t cut_room, const char **at) {
  for (;;) {
    const char *lt = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    if (lt == nullptr) return step_end;
    *at = lt;
    if (end - lt < cut_room && std::memchr(lt, '>', static_cast<size_t>(end - lt)) == nullptr) return step_cut;
    if (lt[1] != '!' && lt[1] != '?') return step_tag;
    const char *after = construct_end(lt, end, construct_at(lt, end));
    if (after == nullptr) return step_open;
    p = after;
  }
}

}  // namespace
