// What an OpenDocument cell shows and holds as text: the paragraphs of
// its content joined as the spreadsheet displays them, attribute values
// decoded, and the value attributes that are not numbers (durations,
// truth values).
#ifndef QUON_ODS_TEXT_H
#define QUON_ODS_TEXT_H

#include <cstdint>

#include "ods/markup.h"
#include "quon.h"

namespace {

// The most text one cell is given: far beyond the 32,767 characters a
// spreadsheet application keeps in a cell, it bounds what a few bytes of
// markup (a space element repeated a billion times) can make.
const int64_t ods_text_limit = int64_t{64} << 20;

// A cell's text as it is built, in memory reused from cell to cell: the
// arena's, or (on a worker thread, which never takes arena memory) what
// `alloc` gives, which may refuse (the text is then left out).
struct text_builder {
  char *bytes;
  int64_t length;
  int64_t capacity;
  void *(*alloc)(void *data, uint64_t size);  // null: the arena
  void *alloc_data;
};

char *builder_room(text_builder *out, int64_t n);
int32_t cell_text(const char *p, const char *end, const ods_prefixes *prefixes, text_builder *out);
void attribute_text(text_span value, text_builder *out);
bool parse_duration(text_span value, double *days);
int truth_value(text_span value);

}  // namespace

#endif
