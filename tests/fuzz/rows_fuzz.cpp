// The row and cell parser over arbitrary worksheet bytes in one pass, with
// windows and tables taken from the first bytes. Every stored text must lie
// inside the part or the memory the parser decoded it into, and the
// counters must cover the stored kinds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz.h"

namespace {

// Whether [p, p + n) lies in memory the arena handed out.
bool in_arena(const char *p, int32_t n) {
  for (const arena_block *b = scratch_arena; b != nullptr; b = b->next) {
    const char *payload = reinterpret_cast<const char *>(b + 1);
    if (p >= payload && p + n <= payload + b->used) return true;
  }
  return false;
}

void check_list(const column_list *list, const sheet_parser *ps, const char *start, const char *end) {
  for (int32_t c = 0; c < list->count; c++) {
    const column_store &s = list->stores[c];
    cell_counts stored = {0, 0, 0, 0, 0};
    for (int64_t r = 0; r < row_position_limit; r++) {
      if (block_of(&s, r) == nullptr) {
        r = block_end(r) - 1;
        continue;
      }
      const uint8_t k = kind_at(&s, r);
      if (k > kind_na_text) std::abort();
      if (k == kind_empty) continue;
      stored.cells++;
      if (r < ps->writer.min_row || r > ps->writer.max_row) std::abort();
      if (k == kind_text) {
        stored.texts++;
        const text_span t = span_at(&s, r);
        if (t.len < 0) std::abort();
        // A text stored as it stands in the part must need no decoding (an
        // escape or CDATA section left in it would show); any other was
        // decoded into the writer's text memory.
        const bool in_part = t.ptr >= start && t.ptr + t.len <= end;
        if (t.len > 0 && (in_part ? text_needs_decoding(t.ptr, t.len) != 0 : !in_arena(t.ptr, t.len))) std::abort();
      }
      if (k == kind_shared || k == kind_na_text) {
        stored.texts++;
        if (!(value_at(&s, r) >= 0 && value_at(&s, r) < ps->writer.shared_string_count)) std::abort();
      }
      if (k == kind_number) stored.numbers++;
      if (k == kind_date) stored.dates++;
      if (k == kind_boolean) {
        stored.booleans++;
        if (value_at(&s, r) != 0 && value_at(&s, r) != 1) std::abort();
      }
    }
    // A later cell at the same position overwrites an earlier one, but
    // both were counted: the counters bound what the stores hold.
    const cell_counts &counted = ps->writer.counts[c];
    if (stored.texts > counted.texts || stored.numbers > counted.numbers || stored.dates > counted.dates ||
        stored.booleans > counted.booleans || stored.cells > counted.cells)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  arena_trim();
  // Window and tables from the first four bytes; rows stay below 4096 so
  // that memory follows the input.
  sheet_window window = {data[0] % 4, 1 + data[1] * 16, data[2] % 3, data[3] % 2 ? -1 : 4 + data[3] % 8,
                         0, 0, -1, -1};
  std::vector<char> bytes(data + 4, data + size);
  bytes.push_back('\0');
  const char *start = bytes.data();
  const char *end = start + bytes.size() - 1;
  sheet_tags tags;
  make_sheet_tags(start, end - start, &tags);

  uint8_t used[5] = {0, 0, 0, 0, 0};
  column_list list;
  std::memset(&list, 0, sizeof list);
  list.min_row = no_min_row;
  list.max_row = -1;
  std::vector<cell_counts> counts(max_columns);
  sheet_parser ps = fuzz_parser(start, end, &list, counts.data(), window, used, &tags);
  parse_sheet_range(&ps);
  if (ps.over_limit_row > 0 && ps.over_limit_row <= row_number_limit) std::abort();
  // A cut-off part names a row the format allows; an index that the
  // table lacks is counted, never subtracted.
  if (ps.truncated_row < 0 || ps.truncated_row > row_number_limit) std::abort();
  if (ps.writer.missing_strings < 0) std::abort();
  check_list(&list, &ps, start, end);
  return 0;
}
