#include "xlsx/markup/elements.h"

#include <cstring>

#include "xlsx/markup/scan.h"

namespace {

// The next tag at or after p, and just past it; null at the range's end, or
// where the range ends inside a tag (a part cut short). Text, CDATA
// sections and declarations between tags are passed over.
const char *next_element_tag(const char *p, const char *end, element_tag *out) {
  for (;;) {
    const char *lt = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    if (lt == nullptr || end - lt < 2) return nullptr;
    if (lt[1] == '!' || lt[1] == '?') {
      p = construct_end(lt, end, construct_at(lt, end));
      if (p == nullptr) return nullptr;
      continue;
    }
    const bool closing = lt[1] == '/';
    const char *name = lt + (closing ? 2 : 1);
    const char *q = name;
    while (q < end && !in_class(tag_boundary_class, *q)) q++;
    // A name of 2 GiB cannot be one: only a part of that size holds it.
    if (q >= end || q - name > INT32_MAX) return nullptr;
    out->name = text_span{name, static_cast<int32_t>(q - name)};
    out->attributes = q;
    // The tag's '>' is the first outside quotes.
    while (q < end && *q != '>') {
      if (*q == '"' || *q == '\'') {
        const char *quote = static_cast<const char *>(std::memchr(q + 1, *q, static_cast<size_t>(end - q - 1)));
        if (quote == nullptr) return nullptr;
        q = quote;
      }
      q++;
    }
    if (q >= end) return nullptr;
    out->close = q;
    out->kind = closing ? element_end : q[-1] == '/' && q - 1 >= out->attributes ? element_empty : element_start;
    return q + 1;
  }
}

// Past the end tag that closes the element whose start tag is `tag` (read
// from tag->close); end, with *cut set, where the range ends first. An
// empty element has no content: its tag's end is returned.
const char *skip_element_content(const element_tag *tag, const char *end, int *cut) {
  const char *p = tag->close + 1;
  if (tag->kind != element_start) return p;
  int64_t depth = 1;
  element_tag inner;
  while ((p = next_element_tag(p, end, &inner)) != nullptr) {
    if (inner.kind == element_start) depth++;
    if (inner.kind == element_end && --depth == 0) return p;
  }
  *cut = 1;
  return end;
}

// The name without the part's prefix. A name with another prefix is of
// another namespace (an extension's, markup compatibility's): *foreign is
// set and the name is returned whole.
text_span tag_local_name(text_span name, const tag_prefix *prefix, bool *foreign) {
  *foreign = false;
  if (prefix->len > 0 && name.len > prefix->len && std::memcmp(name.ptr, prefix->bytes, static_cast<size_t>(prefix->len)) == 0)
    return text_span{name.ptr + prefix->len, name.len - prefix->len};
  if (name.len > 0 && std::memchr(name.ptr, ':', static_cast<size_t>(name.len)) != nullptr) *foreign = true;
  return name;
}

}  // namespace
