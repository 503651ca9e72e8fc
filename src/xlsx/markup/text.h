// Text decoding: XML entity and character references,
// CDATA sections, the "_xHHHH_" escapes of cell text, and the "<t>" runs of
// string items. The byte work may run on any thread; decode_span's copy
// is made in the host's scratch memory, on the calling thread only.
#ifndef QUON_XLSX_MARKUP_TEXT_H
#define QUON_XLSX_MARKUP_TEXT_H

#include <cstdint>
#include <cstring>

#include "xlsx/markup/scan.h"
#include "quon.h"

namespace {

// A CDATA section's opening: the only markup that element text can hold.
const char cdata_open[] = "<![CDATA[";
const int cdata_open_length = sizeof cdata_open - 1;

int32_t decode_entities(const char *source, int32_t length, char *output);
int text_needs_decoding(const char *text, int32_t length, bool line_ends = true);
int32_t decode_escapes_from(char *text, char *underscore, int32_t length);

// The "_xHHHH_" escapes of a text replaced in place; the new length. Most
// texts hold no underscore: that test is inlined wherever texts are decoded.
inline int32_t decode_escapes(char *text, int32_t length) {
  char *underscore = length > 0 ? static_cast<char *>(std::memchr(text, '_', static_cast<size_t>(length))) : nullptr;
  return underscore == nullptr ? length : decode_escapes_from(text, underscore, length);
}
int32_t copy_line_ends(const char *source, int32_t n, char *output, bool entities);
int32_t decode_text(const char *source, int32_t length, char *output, bool line_ends = true);

// Whether texts of a range hold a carriage return (a line end to make LF),
// found in one forward pass over the range however many texts ask: each
// search runs from a text to the next CR, which answers every later text
// that ends before it. Texts asked about out of order search again.
struct line_end_finder {
  const char *next;  // the first CR at or after from; end when none
  const char *from;  // where the last search began (end: none yet)
  const char *end;   // the range's end
};

inline void reset_line_ends(line_end_finder *finder, const char *end) {
  finder->next = end;
  finder->from = end;
  finder->end = end;
}

inline bool text_has_line_end(line_end_finder *finder, const char *text, int32_t length) {
  if (text < finder->from || finder->next < text) {
    const void *cr = text < finder->end ? std::memchr(text, '\r', static_cast<size_t>(finder->end - text)) : nullptr;
    finder->next = cr != nullptr ? static_cast<const char *>(cr) : finder->end;
    finder->from = text;
  }
  return finder->next < text + length;
}
const char *find_end_tag(const char *p, const char *end, const tag_prefix *prefix, const char *name, int length);
const char *next_text_run(const char *position, const char *end, const tag_prefix *prefix, text_span *run);
text_span decode_span(text_span span);

}  // namespace

#endif
