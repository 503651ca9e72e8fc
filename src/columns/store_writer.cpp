#include "columns/store_writer.h"

#include <cstring>

#include "columns/cell_text.h"
#include "runtime/arena.h"

namespace {

// A writer for the list's stores, on the calling thread, with no tables
// yet: the format's parser sets those it has.
void start_writer(store_writer *writer, column_list *list) { start_writer_columns(writer, list, max_columns); }

void start_writer_columns(store_writer *writer, column_list *list, int32_t columns) {
  std::memset(writer, 0, sizeof *writer);
  writer->columns = list;
  writer->counts = static_cast<cell_counts *>(arena_alloc(sizeof(cell_counts) * static_cast<uint64_t>(columns)));
  std::memset(writer->counts, 0, sizeof(cell_counts) * static_cast<size_t>(columns));
  writer->min_row = no_min_row;
  writer->max_row = -1;
  writer->cursor = pool_cursor{list->pool, nullptr, 0};
  writer->on_calling_thread = 1;
}

// Adds a finished writer's counters, rows and shared-string marks to the sheet.
void merge_writer(column_list *list, const store_writer *writer, uint8_t *used, int32_t used_count) {
  for (int32_t c = 0; c < list->count; c++) {
    cell_counts &to = list->stores[c].counts;
    const cell_counts &from = writer->counts[c];
    to.numbers += from.numbers;
    to.dates += from.dates;
    to.booleans += from.booleans;
    to.texts += from.texts;
    to.cells += from.cells;
  }
  if (writer->min_row < list->min_row) list->min_row = writer->min_row;
  if (writer->max_row > list->max_row) list->max_row = writer->max_row;
  list->missing_strings += writer->missing_strings;
  // The merged areas, after those of the writers merged before (one writer
  // finds them all but in damaged parts).
  if (writer->merged_count > 0) {
    const uint64_t n = static_cast<uint64_t>(list->merged_count) + static_cast<uint64_t>(writer->merged_count);
    merged_area *areas = static_cast<merged_area *>(arena_alloc(sizeof(merged_area) * n));
    if (list->merged_count > 0) std::memcpy(areas, list->merged, sizeof(merged_area) * static_cast<size_t>(list->merged_count));
    std::memcpy(areas + list->merged_count, writer->merged, sizeof(merged_area) * static_cast<size_t>(writer->merged_count));
    list->merged = areas;
    list->merged_count = static_cast<int32_t>(n);
  }
  if (used != nullptr && writer->shared_string_used != used) {
    for (int32_t i = 0; i < used_count; i++) used[i] |= writer->shared_string_used[i];
  }
}

// Memory for a writer: from its slab of the list's pool, or from the arena
// when the list has no pool. A refused request raises the host's error on
// the calling thread; a worker's writer is refused instead (null).
void *writer_alloc(store_writer *writer, uint64_t size) {
  if (writer->cursor.pool == nullptr) return arena_alloc(size);
  void *p = pool_alloc(&writer->cursor, size);
  if (p != nullptr) return p;
  if (writer->on_calling_thread) arena_exhausted(size);
  writer->refused = 1;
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
// position, so two writers that race to make it make the same one, and the
// loser's copy is left unused in the pool.
QUON_COLD row_block *grow_cell_block(store_writer *writer, int32_t c, int64_t r) {
  column_list *list = writer->columns;
  if (c >= list->count) grow_column_list(list, c);
  column_store *store = &list->stores[c];
  row_block **slot;
  if (r < row_block_rows) {
    slot = &store->head[head_block_number(r)];
  } else {
    row_block **table = load_table(&store->tail);
    if (table == nullptr) {
      row_block **fresh = static_cast<row_block **>(writer_alloc(writer, sizeof(row_block *) * tail_block_slots));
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
    row_block *fresh = static_cast<row_block *>(writer_alloc(writer, size));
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

// A cell that holds a value but no usable one: NA, counted like any cell.
void store_na_cell(store_writer *writer, int32_t c, int64_t r) {
  row_block *block = cell_block(writer, c, r);
  if (block == nullptr) return;
  writer->counts[c].cells++;
  note_row(writer, r);
  block->kinds[r - block->first_row] = kind_na;
}

// Room for a text of n bytes (n > 0) in the writer's own text memory, which
// the caller fills: a copy of a text in bytes that will be reused, or a
// text decoded from its markup (never longer than the markup). Texts share
// pool blocks; a text larger than a quarter of a block gets its own. The
// room is only taken by the cell that stores it (keep_text), so an NA text
// leaves it to the next one. Null where a worker's request was refused.
char *text_room(store_writer *writer, uint64_t n) {
  if (n <= writer->text_pool_left) return writer->text_pool;
  const uint64_t block = 1 << 18;
  if (n >= block / 4) return static_cast<char *>(writer_alloc(writer, n));
  writer->text_pool = static_cast<char *>(writer_alloc(writer, block));
  writer->text_pool_left = writer->text_pool != nullptr ? block : 0;
  return writer->text_pool;
}

// Takes the room a stored text was written into.
text_span keep_text(store_writer *writer, text_span text) {
  if (text.ptr == writer->text_pool) {
    writer->text_pool += text.len;
    writer->text_pool_left -= static_cast<uint64_t>(text.len);
  }
  return text;
}

// A kept text's own copy, for texts in bytes that will be reused.
text_span copy_text(store_writer *writer, text_span text) {
  char *room = text_room(writer, static_cast<uint64_t>(text.len));
  if (room == nullptr) return text_span{nullptr, 0};
  std::memcpy(room, text.ptr, static_cast<size_t>(text.len));
  return keep_text(writer, text_span{room, text.len});
}

// A text cell. The text is what the cell shows, decoded: in the bytes the
// parser reads, or already in the writer's text memory (in_room). Its
// trimmed form is tested against the NA texts here, once; every output
// reads it as it stands. An NA text is an NA cell, or, where the format
// says so (na_is_text), an NA cell that counts as a text when types are
// guessed.
void store_text_cell(store_writer *writer, int32_t c, int64_t r, text_span text, bool in_room, bool na_is_text) {
  row_block *block = cell_block(writer, c, r);
  if (block == nullptr) return;
  const int64_t i = r - block->first_row;
  writer->counts[c].cells++;
  note_row(writer, r);
  const text_span trimmed = trim_span(text);
  if (is_na_text(writer->na, trimmed.ptr, trimmed.len)) {
    block->kinds[i] = na_is_text ? kind_na_text : kind_na;
    if (na_is_text) writer->counts[c].texts++;
    return;
  }
  text_span *spans = __atomic_load_n(&block->spans, __ATOMIC_ACQUIRE);
  if (spans == nullptr) {
    const uint64_t size = sizeof(text_span) * static_cast<uint64_t>(block->rows);
    text_span *fresh = static_cast<text_span *>(writer_alloc(writer, size));
    if (fresh == nullptr) return;
    spans = publish(&block->spans, fresh);
  }
  block->kinds[i] = kind_text;
  spans[i] = in_room ? keep_text(writer, text) : writer->copy_texts ? copy_text(writer, text) : text;
  writer->counts[c].texts++;
}

}  // namespace
