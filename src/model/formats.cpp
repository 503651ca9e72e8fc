#include "model/formats.h"

#include <cmath>
#include <cstring>

#include "runtime/arena.h"

namespace {

void init_formats_model(formats_model *model) {
  std::memset(model, 0, sizeof *model);
}

// FNV-1a over the bytes: texts here are short (colours, font names, codes).
uint32_t text_hash(const char *bytes, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; i++) h = (h ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  return h;
}

// Slots are kept at most half full, so a probe ends at an empty one.
void grow_text_slots(format_texts *texts) {
  const int32_t slot_count = texts->slot_count == 0 ? 64 : texts->slot_count * 2;
  int32_t *slots = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(slot_count)));
  std::memset(slots, 0, sizeof(int32_t) * static_cast<size_t>(slot_count));
  const uint32_t mask = static_cast<uint32_t>(slot_count - 1);
  for (int32_t id = 0; id < texts->count; id++) {
    uint32_t s = text_hash(texts->items[id].ptr, texts->items[id].len) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = id + 1;
  }
  texts->slots = slots;
  texts->slot_count = slot_count;
}

// The id of the text, added where it is new. The bytes must live as long
// as the model (the part's buffer, arena memory or a literal).
int32_t intern_text(format_texts *texts, const char *bytes, int32_t length) {
  if (length < 0) length = 0;
  if (2 * (texts->count + 1) > texts->slot_count) grow_text_slots(texts);
  const uint32_t mask = static_cast<uint32_t>(texts->slot_count - 1);
  uint32_t s = text_hash(bytes, length) & mask;
  for (; texts->slots[s] != 0; s = (s + 1) & mask) {
    const text_span &item = texts->items[texts->slots[s] - 1];
    if (item.len == length && (length == 0 || std::memcmp(item.ptr, bytes, static_cast<size_t>(length)) == 0))
      return texts->slots[s] - 1;
  }
  if (texts->count == texts->capacity) {
    const int32_t capacity = texts->capacity == 0 ? 32 : texts->capacity * 2;
    text_span *items = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(capacity)));
    if (texts->count > 0) std::memcpy(items, texts->items, sizeof(text_span) * static_cast<size_t>(texts->count));
    texts->items = items;
    texts->capacity = capacity;
  }
  texts->items[texts->count] = text_span{length > 0 ? bytes : "", length};
  texts->slots[s] = texts->count + 1;
  return texts->count++;
}

int32_t intern_literal(format_texts *texts, const char *literal) {
  return intern_text(texts, literal, static_cast<int32_t>(std::strlen(literal)));
}

// Room for one more record, zeroed, or null once the table holds
// format_table_limit of them. Grown by doubling: no count the file states
// sizes it.
void *add_format_record(format_table *table, uint64_t record_size) {
  if (table->count >= format_table_limit) return nullptr;
  if (table->count == table->capacity) {
    const int32_t capacity = table->capacity == 0 ? 16 : table->capacity * 2;
    void *items = arena_alloc(record_size * static_cast<uint64_t>(capacity));
    if (table->count > 0) std::memcpy(items, table->items, record_size * static_cast<uint64_t>(table->count));
    table->items = items;
    table->capacity = capacity;
  }
  char *record = static_cast<char *>(table->items) + record_size * static_cast<uint64_t>(table->count++);
  std::memset(record, 0, static_cast<size_t>(record_size));
  return record;
}

void clear_color(format_color *color) {
  color->rgb = text_none;
  color->theme = number_none;
  color->indexed = number_none;
  color->tint = NAN;
}

}  // namespace
