#include "columns/column_store.h"

#include <cstring>

#include "columns/cell_text.h"
#include "runtime/arena.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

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

// Room for a text of n bytes (n > 0) in the parser's own text memory, which
// the caller fills: a copy of a text in a chunk that will be reused, or a
// text decoded from its markup (never longer than the markup). Texts share
// pool blocks; a text larger than a quarter of a block gets its own. The
// room is only taken by the cell that stores it (keep_text), so an NA text
// leaves it to the next one. Null where a worker's request was refused.
char *text_room(sheet_parser *parser, uint64_t n) {
  if (n <= parser->text_pool_left) return parser->text_pool;
  const uint64_t block = 1 << 18;
  if (n >= block / 4) return static_cast<char *>(parser_alloc(parser, n));
  parser->text_pool = static_cast<char *>(parser_alloc(parser, block));
  parser->text_pool_left = parser->text_pool != nullptr ? block : 0;
  return parser->text_pool;
}

// Takes the room a stored text was written into.
text_span keep_text(sheet_parser *parser, text_span text) {
  if (text.ptr == parser->text_pool) {
    parser->text_pool += text.len;
    parser->text_pool_left -= static_cast<uint64_t>(text.len);
  }
  return text;
}

// A kept text's own copy, for texts read from a chunk that will be reused.
text_span copy_text(sheet_parser *parser, text_span text) {
  char *room = text_room(parser, static_cast<uint64_t>(text.len));
  if (room == nullptr) return text_span{nullptr, 0};
  std::memcpy(room, text.ptr, static_cast<size_t>(text.len));
  return keep_text(parser, text_span{room, text.len});
}

// A text cell. The text is what the cell shows, decoded: in the part's
// bytes, or already in the parser's text memory (in_room). Its trimmed form
// is tested against the NA texts here, once; every output reads it as it
// stands. An NA text is an NA cell, or, where the format says so
// (na_is_text), an NA cell that counts as a text when types are guessed.
void store_text_cell(sheet_parser *parser, int32_t c, int64_t r, text_span text, bool in_room, bool na_is_text) {
  row_block *block = cell_block(parser, c, r);
  if (block == nullptr) return;
  const int64_t i = r - block->first_row;
  parser->counts[c].cells++;
  if (r < parser->min_row) parser->min_row = r;
  if (r > parser->max_row) parser->max_row = r;
  const text_span trimmed = trim_span(text);
  if (is_na_text(parser->na, trimmed.ptr, trimmed.len)) {
    block->kinds[i] = na_is_text ? kind_na_text : kind_na;
    if (na_is_text) parser->counts[c].texts++;
    return;
  }
  text_span *spans = __atomic_load_n(&block->spans, __ATOMIC_ACQUIRE);
  if (spans == nullptr) {
    const uint64_t size = sizeof(text_span) * static_cast<uint64_t>(block->rows);
    text_span *fresh = static_cast<text_span *>(parser_alloc(parser, size));
    if (fresh == nullptr) return;
    spans = publish(&block->spans, fresh);
  }
  block->kinds[i] = kind_text;
  spans[i] = in_room ? keep_text(parser, text) : parser->copy_texts ? copy_text(parser, text) : text;
  parser->counts[c].texts++;
}

}  // namespace
