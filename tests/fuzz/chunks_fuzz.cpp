// The streamed parse: a worksheet cut into chunks of sizes taken from the
// input must read exactly as the whole part does, unless a chunk is
// refused (a cut inside a row's markup), which sends the read back to the
// whole part.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "../native/chunks.h"

namespace {

xlsx_package fuzz_package() {
  // The model outlives every package made here; each call starts it afresh.
  static workbook_model model;
  std::memset(&model, 0, sizeof model);
  xlsx_package package;
  std::memset(&package, 0, sizeof package);
  package.model = &model;
  model.date_styles = const_cast<uint8_t *>(fuzz_date_styles);
  model.date_style_count = 4;
  model.shared_string_na = const_cast<uint8_t *>(fuzz_string_na);
  model.shared_string_count = 5;
  model.na = fuzz_na;
  return package;
}

bool same_cell(const column_store &a, const column_store &b, int64_t r) {
  const uint8_t k = kind_at(&a, r);
  if (k != kind_at(&b, r)) return false;
  switch (k) {
    case kind_number: case kind_date: case kind_shared: case kind_boolean: {
      const double x = value_at(&a, r);
      const double y = value_at(&b, r);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case kind_text: {
      const text_span x = span_at(&a, r);
      const text_span y = span_at(&b, r);
      return x.len == y.len && std::memcmp(x.ptr, y.ptr, static_cast<size_t>(x.len)) == 0;
    }
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  arena_trim();
  const sheet_window w = {data[0] % 3, data[1] % 2 ? -1 : 2 + data[1] % 40, 0, data[2] % 2 ? -1 : 3, 0, 0, -1, -1};
  const std::string xml(reinterpret_cast<const char *>(data) + 4, size - 4);
  xlsx_package package = fuzz_package();

  // The whole part in one pass.
  std::vector<char> bytes(xml.begin(), xml.end());
  bytes.push_back('\0');
  part_buffer part = {bytes.data(), static_cast<int64_t>(xml.size())};
  sheet_tags whole_tags;
  make_sheet_tags(part.bytes, part.length, &whole_tags);
  column_list whole;
  reset_column_list(&whole, nullptr);
  uint8_t whole_used[5] = {0, 0, 0, 0, 0};
  parse_whole_part(part, &whole, &w, &whole_tags, &package, whole_used);

  // The same bytes in chunks: sizes from the fourth byte, carry room small
  // or ample; the fast parse, and the careful one where it refuses, as the
  // reader does.
  column_list streamed;
  sheet_tags tags;
  uint8_t used[5] = {0, 0, 0, 0, 0};
  int kept = 0;
  for (int careful = 0; careful <= 1 && !kept; careful++) {
    memory_chunks chunks;
    chunks.bytes = xml;
    chunks.sizes = {1u + data[3] % 61u, 1u + data[3] % 7u, 16u + data[3]};
    chunks.headroom = data[3] % 2 ? 8 : 4096;
    chunks.position = 0;
    chunks.turn = 0;
    chunks.outstanding = 0;
    const chunk_source source = memory_source(&chunks);
    std::memset(&tags, 0, sizeof tags);
    reset_column_list(&streamed, nullptr);
    std::memset(used, 0, sizeof used);
    kept = parse_streamed(&source, &streamed, &w, &tags, &package, used, careful);
  }
  if (!kept) return 0;

  if (streamed.count != whole.count || streamed.min_row != whole.min_row || streamed.max_row != whole.max_row ||
      streamed.truncated_row != whole.truncated_row || streamed.over_limit_row != whole.over_limit_row ||
      streamed.missing_strings != whole.missing_strings || tags.prefix.len != whole_tags.prefix.len ||
      std::memcmp(used, whole_used, sizeof used) != 0)
    std::abort();
  for (int32_t c = 0; c < whole.count; c++) {
    if (std::memcmp(&streamed.stores[c].counts, &whole.stores[c].counts, sizeof(cell_counts)) != 0) std::abort();
    for (int64_t r = 0; r <= whole.max_row; r++)
      if (!same_cell(streamed.stores[c], whole.stores[c], r)) std::abort();
  }
  return 0;
}
