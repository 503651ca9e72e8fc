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

// The slow path of cell_block. Blocks are made only when a cell stores
// something: writers emit styled cells without a value anywhere up to
// XFD1048576, and those must cost nothing.
QUON_COLD row_block *grow_cell_block(sheet_parser *parser, int32_t c, int64_t r) {
  column_list *list = parser->columns;
  if (c >= list->count) grow_column_list(list, c);
  column_store *store = &list->stores[c];
  if (store->blocks == nullptr) {
    store->blocks = static_cast<row_block **>(arena_alloc(sizeof(row_block *) * row_block_slots));
    std::memset(store->blocks, 0, sizeof(row_block *) * row_block_slots);
  }
  row_block *&slot = store->blocks[r >> row_block_shift];
  if (slot == nullptr) {
    slot = static_cast<row_block *>(arena_alloc(sizeof(row_block)));
    std::memset(slot->kinds, 0, sizeof slot->kinds);
    slot->spans = nullptr;
  }
  return slot;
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

// A kept text's own copy, for texts read from a chunk that will be reused.
// Copies share pool blocks; a text larger than a block gets its own.
text_span copy_text(sheet_parser *parser, text_span span) {
  const uint64_t n = static_cast<uint64_t>(span.len);
  if (n > parser->text_pool_left) {
    const uint64_t block = 1 << 18;
    if (n >= block / 4) {
      char *own = static_cast<char *>(arena_alloc(n));
      std::memcpy(own, span.ptr, n);
      return text_span{own, span.len};
    }
    parser->text_pool = static_cast<char *>(arena_alloc(block));
    parser->text_pool_left = block;
  }
  char *copy = parser->text_pool;
  std::memcpy(copy, span.ptr, n);
  parser->text_pool += n;
  parser->text_pool_left -= n;
  return text_span{copy, span.len};
}

void store_text_cell(sheet_parser *parser, int32_t c, int64_t r, text_span span, uint8_t kind) {
  row_block *block = cell_block(parser, c, r);
  const int64_t i = r & row_block_mask;
  parser->counts[c].cells++;
  if (r < parser->min_row) parser->min_row = r;
  if (r > parser->max_row) parser->max_row = r;
  if (is_na_cell_text(parser->na, span, kind, parser->prefix)) {
    block->kinds[i] = kind_na;
    return;
  }
  if (block->spans == nullptr)
    block->spans = static_cast<text_span *>(arena_alloc(sizeof(text_span) * row_block_rows));
  block->kinds[i] = kind;
  block->spans[i] = parser->copy_texts && span.len > 0 ? copy_text(parser, span) : span;
  parser->counts[c].texts++;
}

}  // namespace
