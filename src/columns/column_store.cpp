#include "columns/column_store.h"

#include <cstring>

#include "runtime/arena.h"

namespace {

// An empty list of stores, whose blocks come from pool (null: the arena).
void reset_column_list(column_list *list, memory_pool *pool) {
  std::memset(list, 0, sizeof *list);
  list->pool = pool;
  list->min_row = no_min_row;
  list->max_row = -1;
}

void count_used_columns(column_list *list) {
  int32_t count = 0;
  for (int32_t c = 0; c < list->count; c++)
    if (list->stores[c].counts.cells > 0) count = c + 1;
  list->count = count;
}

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

}  // namespace
