// A walk over the elements of a part held whole (with its comments and
// processing instructions stripped), tag by tag, for the parts whose
// nesting matters: the styles part, where a "<color>" belongs to the font,
// fill edge or gradient stop it sits in. Values in quotes may hold ">"
// (number format codes such as "[>=100]0" are written so).
#ifndef QUON_XLSX_MARKUP_ELEMENTS_H
#define QUON_XLSX_MARKUP_ELEMENTS_H

#include <cstdint>
#include <cstring>

#include "xlsx/markup/scan.h"
#include "quon.h"

namespace {

enum element_tag_kind { element_start = 1, element_end = 2, element_empty = 3 };

// One start, end or empty-element tag.
struct element_tag {
  text_span name;          // the element's name as written, its prefix included
  const char *attributes;  // just after the name: where next_attribute reads from
  const char *close;       // the tag's '>'
  int kind;                // an element_tag_kind
};

const char *next_element_tag(const char *p, const char *end, element_tag *out);
const char *skip_element_content(const element_tag *tag, const char *end, int *cut);
text_span tag_local_name(text_span name, const tag_prefix *prefix, bool *foreign);

// Whether a tag's local name (tag_local_name) is exactly the literal.
template <int N>
inline bool local_name_equals(text_span local, const char (&name)[N]) {
  return local.len == N - 1 && std::memcmp(local.ptr, name, N - 1) == 0;
}

}  // namespace

#endif
