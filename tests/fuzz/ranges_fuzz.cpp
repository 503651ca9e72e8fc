// Parsing a worksheet in row-aligned ranges must give exactly what one pass
// over the whole part gives, whenever no range fails. The input is cut at
// row tags the way the parallel parse cuts it; the ranges run one after
// another here (the threads add nothing to what is compared).
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz.h"

namespace {

bool same_cell(const column_store &a, const column_store &b, int64_t r) {
  const uint8_t ka = r < a.capacity ? a.kinds[r] : 0;
  const uint8_t kb = r < b.capacity ? b.kinds[r] : 0;
  if (ka != kb) return false;
  switch (ka) {
    case kind_number: case kind_date: case kind_shared: case kind_boolean:
      return std::memcmp(&a.values[r], &b.values[r], sizeof(double)) == 0;
    case kind_text: case kind_escaped: case kind_rich:
      return a.spans[r].ptr == b.spans[r].ptr && a.spans[r].len == b.spans[r].len;
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  arena_trim();
  const sheet_window w = {data[0] % 3, data[1] % 2 ? -1 : 2 + data[1] % 40, 0, data[2] % 2 ? -1 : 3, 0, 0, -1};
  const int cuts = 1 + data[3] % 4;
  std::vector<char> bytes(data + 4, data + size);
  bytes.push_back('\0');
  const char *start = bytes.data();
  const char *end = start + bytes.size() - 1;
  sheet_tags tags;
  make_sheet_tags(start, end - start, &tags);

  // One pass over the whole part.
  column_list serial;
  std::memset(&serial, 0, sizeof serial);
  std::vector<cell_counts> serial_counts(max_columns);
  uint8_t serial_used[5] = {0, 0, 0, 0, 0};
  sheet_parser ps = fuzz_parser(start, end, end, &serial, serial_counts.data(), w, serial_used, &tags);
  ps.may_grow = 1;
  parse_sheet_range(&ps);
  if (ps.truncated_row < 0 || ps.truncated_row > row_number_limit || ps.missing_strings < 0) std::abort();
  if (ps.over_limit_row != 0 || serial.count == 0) return 0;

  // Ranges cut at row tags by byte shares, each starting at a numbered row.
  const char *first_tag = find_tag(start, end, tags.row.text);
  if (first_tag == nullptr) return 0;
  std::vector<const char *> bounds = {first_tag};
  for (int i = 1; i <= cuts; i++) {
    const char *target = start + (end - start) * i / (cuts + 1);
    if (bounds.back() >= target) continue;
    const char *row = find_tag(target, end, tags.row.text);
    if (row != nullptr && row > bounds.back()) bounds.push_back(row);
  }
  bounds.push_back(end);
  std::vector<int32_t> first_rows;
  for (size_t k = 0; k + 1 < bounds.size(); k++) {
    int32_t number = 0;
    xml_attribute a;
    for (const char *q = bounds[k] + tags.row.len; (q = next_attribute(q, bounds[k + 1], &a)) != nullptr;)
      if (a.name.len == 1 && a.name.ptr[0] == 'r') number = parse_index(a.value.ptr, a.value.len);
    if (number <= 0 || number > row_number_limit) return 0;
    if (!first_rows.empty() && number - 1 <= first_rows.back()) return 0;
    first_rows.push_back(number - 1);
  }

  // Stores sized beforehand, as large as the serial ones.
  column_list ranged;
  std::memset(&ranged, 0, sizeof ranged);
  int64_t rows = 1;
  for (int32_t c = 0; c < serial.count; c++)
    if (serial.stores[c].capacity > rows) rows = serial.stores[c].capacity;
  // The parallel parse itself sizes only grids the part could fill; keep
  // this harness's copy of the grid as small.
  if (rows * serial.count > (int64_t{1} << 20)) return 0;
  grow_column_list(&ranged, serial.count - 1);
  for (int32_t c = 0; c < ranged.count; c++) {
    grow_column_store(&ranged.stores[c], rows - 1, rows);
    ranged.stores[c].spans = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(rows)));
  }
  std::vector<cell_counts> counts(max_columns);
  // What the read takes from the ranges besides the cells: the sum of the
  // missing shared strings, and the last range's cut-off row.
  int64_t missing_strings = 0;
  int32_t truncated_row = 0;
  uint8_t used[5] = {0, 0, 0, 0, 0};
  for (size_t k = 0; k + 1 < bounds.size(); k++) {
    sheet_parser range = fuzz_parser(bounds[k], bounds[k + 1], end, &ranged, counts.data(), w, used, &tags);
    range.range_first_row = first_rows[k];
    range.range_end_row = k + 2 < bounds.size() ? first_rows[k + 1] : -1;
    parse_sheet_range(&range);
    if (range.failed) return 0;  // the sheet would be parsed serially
    missing_strings += range.missing_strings;
    truncated_row = range.truncated_row;
  }
  if (missing_strings != ps.missing_strings || truncated_row != ps.truncated_row) std::abort();
  if (std::memcmp(used, serial_used, sizeof used) != 0) std::abort();
  for (int32_t c = 0; c < serial.count; c++) {
    for (int64_t r = 0; r < rows; r++)
      if (!same_cell(serial.stores[c], ranged.stores[c], r)) std::abort();
    if (std::memcmp(&serial_counts[c], &counts[c], sizeof(cell_counts)) != 0) std::abort();
  }
  return 0;
}
