// The markup pieces a read of cells looks for, by local name: worksheet
// elements before and after sheetData may carry any namespace prefix (a
// macro sheet's root has another than its cells), so they are matched
// without it.
#ifndef QUON_XLSX_CELLS_CELL_MARKUP_H
#define QUON_XLSX_CELLS_CELL_MARKUP_H

#include <cstdint>
#include <cstring>

#include "quon.h"
#include "runtime/pool.h"
#include "xlsx/markup/scan.h"

namespace {

// A start or end tag at lt.
struct element_name {
  bool closing;       // "</"
  text_span prefix;   // the prefix and its colon; len 0: none
  text_span local;    // the name after it
  const char *after;  // the byte after the name (attributes, "/>" or ">")
};

bool read_element_name(const char *lt, const char *end, element_name *out);

template <int N>
inline bool span_is_literal(text_span span, const char (&literal)[N]) {
  return span.len == N - 1 && std::memcmp(span.ptr, literal, N - 1) == 0;
}

// An attribute's name after its prefix ("r:id" is "id").
text_span attribute_local_name(const xml_attribute &attribute);
void prefix_of(const element_name &name, tag_prefix *out);
// An attribute's value with its references decoded, in pool memory (the
// value itself where it holds none).
text_span keep_attribute(pool_cursor *memory, text_span value);
// The sheet's last column (XFD), 1-based.
const int64_t last_cell_col = 16384;

void read_cell_reference(text_span ref, int64_t *col, int64_t *row);
bool read_area(text_span ref, int32_t *first_row, int32_t *first_col, int32_t *last_row, int32_t *last_col);
// Element text decoded into pool memory.
text_span keep_element_text(pool_cursor *memory, const char *text, int32_t length);

}  // namespace

#endif
