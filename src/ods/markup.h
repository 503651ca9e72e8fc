// The markup of an OpenDocument spreadsheet's content (content.xml of the
// package, or the whole of a flat .fods file) as the format's readers walk
// it: element names resolved to the namespaces they are in, whatever
// prefixes the document binds, one tag at a time over a range that a
// chunk's end may cut; and the walk over a stream of chunks that holds no
// more than one bounded piece of markup from one chunk to the next.
#ifndef QUON_ODS_MARKUP_H
#define QUON_ODS_MARKUP_H

#include <cstdint>
#include <cstring>

#include "quon.h"
#include "xlsx/markup/scan.h"
#include "xlsx/package/part_stream.h"

namespace {

// The namespaces whose elements and attributes the readers look at.
enum ods_namespace {
  ns_other = 0,    // any other, or none
  ns_office = 1,   // urn:oasis:names:tc:opendocument:xmlns:office:1.0
  ns_table = 2,    // ...:table:1.0
  ns_text = 3,     // ...:text:1.0
  ns_style = 4,    // ...:style:1.0
  ns_draw = 5,     // ...:drawing:1.0 (shapes and frames: no cell text)
  ns_dr3d = 6,     // ...:dr3d:1.0 (3D scenes, shapes too)
  ns_calcext = 7,  // LibreOffice's extension, which says a cell holds an error
  ns_count = 8,
};

// The prefix each namespace is bound to, colon included ("table:"); len 0
// where the document makes it the default namespace. A document that
// declares none of them is read with the prefixes every writer uses.
struct ods_prefixes {
  tag_prefix bound[ns_count];  // bound[ns_other] is unused
  int32_t has_default;         // 1: one of them is the default namespace (its len is 0)
};

// One tag found by next_ods_tag.
struct ods_tag {
  const char *lt;       // its "<"
  const char *after;    // the byte after its name: its attributes, or ">"
  int32_t closing;      // 1 for an end tag ("</")
  int32_t ns;           // an ods_namespace
  text_span local;      // its local name
};

// What next_ods_tag found.
enum ods_step {
  ods_found = 0,   // a tag: *tag
  ods_none = 1,    // no more markup in the range
  ods_cut = 2,     // at tag->lt, markup the range's end cuts: look again with more bytes
  ods_open = 3,    // at tag->lt, a comment, CDATA section or processing instruction the range does not close
};

void usual_ods_prefixes(ods_prefixes *out);
bool read_ods_namespaces(const char *attributes, const char *end, ods_prefixes *out);
int32_t name_namespace(const ods_prefixes *prefixes, text_span name, text_span *local);
int next_ods_tag(const char *p, const char *end, const ods_prefixes *prefixes, ods_tag *tag);
const char *close_of_tag(const char *p, const char *end, int *empty);
const char *read_start_tag(const char *after, const char *end, int *empty);

// Whether n bytes are the same (none where n is 0: an unbound prefix).
inline bool same_bytes(const char *a, const char *b, int64_t n) {
  return std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// The UTF-8 byte-order mark a document may start with: 1 where [p, end)
// starts with it, 0 where it does not, -1 where the range is too short
// to tell (more bytes may follow).
inline int starts_with_mark(const char *p, const char *end) {
  const int64_t n = end - p < 3 ? end - p : 3;
  if (n > 0 && std::memcmp(p, "\xEF\xBB\xBF", static_cast<size_t>(n)) != 0) return 0;
  return n == 3 ? 1 : -1;
}

template <int N>
inline bool local_is(text_span local, const char (&name)[N]) {
  return local.len == N - 1 && std::memcmp(local.ptr, name, N - 1) == 0;
}

// An attribute in a namespace, by its local name.
template <int N>
inline bool attribute_in(const ods_prefixes *prefixes, const xml_attribute &attribute, int32_t ns,
                         const char (&name)[N]) {
  const tag_prefix &prefix = prefixes->bound[ns];
  return attribute.name.len == prefix.len + N - 1 &&
         std::memcmp(attribute.name.ptr + prefix.len, name, N - 1) == 0 &&
         same_bytes(attribute.name.ptr, prefix.bytes, prefix.len);
}

// A walk over a stream of chunks. The scanner it calls reads the range it
// is given and returns where the bytes it could not use yet begin; these
// are carried to the next chunk, up to the walk's limit. Between calls the
// walk itself looks for the end of a construct the scanner met open, and
// drops the bytes before a stream offset the scanner asked to jump to.
struct ods_walk {
  carry_buffer carry;   // what the next chunk needs of the last one
  int64_t position;     // stream offset of the joined range's first byte
  const char *range;    // that byte: a byte x of the range lies at position + (x - range)
  int32_t pending;      // a markup_construct whose end is looked for; construct_none while none
  int64_t skip_to;      // stream offset the scanner goes on at; -1 while none
  int32_t done;         // set by the scanner: it needs no more bytes
  int32_t keep_rest;    // 1: where the scanner is done, the bytes from where it stopped are kept in the
                        // carry for another reader of the stream (a sheet parse that goes on from there)
  int32_t oversized;    // out: a piece the scanner needed grew past the limit
  int32_t ended;        // out: the stream's last chunk was read
};

// Where a walk over the document stopped: at the start tag of a table
// that a sheet parse goes on with. Its bytes up to the end of the chunks
// read so far are in `carry`; the stream goes on after them.
struct ods_table_start {
  carry_buffer carry;     // the walk's carry, from the table's "<" on
  int64_t offset;         // the stream offset of that "<"
  ods_prefixes prefixes;  // the document's, from its root element
};

// The tags a walk that passes over a table's content looks out for, with
// the document's prefix.
struct table_marks {
  prefixed_tag open;   // "<table:table"
  prefixed_tag close;  // "</table:table"
  prefixed_tag named;  // "<table:named-"
};

void make_table_marks(const ods_prefixes *prefixes, table_marks *out);
const char *next_table_mark(const char *p, const char *end, const table_marks *marks);

// A walk from the stream's next chunk on; with keep_rest, what the
// scanner leaves once it is done stays in the carry for another reader.
inline void start_walk(ods_walk *walk, bool keep_rest) {
  std::memset(walk, 0, sizeof *walk);
  walk->skip_to = -1;
  walk->keep_rest = keep_rest;
}

typedef const char *(*ods_scanner)(void *state, ods_walk *walk, const char *p, const char *end, bool last);

const char *walk_range(ods_walk *walk, ods_scanner scan, void *state, const char *start, const char *end, bool last);
void walk_ods_stream(const chunk_source *source, ods_walk *walk, ods_scanner scan, void *state, uint64_t limit);
const char *open_construct(ods_walk *walk, const char *lt, const char *end);

}  // namespace

#endif
