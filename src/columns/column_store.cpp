#include "columns/column_store.h"

#include <cstring>

#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "runtime/arena.h"
#include "xlsx/sheet/sheet_parser.h"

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

// Scratch memory for a parser: from its slab of the list's pool, or from
// the arena when the list has no pool. A refused request raises R's error
// on R's thread; a worker fails its range instead (null).
void *parser_alloc(sheet_parser *parser, uint64_t size) {
  if (parser->cursor.pool == nullptr) return arena_alloc(size);
  void *p = pool_alloc(&parser->cursor, size);
  if (p != nullptr) return p;
  if (parser->on_calling_thread) arena_exhausted(size);
  parser->failed = 1;
  return nullptr;
}

// Publishes a fresh pointer where there was none, or returns the one that
// another thread published first.
template <typename T>
T *publish(T **where, T *fresh) {
  T *expected = nullptr;
  if (__atomic_compare_exchange_n(where, &expected, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return fresh;
  return expected;
}

// The slow path of cell_block. Blocks are made only when a cell stores
// something: writers emit styled cells without a value anywhere up to
// XFD1048576, and those must cost nothing. A block's size is fixed by its
// position, so two parsers that race to make it make the same one, and the
// loser's copy is left unused in the pool.
QUON_COLD row_block *grow_cell_block(sheet_parser *parser, int32_t c, int64_t r) {
  column_list *list = parser->columns;
  if (c >= list->count) grow_column_list(list, c);
  column_store *store = &list->stores[c];
  row_block **slot;
  if (r < row_block_rows) {
    slot = &store->head[head_block_number(r)];
  } else {
    row_block **table = load_table(&store->tail);
    if (table == nullptr) {
      row_block **fresh = static_cast<row_block **>(parser_alloc(parser, sizeof(row_block *) * tail_block_slots));
      if (fresh == nullptr) return nullptr;
      std::memset(fresh, 0, sizeof(row_block *) * tail_block_slots);
      table = publish(&store->tail, fresh);
    }
    slot = &table[(r >> row_block_shift) - 1];
  }
  row_block *block = load_block(slot);
  if (block == nullptr) {
    const int64_t first = block_start(r);
    const int64_t rows = block_end(r) - first;
    // Header, values, kinds: every part stays 8-byte aligned.
    const uint64_t size = sizeof(row_block) + static_cast<uint64_t>(rows) * (sizeof(double) + 1);
    row_block *fresh = static_cast<row_block *>(parser_alloc(parser, size));
    if (fresh == nullptr) return nullptr;
    fresh->first_row = first;
    fresh->rows = rows;
    fresh->kinds = reinterpret_cast<uint8_t *>(block_values(fresh) + rows);
    std::memset(fresh->kinds, 0, static_cast<size_t>(rows));
    fresh->spans = nullptr;
    block = publish(slot, fresh);
  }
  return block;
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
      char *own = static_cast<char *>(parser_alloc(parser, n));
      if (own == nullptr) return text_span{nullptr, 0};
      std::memcpy(own, span.ptr, n);
      return text_span{own, span.len};
    }
    parser->text_pool = static_cast<char *>(parser_alloc(parser, block));
    if (parser->text_pool == nullptr) {
      parser->text_pool_left = 0;
      return text_span{nullptr, 0};
    }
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
  if (block == nullptr) return;
  const int64_t i = r - block->first_row;
  parser->counts[c].cells++;
  if (r < parser->min_row) parser->min_row = r;
  if (r > parser->max_row) parser->max_row = r;
  if (is_na_cell_text(parser->na, span, kind, parser->prefix)) {
    block->kinds[i] = kind_na;
    return;
  }
  text_span *spans = __atomic_load_n(&block->spans, __ATOMIC_ACQUIRE);
  if (spans == nullptr) {
    const uint64_t size = sizeof(text_span) * static_cast<uint64_t>(block->rows);
    text_span *fresh = static_cast<text_span *>(parser_alloc(parser, size));
    if (fresh == nullptr) return;
    spans = publish(&block->spans, fresh);
  }
  block->kinds[i] = kind;
  spans[i] = parser->copy_texts && span.len > 0 ? copy_text(parser, span) : span;
  parser->counts[c].texts++;
}

}  // namespace
