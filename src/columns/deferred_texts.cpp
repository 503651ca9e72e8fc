#include "columns/deferred_texts.h"

#include <cstdlib>
#include <cstring>

#include "columns/cell_text.h"
#include "columns/typing.h"
#include "runtime/pages.h"

namespace {

// The shared string index a cell holds, or -1 where it names none.
inline int32_t shared_index(const row_block *block, int64_t k, int32_t shared_string_count) {
  const double v = block_values(block)[k];
  return v >= 0 && v < shared_string_count ? static_cast<int32_t>(v) : -1;
}

// Calls visit(block, k, kind) for each data row that holds a cell.
template <typename Visit>
void for_each_cell(const column_store *store, const sheet_extent *extent, Visit visit) {
  for (int64_t r = extent->data_start; r < extent->row_end;) {
    const int64_t end = block_end(r);
    const int64_t stop = end < extent->row_end ? end : extent->row_end;
    const row_block *block = block_of(store, r);
    if (block != nullptr)
      for (int64_t k = r - block->first_row; k < stop - block->first_row; k++) visit(block, k, block->kinds[k]);
    r = stop;
  }
}

void plan_deferred_texts(const column_store *store, const sheet_extent *extent, const text_span *shared_strings,
                         int32_t shared_string_count, const uint8_t *made, int32_t *entry_of, deferred_plan *plan) {
  std::memset(plan, 0, sizeof *plan);
  bool boolean_seen[2] = {false, false};
  for_each_cell(store, extent, [&](const row_block *block, int64_t k, uint8_t kind) {
    switch (kind) {
      case kind_number:
      case kind_date:
        plan->numbers++;
        plan->new_strings++;
        break;
      case kind_shared: {
        const int32_t s = shared_index(block, k, shared_string_count);
        if (s < 0 || entry_of[s] >= 0) break;
        entry_of[s] = static_cast<int32_t>(plan->entries++);
        plan->bytes += shared_strings[s].len;
        if (made == nullptr || !made[s]) plan->new_strings++;
        break;
      }
      case kind_text:
        plan->entries++;
        plan->bytes += block->spans[k].len;
        plan->new_strings++;
        break;
      case kind_boolean: {
        const bool value = block_values(block)[k] != 0;
        if (!boolean_seen[value]) {
          boolean_seen[value] = true;
          plan->entries++;
          plan->bytes += value ? 4 : 5;
        }
        break;
      }
      default:
        break;
    }
  });
}

bool worth_deferring(const deferred_plan *plan, int64_t rows, int64_t least) {
  return plan->new_strings >= least && plan->new_strings * 4 >= rows;
}

uint64_t round_up8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// One allocation: the header, then the rows' references (all NA), the
// entries' offsets, the numbers and the bytes.
deferred_texts *alloc_deferred_texts(int64_t length, int64_t entries, int64_t numbers, int64_t bytes) {
  const uint64_t rows = static_cast<uint64_t>(length);
  const uint64_t refs_at = round_up8(sizeof(deferred_texts));
  const uint64_t offsets_at = refs_at + round_up8(rows * sizeof(uint32_t));
  const uint64_t numbers_at = offsets_at + (static_cast<uint64_t>(entries) + 1) * sizeof(uint64_t);
  const uint64_t bytes_at = numbers_at + static_cast<uint64_t>(numbers) * sizeof(double);
  char *base = static_cast<char *>(alloc_block(bytes_at + static_cast<uint64_t>(bytes) + 1));
  if (base == nullptr) return nullptr;
  deferred_texts *texts = reinterpret_cast<deferred_texts *>(base);
  texts->length = length;
  texts->users = 0;
  texts->refs = reinterpret_cast<uint32_t *>(base + refs_at);
  texts->offsets = reinterpret_cast<uint64_t *>(base + offsets_at);
  texts->numbers = reinterpret_cast<double *>(base + numbers_at);
  texts->bytes = base + bytes_at;
  texts->offsets[0] = 0;
  std::memset(texts->refs, 0, rows * sizeof(uint32_t));
  return texts;
}

void add_deferred_text(deferred_text_writer *writer, int64_t row, const char *bytes, int32_t length) {
  deferred_texts *texts = writer->texts;
  if (length > 0) std::memcpy(texts->bytes + writer->written, bytes, static_cast<size_t>(length));
  writer->written += static_cast<uint64_t>(length > 0 ? length : 0);
  texts->offsets[++writer->entries] = writer->written;
  texts->refs[row] = static_cast<uint32_t>(writer->entries);
}

deferred_texts *build_deferred_texts(const column_store *store, const sheet_extent *extent,
                                     const text_span *shared_strings, int32_t shared_string_count, int trim,
                                     const int32_t *entry_of, const deferred_plan *plan) {
  deferred_texts *texts = alloc_deferred_texts(extent->row_count, plan->entries, plan->numbers, plan->bytes);
  if (texts == nullptr) return nullptr;

  // Entries are numbered in the order the cells are met, the same order as
  // the plan's: a shared string is copied where it is first met, and its
  // later cells find its number in entry_of below next_entry.
  uint64_t next_entry = 0;
  uint64_t written = 0;
  uint32_t boolean_entry[2] = {0, 0};
  int64_t number_count = 0;
  auto add_entry = [&](text_span s) {
    if (trim) s = trim_span(s);
    if (s.len > 0) std::memcpy(texts->bytes + written, s.ptr, static_cast<size_t>(s.len));
    texts->offsets[next_entry] = written;
    written += static_cast<uint64_t>(s.len);
    texts->offsets[++next_entry] = written;
    return static_cast<uint32_t>(next_entry);  // the entry's reference: its index plus one
  };
  for_each_cell(store, extent, [&](const row_block *block, int64_t k, uint8_t kind) {
    const uint64_t r = static_cast<uint64_t>(block->first_row + k - extent->data_start);
    switch (kind) {
      case kind_number:
      case kind_date:
        texts->numbers[number_count] = block_values(block)[k];
        texts->refs[r] = deferred_number | static_cast<uint32_t>(number_count++);
        break;
      case kind_shared: {
        const int32_t s = shared_index(block, k, shared_string_count);
        if (s < 0) break;
        const uint64_t e = static_cast<uint64_t>(entry_of[s]);
        texts->refs[r] = e < next_entry ? static_cast<uint32_t>(e + 1) : add_entry(shared_strings[s]);
        break;
      }
      case kind_text:
        texts->refs[r] = add_entry(block->spans[k]);
        break;
      case kind_boolean: {
        const bool value = block_values(block)[k] != 0;
        if (boolean_entry[value] == 0)
          boolean_entry[value] = add_entry(value ? text_span{"TRUE", 4} : text_span{"FALSE", 5});
        texts->refs[r] = boolean_entry[value];
        break;
      }
      default:
        break;
    }
  });
  return texts;
}

void reset_entry_map(const column_store *store, const sheet_extent *extent, int32_t shared_string_count,
                     int32_t *entry_of) {
  for_each_cell(store, extent, [&](const row_block *block, int64_t k, uint8_t kind) {
    if (kind != kind_shared) return;
    const int32_t s = shared_index(block, k, shared_string_count);
    if (s >= 0) entry_of[s] = -1;
  });
}

void mark_needed_strings(const column_list *list, const sheet_extent *extent, const sheet_columns *columns,
                         int32_t shared_string_count, uint8_t *used) {
  std::memset(used, 0, static_cast<size_t>(shared_string_count));
  auto mark = [&](const row_block *block, int64_t k, uint8_t kind) {
    if (kind != kind_shared) return;
    const int32_t s = shared_index(block, k, shared_string_count);
    if (s >= 0) used[s] = 1;
  };
  for (int32_t c = 0; c < extent->column_count; c++) {
    const column_store *store = range_store(list, extent->left_col, c);
    const row_block *block = block_of(store, extent->top_row);
    if (block != nullptr) mark(block, extent->top_row - block->first_row, block->kinds[extent->top_row - block->first_row]);
  }
  // A column a kernel fills holds no text cell (one would have made it a
  // character column, or one converted cell by cell): only these read the
  // strings.
  auto walk = [&](const int32_t *outputs, int32_t count) {
    for (int32_t i = 0; i < count; i++)
      for_each_cell(range_store(list, extent->left_col, columns->source_index[outputs[i]]), extent, mark);
  };
  walk(columns->character_columns, columns->character_count);
  walk(columns->main_thread_columns, columns->main_thread_count);
}

}  // namespace
