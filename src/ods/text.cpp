#include "ods/text.h"

#include <cstring>

#include "columns/cell_text.h"
#include "runtime/arena.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"

namespace {

// Room for n more bytes at the builder's end, which the caller fills and
// then counts; null once the cell's text reached ods_text_limit (the rest
// of it is left out, as it is where the memory is refused). Memory is
// never given back, so the buffer doubles: what it leaves behind is at
// most what it holds.
char *builder_room(text_builder *out, int64_t n) {
  if (out->length + n > ods_text_limit) return nullptr;
  if (out->length + n > out->capacity) {
    int64_t capacity = out->capacity > 0 ? out->capacity : 4096;
    while (capacity < out->length + n) capacity *= 2;
    char *bytes = static_cast<char *>(out->alloc != nullptr ? out->alloc(out->alloc_data, static_cast<uint64_t>(capacity))
                                                              : arena_alloc(static_cast<uint64_t>(capacity)));
    if (bytes == nullptr) return nullptr;
    if (out->length > 0) std::memcpy(bytes, out->bytes, static_cast<size_t>(out->length));
    out->bytes = bytes;
    out->capacity = capacity;
  }
  return out->bytes + out->length;
}

void put_byte(text_builder *out, char c, int64_t count) {
  if (count <= 0) return;
  if (out->length + count > ods_text_limit) count = ods_text_limit - out->length;
  char *room = builder_room(out, count);
  if (room == nullptr) return;
  std::memset(room, c, static_cast<size_t>(count));
  out->length += count;
}

// Character data of a paragraph: references decoded and line ends made
// LF (XML 1.0, 2.11), as the spreadsheet application reads them; white
// space stays as written, as it shows it (LibreOffice keeps every space
// of a cell's text, and writes the ones it means to keep as text:s).
// CDATA content is taken as it stands.
void put_character_data(text_builder *out, const char *p, int64_t n, bool references) {
  if (n > ods_text_limit - out->length) n = ods_text_limit - out->length;
  if (n <= 0) return;
  char *room = builder_room(out, n);
  if (room == nullptr) return;
  out->length += copy_line_ends(p, static_cast<int32_t>(n), room, references);
}

// Where a cell's content or a paragraph holds an element whose text is
// not the cell's: what a reader of the cell's displayed text leaves out.
// In a paragraph: annotations, notes (the spreadsheet shows neither their
// citation nor their body), ruby annotations, tracked changes, drawing
// shapes and frames. Around paragraphs also the table's own elements (a
// sub-table's cells, detective marks).
bool hides_text(const ods_tag &tag, bool in_paragraph) {
  if (tag.ns == ns_draw || tag.ns == ns_dr3d) return true;
  if (tag.ns == ns_office) return local_is(tag.local, "annotation") || local_is(tag.local, "annotation-end");
  if (tag.ns == ns_table) return !in_paragraph;
  if (tag.ns != ns_text) return false;
  return local_is(tag.local, "note") || local_is(tag.local, "ruby-text") || local_is(tag.local, "tracked-changes");
}

// The most spaces one text:s gives: twice what a cell of the spreadsheet
// applications holds, and a bound on what a few bytes of markup make.
const int64_t space_run_limit = 65536;

// The characters a paragraph's empty elements stand for: text:s for
// text:c spaces (one by default), text:tab, text:line-break. Returns
// whether the tag is one of them.
bool put_special(const ods_tag &tag, const char *attributes, const char *end, const ods_prefixes *prefixes,
                 text_builder *out) {
  if (tag.ns != ns_text) return false;
  if (local_is(tag.local, "tab")) {
    put_byte(out, '\t', 1);
  } else if (local_is(tag.local, "line-break")) {
    put_byte(out, '\n', 1);
  } else if (local_is(tag.local, "s")) {
    int64_t count = 1;
    xml_attribute attribute;
    for (const char *q = attributes; (q = next_attribute(q, end, &attribute)) != nullptr;)
      if (attribute_in(prefixes, attribute, ns_text, "c")) count = parse_index(attribute.value.ptr, attribute.value.len);
    put_byte(out, ' ', count < space_run_limit ? count : space_run_limit);
  } else {
    return false;
  }
  return true;
}

// The text a cell's content [p, end) shows: its paragraphs (text:p and
// text:h, wherever they lie outside what hides_text names, as in a list)
// joined by LF, each the character data of it and of its descendants.
// Returns the number of paragraphs (0: the cell shows no text at all).
int32_t cell_text(const char *p, const char *end, const ods_prefixes *prefixes, text_builder *out) {
  out->length = 0;
  int32_t paragraphs = 0;
  int64_t level = 0;          // elements open inside the content
  int64_t paragraph = -1;     // the level of the open paragraph; -1: none
  int64_t hidden = -1;        // the level of the element whose text is left out; -1: none
  for (;;) {
    const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    const char *text_end = lt != nullptr ? lt : end;
    if (paragraph >= 0 && hidden < 0) put_character_data(out, p, text_end - p, true);
    if (lt == nullptr || end - lt < 2) break;
    if (lt[1] == '!' || lt[1] == '?') {
      const int kind = construct_at(lt, end);
      const char *after = construct_end(lt, end, kind);
      if (kind == construct_cdata && paragraph >= 0 && hidden < 0) {
        const char *content = lt + cdata_open_length;
        put_character_data(out, content, (after != nullptr ? after - 3 : end) - content, false);
      }
      if (after == nullptr) break;
      p = after;
      continue;
    }
    ods_tag tag;
    if (next_ods_tag(lt, end, prefixes, &tag) != ods_found) break;
    int empty = 0;
    const char *after = close_of_tag(tag.after, end, &empty);
    if (after == nullptr) break;
    p = after;
    if (tag.closing) {
      if (level == hidden) hidden = -1;
      if (level == paragraph) paragraph = -1;
      if (level > 0) level--;
      continue;
    }
    if (!empty) level++;
    if (hidden >= 0) continue;
    const bool in_paragraph = paragraph >= 0;
    if (!in_paragraph && tag.ns == ns_text && (local_is(tag.local, "p") || local_is(tag.local, "h"))) {
      if (paragraphs++ > 0) put_byte(out, '\n', 1);
      if (!empty) paragraph = level;
    } else if (hides_text(tag, in_paragraph) || (in_paragraph && put_special(tag, tag.after, after, prefixes, out))) {
      // The content of text:s and its like is no text either.
      if (!empty) hidden = level;
    }
  }
  return paragraphs;
}

// An attribute's value as its text: literal line ends and tabs are spaces
// (XML 1.0, 3.3.3: a CR LF pair one space), references decoded (a
// character reference keeps its character: "&#10;" is a line feed).
void attribute_text(text_span value, text_builder *out) {
  out->length = 0;
  if (value.len <= 0) return;
  char *room = builder_room(out, 2 * static_cast<int64_t>(value.len));
  if (room == nullptr) return;
  char *normal = room + value.len;
  int32_t n = 0;
  for (int32_t i = 0; i < value.len; i++) {
    const char c = value.ptr[i];
    if (c == '\r' && i + 1 < value.len && value.ptr[i + 1] == '\n') continue;
    normal[n++] = c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
  }
  out->length = decode_entities(normal, n, room);
}

// Digits with an optional fraction at p: their value, and where they end
// (null where no digit starts them).
const char *duration_number(const char *p, const char *end, double *value) {
  const char *start = p;
  double v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; p++) v = v * 10 + (*p - '0');
  if (p < end && (*p == '.' || *p == ',')) {
    double scale = 0.1;
    for (p++; p < end && *p >= '0' && *p <= '9'; p++, scale /= 10) v += (*p - '0') * scale;
  }
  if (p == start) return nullptr;
  *value = v;
  return p;
}

// A time cell's value, an ISO 8601 duration as XML Schema writes it
// ("PT12H30M15.5S", "-P1DT2H"), in days: the fraction of a day a time
// cell holds. Years and months, whose days vary, make no such number
// unless they are zero; nor does anything else.
bool parse_duration(text_span value, double *days) {
  const char *p = value.ptr;
  const char *end = p + value.len;
  const bool negative = p < end && *p == '-';
  if (negative) p++;
  if (p >= end || *p++ != 'P') return false;
  double seconds = 0;
  bool in_time = false;
  bool any = false;
  while (p < end) {
    if (*p == 'T' && !in_time) {
      in_time = true;
      p++;
      continue;
    }
    double number;
    p = duration_number(p, end, &number);
    if (p == nullptr || p >= end) return false;
    const char unit = *p++;
    any = true;
    if (!in_time && unit == 'D') seconds += number * 86400;
    else if (!in_time && (unit == 'Y' || unit == 'M')) {
      if (number != 0) return false;
    } else if (in_time && unit == 'H') seconds += number * 3600;
    else if (in_time && unit == 'M') seconds += number * 60;
    else if (in_time && unit == 'S') seconds += number;
    else return false;
  }
  if (!any) return false;
  *days = (negative ? -seconds : seconds) / 86400;
  return true;
}

// A boolean value (XML Schema: "true", "false", "1", "0"; the words in any
// letter case, as some writers spell them): 1 or 0, or -1 for anything
// else.
int truth_value(text_span value) {
  const text_span v = trim_span(value);
  if (v.len == 1 && (v.ptr[0] == '1' || v.ptr[0] == '0')) return v.ptr[0] == '1';
  char lower[5];
  if (v.len != 4 && v.len != 5) return -1;
  for (int32_t k = 0; k < v.len; k++) lower[k] = static_cast<char>(v.ptr[k] | 0x20);
  if (v.len == 4 && std::memcmp(lower, "true", 4) == 0) return 1;
  if (v.len == 5 && std::memcmp(lower, "false", 5) == 0) return 0;
  return -1;
}

}  // namespace
