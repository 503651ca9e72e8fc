// The OpenDocument content's cores over arbitrary bytes, as a document's
// content.xml (or flat file): the sheet list's outcome is one of its
// reader's, its names, offsets and scopes lie where they may, and every
// table of it reads to cells inside the sheet's rows and columns, the
// same in chunks of a size the first byte chooses as whole, and the same
// by the offset the list found as by counting the tables. Windows bound
// what a read stores: a few bytes of repeats may ask for every cell of
// the sheet, which a real read weighs against memory (and the harness
// would report as the arena's exhaustion).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz.h"
#include "../native/chunks.h"

namespace {

chunk_source chunks_of(memory_chunks *chunks, const std::string &bytes, uint64_t size) {
  chunks->bytes = bytes;
  chunks->sizes = {size};
  chunks->headroom = 8;
  chunks->position = 0;
  chunks->turn = 0;
  chunks->outstanding = 0;
  return memory_source(chunks);
}

void check_span(text_span text) {
  if (text.len < 0 || (text.len > 0 && text.ptr == nullptr)) std::abort();
}

workbook_model fuzz_model() {
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  model.na = fuzz_na;
  return model;
}

void check_list(const workbook_model &model, int outcome, uint64_t size) {
  if (outcome != ods_workbook_read && outcome != ods_workbook_cut && outcome != ods_workbook_not_content &&
      outcome != ods_workbook_oversized)
    std::abort();
  if (model.sheet_count < 0 || static_cast<uint64_t>(model.sheet_count) > size / 12 + 1) std::abort();
  int64_t last_offset = -1;
  for (int64_t i = 0; i < model.sheet_count; i++) {
    const sheet_entry &entry = model.sheets[i];
    check_span(entry.name);
    if (entry.offset <= last_offset || static_cast<uint64_t>(entry.offset) >= size) std::abort();
    if (entry.visibility != sheet_visible && entry.visibility != sheet_hidden) std::abort();
    last_offset = entry.offset;
  }
  for (int64_t k = 0; k < model.name_count; k++) {
    check_span(model.names[k].name);
    check_span(model.names[k].formula);
    if (model.names[k].scope < -1 || model.names[k].scope >= model.sheet_count) std::abort();
  }
}

// A table's cells, as text: what the parse reports, then kind, row,
// column and value of each.
std::string parse_cells(const std::string &bytes, uint64_t chunk, const sheet_window &window, int64_t table,
                        int64_t offset) {
  const workbook_model model = fuzz_model();
  memory_chunks chunks;
  const chunk_source source = chunks_of(&chunks, bytes, chunk);
  column_list list;
  reset_column_list(&list, nullptr);
  parse_ods_streamed(&source, &list, &window, &model, nullptr, table, offset);
  const int64_t rows = window.end_row - window.first_row;
  const int64_t cols = window.end_col - window.first_col;
  if (list.count > cols || (list.max_row >= 0 && (list.min_row < 0 || list.max_row >= rows))) std::abort();
  std::string out = std::to_string(list.truncated_row) + " " + std::to_string(list.over_limit_row) + " " +
                    std::to_string(list.oversized_row) + " " + std::to_string(list.form) + " " +
                    std::to_string(list.cells_past_last_column) + " " + std::to_string(list.merged_count) + "\n";
  for (int32_t k = 0; k < list.merged_count; k++) {
    const merged_area &a = list.merged[k];
    if (a.first_row < 0 || a.first_col < 0 || a.last_row < a.first_row || a.last_col < a.first_col) std::abort();
    out += std::to_string(a.first_row) + "," + std::to_string(a.first_col) + ":" + std::to_string(a.last_row) + "," +
           std::to_string(a.last_col) + "\n";
  }
  for (int32_t c = 0; c < list.count; c++) {
    const column_store *store = &list.stores[c];
    for (int64_t r = list.min_row; r >= 0 && r <= list.max_row; r = block_end(r)) {
      const row_block *block = block_of(store, r);
      if (block == nullptr) continue;
      for (int64_t i = 0; i < block->rows; i++) {
        const uint8_t kind = block->kinds[i];
        if (kind == kind_empty) continue;
        if (kind == kind_shared || kind > kind_na) std::abort();
        out += std::to_string(kind) + "@" + std::to_string(block->first_row + i) + "," + std::to_string(c) + "=";
        if (kind == kind_text) {
          check_span(block->spans[i]);
          out.append(block->spans[i].ptr, static_cast<size_t>(block->spans[i].len));
        } else if (kind != kind_na) {
          char number[32];
          std::snprintf(number, sizeof number, "%.17g", block_values(block)[i]);
          out += number;
        }
        out += "\n";
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  arena_trim();
  const uint64_t chunk = 1 + data[0];
  const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  workbook_model model = fuzz_model();
  memory_chunks chunks;
  const chunk_source source = chunks_of(&chunks, bytes, chunk);
  const int outcome = read_ods_content(&source, &model, true);
  check_list(model, outcome, bytes.size());
  const sheet_window windows[2] = {{0, 200, 0, 64, fixed_both, fixed_both, -1, -1}, {3, 40, 2, 20, fixed_both, fixed_both, -1, -1}};
  const int64_t tables = model.sheet_count < 3 ? model.sheet_count + 1 : 3;
  for (int64_t table = 0; table < tables; table++) {
    sheet_window window = windows[table % 2];
    window.merged_areas = table == 0;
    const std::string whole = parse_cells(bytes, bytes.size() + 1, window, table, -1);
    if (parse_cells(bytes, chunk, window, table, -1) != whole) std::abort();
    if (table < model.sheet_count && parse_cells(bytes, chunk, window, table, model.sheets[table].offset) != whole)
      std::abort();
  }
  return 0;
}
