#include "ods/markup.h"

#include <cstring>

#include "xlsx/markup/scan.h"
#include "xlsx/package/part_stream.h"

namespace {

// The namespace names (OpenDocument 1.2, part 1, 1.5; LibreOffice's own
// for calcext), by ods_namespace, and the prefixes writers bind them to.
const char *const namespace_names[ns_count] = {
    "",
    "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0",
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0",
};
const char *const usual_prefixes[ns_count] = {"", "office:", "table:", "text:", "style:", "draw:", "dr3d:", "calcext:"};

void set_prefix(tag_prefix *out, const char *bytes, int32_t n) {
  std::memcpy(out->bytes, bytes, static_cast<size_t>(n));
  out->bytes[n] = '\0';
  out->len = n;
}

void usual_ods_prefixes(ods_prefixes *out) {
  std::memset(out, 0, sizeof *out);
  for (int32_t ns = 1; ns < ns_count; ns++)
    set_prefix(&out->bound[ns], usual_prefixes[ns], static_cast<int32_t>(std::strlen(usual_prefixes[ns])));
}

// The namespace a declaration's value names, or ns_other.
int32_t declared_namespace(text_span value) {
  for (int32_t ns = 1; ns < ns_count; ns++) {
    const size_t n = std::strlen(namespace_names[ns]);
    if (static_cast<size_t>(value.len) == n && std::memcmp(value.ptr, namespace_names[ns], n) == 0) return ns;
  }
  return ns_other;
}

// The root element's declarations ("xmlns:t=..." or "xmlns=...") of the
// namespaces read, over the usual prefixes: every writer declares them
// all there, once, for the whole document. Returns whether it declares one.
bool read_ods_namespaces(const char *attributes, const char *end, ods_prefixes *out) {
  bool declared = false;
  xml_attribute attribute;
  for (const char *q = attributes; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    const text_span name = attribute.name;
    if (name.len < 5 || std::memcmp(name.ptr, "xmlns", 5) != 0) continue;
    const int32_t ns = declared_namespace(attribute.value);
    if (ns == ns_other) continue;
    declared = true;
    if (name.len == 5) {
      set_prefix(&out->bound[ns], "", 0);
      out->has_default = 1;
    } else if (name.ptr[5] == ':' && name.len > 6 && name.len - 5 < static_cast<int32_t>(sizeof out->bound[ns].bytes)) {
      // "xmlns:t" binds "t:"; the prefix and its colon.
      tag_prefix *prefix = &out->bound[ns];
      set_prefix(prefix, name.ptr + 6, name.len - 6);
      prefix->bytes[prefix->len++] = ':';
      prefix->bytes[prefix->len] = '\0';
    }
  }
  return declared;
}

// The namespace of an element or attribute name, and its local name. An
// unprefixed name is in the default namespace where one of ours is it
// (attributes too: no writer leaves an attribute of ours unprefixed
// otherwise, and a reader that took them would read the same document).
int32_t name_namespace(const ods_prefixes *prefixes, text_span name, text_span *local) {
  const char *colon = static_cast<const char *>(std::memchr(name.ptr, ':', static_cast<size_t>(name.len)));
  if (colon == nullptr) {
    *local = name;
    if (!prefixes->has_default) return ns_other;
    for (int32_t ns = 1; ns < ns_count; ns++)
      if (prefixes->bound[ns].len == 0) return ns;
    return ns_other;
  }
  const int32_t n = static_cast<int32_t>(colon - name.ptr) + 1;
  *local = text_span{colon + 1, name.len - n};
  for (int32_t ns = 1; ns < ns_count; ns++) {
    const tag_prefix &prefix = prefixes->bound[ns];
    if (prefix.len == n && same_bytes(prefix.bytes, name.ptr, n)) return ns;
  }
  return ns_other;
}

// What ends an element's name: white space, "/", ">", or the "<" of
// the next tag where the writer left this one unfinished.
const uint64_t name_boundary_class = tag_boundary_class | (1ull << '<');

// The next start or end tag at or after p, passing over text and whole
// comments, CDATA sections and processing instructions (whose content may
// hold "<"; an attribute value may not, so every other "<" opens a tag).
int next_ods_tag(const char *p, const char *end, const ods_prefixes *prefixes, ods_tag *tag) {
  for (;;) {
    const char *lt = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    if (lt == nullptr) return ods_none;
    tag->lt = lt;
    if (end - lt < 2) return ods_cut;
    if (lt[1] == '!' || lt[1] == '?') {
      const int kind = construct_at(lt, end);
      if (kind == construct_partial) return ods_cut;
      const char *after = construct_end(lt, end, kind);
      if (after == nullptr) return ods_open;
      p = after;
      continue;
    }
    tag->closing = lt[1] == '/';
    const char *name = lt + 1 + tag->closing;
    // A name ends where a tag may: a "<" is never part of one.
    const char *q = name;
    while (q < end && !in_class(name_boundary_class, *q)) q++;
    if (q == end) return ods_cut;
    tag->after = q;
    tag->ns = name_namespace(prefixes, text_span{name, static_cast<int32_t>(q - name)}, &tag->local);
    return ods_found;
  }
}

// Just past the ">" that ends the tag whose attributes start at p, a ">"
// inside a quoted value passed over; null where the range ends first.
// *empty says whether it ends an empty-element tag ("/>"). No "<" can be
// part of a tag (nor of an attribute's value), so a tag whose ">" is
// missing ends at the next "<", as every walk over the markup, which goes
// from "<" to "<", takes it to end: the returned byte is then that "<".
const char *close_of_tag(const char *p, const char *end, int *empty) {
  char quote = 0;
  *empty = 0;
  for (; p < end; p++) {
    const char c = *p;
    if (c == '<') return p;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      *empty = p[-1] == '/';
      return p + 1;
    }
  }
  return nullptr;
}

// The end of a start tag whose attributes a next_attribute loop read up
// to `after`: nothing but white space and ">" or "/>" should follow. Null
// where the range ends first; what else follows (a malformed attribute) is
// passed over up to the tag's ">" (or the next "<", close_of_tag).
const char *read_start_tag(const char *after, const char *end, int *empty) {
  const char *p = after;
  while (p < end && in_class(white_space_class, *p)) p++;
  if (p < end && *p == '>') {
    *empty = 0;
    return p + 1;
  }
  if (end - p >= 2 && p[0] == '/' && p[1] == '>') {
    *empty = 1;
    return p + 2;
  }
  return close_of_tag(p, end, empty);
}

void make_table_marks(const ods_prefixes *prefixes, table_marks *out) {
  make_tag(&prefixes->bound[ns_table], "<", "table", &out->open);
  make_tag(&prefixes->bound[ns_table], "</", "table", &out->close);
  make_tag(&prefixes->bound[ns_table], "<", "named-", &out->named);
}

inline bool starts_with(const char *p, const char *end, const prefixed_tag &tag) {
  return end - p >= tag.len && same_bytes(p, tag.text, tag.len);
}

// Inside a table, the first "<" at or after p that a walk over the
// table's content cannot pass over with one compare: a table's start or
// end tag, a name, a construct, or a tag too close to the range's end to
// tell. Every other tag (nearly all of them those of rows and cells) costs
// no more than that compare. Null where there is none.
const char *next_table_mark(const char *p, const char *end, const table_marks *marks) {
  for (;;) {
    const char *lt = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    if (lt == nullptr || end - lt <= marks->close.len || lt[1] == '!' || lt[1] == '?') return lt;
    // A name ends as next_ods_tag ends it: at a boundary or a "<".
    if (lt[1] == '/') {
      const char after = lt[marks->close.len];
      if (starts_with(lt, end, marks->close) && (in_class(tag_boundary_class, after) || after == '<')) return lt;
    } else if (starts_with(lt, end, marks->open)) {
      const char after = lt[marks->open.len];
      if (in_class(tag_boundary_class, after) || after == '<') return lt;
    } else if (starts_with(lt, end, marks->named)) {
      return lt;
    }
    p = lt + 1;
  }
}

// Where the scanner met a construct the range does not close: the walk
// looks for its end from the returned byte on, in this range and the next.
const char *open_construct(ods_walk *walk, const char *lt, const char *end) {
  walk->pending = construct_at(lt, end);
  return lt + construct_opening(walk->pending);
}

// One joined range: the end of a pending construct, the jump to an offset,
// and the scanner, in turn, until the scanner returns where the bytes the
// next range needs begin. On the stream's last range the scanner is always
// called, if only with no bytes, so that it sees the end.
const char *walk_range(ods_walk *walk, ods_scanner scan, void *state, const char *start, const char *end, bool last) {
  const char *p = start;
  for (;;) {
    if (walk->pending != construct_none) {
      const char *terminator = construct_terminator(walk->pending);
      const int64_t n = static_cast<int64_t>(std::strlen(terminator));
      const char *close = find_substring(p, end, terminator);
      if (close == nullptr && !last) return end - p > n - 1 ? end - (n - 1) : p;
      walk->pending = construct_none;
      p = close != nullptr ? close + n : end;
    }
    if (walk->skip_to >= 0) {
      const int64_t range_end = walk->position + (end - start);
      if (walk->skip_to >= range_end && !last) return end;
      const int64_t here = walk->position + (p - start);
      if (walk->skip_to > here) p = walk->skip_to >= range_end ? end : start + (walk->skip_to - walk->position);
      walk->skip_to = -1;
    }
    p = scan(state, walk, p, end, last);
    if (walk->done || (walk->pending == construct_none && walk->skip_to < 0)) return p;
  }
}

// Feeds the source's chunks to the scanner until it is done or the stream
// ends (walk->ended) or stops (a damaged part: the source says why). What
// a range leaves is carried to the next, up to `limit` bytes: a piece
// larger than that stops the walk (walk->oversized).
void walk_ods_stream(const chunk_source *source, ods_walk *walk, ods_scanner scan, void *state, uint64_t limit) {
  for (;;) {
    chunk_slot *slot = source->next(source->data);
    if (slot == nullptr) return;
    if (slot->failed) {
      source->release(source->data);
      return;
    }
    const bool last = slot->last != 0;
    uint64_t length;
    const char *start = join_carry(&walk->carry, slot, source->headroom, limit, &length);
    const char *end = start + length;
    walk->range = start;
    const char *keep = walk_range(walk, scan, state, start, end, last);
    walk->position += keep - start;
    if (!last && (!walk->done || walk->keep_rest)) {
      if (static_cast<uint64_t>(end - keep) > limit) {
        walk->oversized = 1;
      } else {
        keep_carry(&walk->carry, start, keep, end, limit);
      }
    }
    source->release(source->data);
    if (last) walk->ended = 1;
    if (last || walk->done || walk->oversized) return;
  }
}

}  // namespace
