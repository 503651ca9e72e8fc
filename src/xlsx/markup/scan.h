// Byte-level scanners over a range [start, end) of a part. They never read at
// or past end, never allocate, never write, and know nothing of namespaces,
// comments or CDATA: they rely on the regular shape of spreadsheet markup.
#ifndef QUON_XLSX_MARKUP_SCAN_H
#define QUON_XLSX_MARKUP_SCAN_H

#include <cstdint>
#include <cstring>

#include "columns/cell_text.h"
#include "quon.h"

namespace {

// Byte classes as bit masks over byte values 0..63; larger bytes are never
// members, so UTF-8 continuation and lead bytes always fall outside.
const uint64_t white_space_class = (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << ' ');
const uint64_t tag_boundary_class = white_space_class | (1ull << '/') | (1ull << '>');
const uint64_t name_end_class = (1ull << ' ') | (1ull << '/') | (1ull << '=') | (1ull << '>');

inline bool in_class(uint64_t byte_class, char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b < 64 && ((byte_class >> b) & 1);
}

// The namespace prefix that a part's elements carry, colon included ("x:"),
// or none. Writers such as the .NET Open XML SDK bind SpreadsheetML to a
// prefix instead of the default namespace; every element of the part then
// carries it.
struct tag_prefix {
  char bytes[256];  // the prefix and its colon; NUL-terminated (longer prefixes are not followed)
  int32_t len;      // 0: the elements carry no prefix
};

// A start or end tag with the part's prefix: "<" or "</", the prefix, the
// local name (and, for end tags, ">"), NUL-terminated.
struct prefixed_tag {
  char text[288];
  int32_t len;
};

// One attribute of a start tag, exactly as written (entities not decoded).
struct xml_attribute {
  text_span name;   // attribute name, namespace prefix included
  text_span value;  // bytes between the quotes
};

const char *find_substring(const char *start, const char *end, const char *needle);
const char *find_tag(const char *start, const char *end, const char *tag);
const char *next_attribute(const char *position, const char *end, xml_attribute *out);
const char *end_of_tag(const char *position, const char *end, int *empty_element);
int32_t column_index(const char *text, int32_t length);
int32_t parse_index(const char *text, int32_t length);
int64_t parse_index64(const char *text, int32_t length);
const char *find_element_prefix(const char *start, const char *end, const char *local_name, tag_prefix *out);
void make_tag(const tag_prefix *prefix, const char *opening, const char *name, prefixed_tag *out);
const char *after_prefix(const char *p, const char *end, const tag_prefix *prefix);
bool is_utf16_xml(const char *bytes, int64_t length);

// The markup whose content may hold "<" and any other byte: comments, CDATA
// sections and processing instructions (XML 1.0, 2.5 to 2.7), and the
// declarations of a document type ("<!DOCTYPE ...>", up to its '>').
enum markup_construct {
  construct_none = 0,         // a tag, or no markup at all
  construct_comment = 1,      // "<!--" .. "-->"
  construct_cdata = 2,        // "<![CDATA[" .. "]]>"
  construct_pi = 3,           // "<?" .. "?>"
  construct_declaration = 4,  // "<!" anything else .. ">"
  construct_partial = 5,      // "<!" or "<" cut off by the range's end: cannot tell yet
};

int construct_at(const char *lt, const char *end);
int construct_opening(int kind);
const char *construct_end(const char *lt, const char *end, int kind);
const char *construct_terminator(int kind);
int64_t strip_comments(char *bytes, int64_t length);

// What next_markup_tag found.
enum markup_step {
  step_tag = 0,   // a start or end tag begins at *at
  step_end = 1,   // no more markup in the range
  step_cut = 2,   // at *at, markup the range's end may have cut: look again with more bytes
  step_open = 3,  // at *at, a construct the range does not close
};

int next_markup_tag(const char *p, const char *end, int64_t cut_room, const char **at);

// Whether an attribute's value is the schema's true (xsd:boolean): "1" or
// "true"; anything else reads as false.
inline bool schema_true(text_span value) {
  return (value.len == 1 && value.ptr[0] == '1') || (value.len == 4 && std::memcmp(value.ptr, "true", 4) == 0);
}

// Whether an attribute's name is exactly the given literal.
template <int N>
inline bool attribute_is(const xml_attribute &attribute, const char (&name)[N]) {
  return attribute.name.len == N - 1 && std::memcmp(attribute.name.ptr, name, N - 1) == 0;
}

}  // namespace

#endif
