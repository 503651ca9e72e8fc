#include "sheet/column_store.h"

#include <cstring>

#include "markup/scan.h"
#include "markup/text.h"
#include "runtime/arena.h"
#include "sheet/sheet_parser.h"

namespace {

// Longest escaped or rich text decoded for the NA test; longer texts are
// never NA here (the character fill tests them again).
const int32_t na_test_limit = 4096;

void grow_column_list(column_list *list, int32_t c) {
  if (c < list->count) return;
  if (c < list->capacity) {
    list->count = c + 1;
    return;
  }
  int32_t capacity = list->capacity == 0 ? (c >= 16 ? 32 : 16) : 2 * list->capacity;
  while (capacity <= c) capacity *= 2;
  column_store *stores = static_cast<column_store *>(arena_alloc(sizeof(column_store) * static_cast<uint64_t>(capacity)));
  if (list->count > 0) std::memcpy(stores, list->stores, sizeof(column_store) * static_cast<size_t>(list->count));
  std::memset(stores + list->count, 0, sizeof(column_store) * static_cast<size_t>(capacity - list->count));
  list->stores = stores;
  list->capacity = capacity;
  list->count = c + 1;
}

void grow_column_store(column_store *store, int64_t r, int64_t hint) {
  if (r < store->capacity) return;
  int64_t capacity = store->capacity > 0 ? 2 * store->capacity : hint >= 1 ? hint : 256;
  while (capacity <= r) capacity *= 2;
  const uint64_t n = static_cast<uint64_t>(capacity);
  uint8_t *kinds = static_cast<uint8_t *>(arena_alloc(n));
  double *values = static_cast<double *>(arena_alloc(n * sizeof(double)));
  const size_t old = static_cast<size_t>(store->capacity);
  if (old > 0) {
    std::memcpy(kinds, store->kinds, old);
    std::memcpy(values, store->values, old * sizeof(double));
  }
  std::memset(kinds + old, 0, static_cast<size_t>(n) - old);
  if (store->spans != nullptr) {
    text_span *spans = static_cast<text_span *>(arena_alloc(n * sizeof(text_span)));
    std::memcpy(spans, store->spans, old * sizeof(text_span));
    store->spans = spans;
  }
  store->kinds = kinds;
  store->values = values;
  store->capacity = capacity;
}

// Exact byte comparison; the length bounds reject most texts at once. The
// empty text is always NA: a cell that shows nothing holds no value.
int is_na_text(const na_set *set, const char *text, int32_t length) {
  if (length == 0) return 1;
  if (length < set->min_length || length > set->max_length) return 0;
  for (int32_t i = 0; i < set->text_count; i++) {
    const text_span &t = set->texts[i];
    if (t.len == length && std::memcmp(t.ptr, text, static_cast<size_t>(length)) == 0) return 1;
  }
  return 0;
}

// The slow path of cell_store. Stores grow only when a cell stores
// something: writers emit styled cells without a value anywhere up to
// XFD1048576, and those must cost nothing. A fixed-size parse that would
// have to grow fails instead (null).
QUON_COLD column_store *grow_cell_store(sheet_parser *parser, int32_t c, int64_t r) {
  column_list *list = parser->columns;
  if (c >= list->count) {
    if (!parser->may_grow) {
      parser->failed = 1;
      return nullptr;
    }
    grow_column_list(list, c);
  }
  column_store *store = &list->stores[c];
  if (r >= store->capacity) {
    if (!parser->may_grow) {
      parser->failed = 1;
      return nullptr;
    }
    grow_column_store(store, r, list->row_hint);
  }
  return store;
}

void store_text_value(sheet_parser *parser, int32_t c, int64_t r, const char *text, int32_t length) {
  const uint8_t kind = text_needs_decoding(text, length) ? kind_escaped : kind_text;
  store_text_cell(parser, c, r, text_span{text, length}, kind);
}

// Escaped and rich texts are decoded (into a stack buffer) only for the NA
// test; the stored span keeps the raw bytes for the character fill.
int is_na_cell_text(const na_set *set, text_span span, uint8_t kind, const tag_prefix *prefix) {
  if (kind == kind_text) {
    text_span t = trim_span(span);
    return is_na_text(set, t.ptr, t.len);
  }
  if (span.len > na_test_limit) return 0;
  char buffer[na_test_limit];
  int32_t length = 0;
  if (kind == kind_escaped) {
    length = decode_text(span.ptr, span.len, buffer);
  } else {
    text_span run;
    const char *end = span.ptr + span.len;
    for (const char *p = next_text_run(span.ptr, end, prefix, &run); p != nullptr;
         p = next_text_run(p, end, prefix, &run))
      length += decode_text(run.ptr, run.len, buffer + length);
  }
  text_span t = trim_span(text_span{buffer, length});
  return is_na_text(set, t.ptr, t.len);
}

void store_text_cell(sheet_parser *parser, int32_t c, int64_t r, text_span span, uint8_t kind) {
  column_store *store = cell_store(parser, c, r);
  if (store == nullptr) return;
  parser->counts[c].cells++;
  if (r < parser->min_row) parser->min_row = r;
  if (r > parser->max_row) parser->max_row = r;
  if (is_na_cell_text(parser->na, span, kind, parser->prefix)) {
    store->kinds[r] = kind_na;
    return;
  }
  if (store->spans == nullptr) {
    if (!parser->may_grow) {
      parser->failed = 1;
      return;
    }
    store->spans = static_cast<text_span *>(arena_alloc(static_cast<uint64_t>(store->capacity) * sizeof(text_span)));
  }
  store->kinds[r] = kind;
  store->spans[r] = span;
  parser->counts[c].texts++;
}

}  // namespace
