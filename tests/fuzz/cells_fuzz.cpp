// The read of cells: a worksheet part parsed for its cells in chunks of
// sizes taken from the input must read exactly as it does in one chunk,
// with every size the parse asks for bounded by the input; and the input
// taken as a shared formula must move within the room it asks for.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "../native/chunks.h"

namespace {

// Each cell's place, kind, value and formula text, in the parse's order.
std::string cells_of(const std::string &part, uint64_t chunk) {
  memory_chunks chunks{part, {chunk}, 64, 0, 0, {}, {}, 0};
  const chunk_source source = memory_source(&chunks);
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  memory_pool pool;
  pool_init(&pool);
  pool_cursor memory = {&pool, nullptr, 0};
  sheet_cells sheet;
  init_sheet_cells(&sheet, 0);
  parse_sheet_cells(&source, &model, &sheet, &memory);
  std::string out;
  for (int64_t i = 0; i < sheet.cells.count; i++) {
    const cell_record *c = static_cast<const cell_record *>(item_at(&sheet.cells, i));
    out += std::to_string(c->row) + ":" + std::to_string(c->col) + ":" + std::to_string(c->kind) + ":";
    if (c->value.ptr != nullptr) out.append(c->value.ptr, static_cast<size_t>(c->value.len));
    if (c->formula >= 0) {
      const formula_record *f = static_cast<const formula_record *>(item_at(&sheet.formulas, c->formula));
      out += "=" + std::string(f->text.ptr, static_cast<size_t>(f->text.len));
    }
    out += "\n";
  }
  out += "rows " + std::to_string(sheet.rows.count) + " links " + std::to_string(sheet.links.count);
  pool_release(&pool);
  pthread_mutex_destroy(&pool.lock);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  arena_trim();
  const uint64_t chunk = 1 + data[0] % 97;
  const std::string part(reinterpret_cast<const char *>(data) + 1, size - 1);
  const std::string whole = cells_of(part, part.size() + 1);
  // A cut is carried whole, so wherever it falls the cells are the same;
  // a cut-off part says where it ends, the same way.
  if (cells_of(part, chunk) != whole) __builtin_trap();

  const int32_t length = static_cast<int32_t>(part.size());
  std::vector<char> out(shifted_formula_room(length));
  const int64_t n = shift_formula(part.data(), length, static_cast<int8_t>(data[0]), data[0] % 7, out.data());
  if (n < 0 || static_cast<uint64_t>(n) > out.size()) __builtin_trap();
  return 0;
}
