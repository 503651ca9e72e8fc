// The .xlsb format's binary parts over arbitrary bytes, as each of the
// workbook, shared strings, styles (its date flags, and its cell formats
// into a sound formats model), table and worksheet parts: every
// outcome is one of its reader's, every text is valid UTF-8 in memory of
// the length it gives, every stored cell lies in the sheet's rows and
// columns, and a worksheet part fed in chunks (of a size the first byte
// chooses) reads as it does whole.
#include <cstdint>
#include <cstring>
#include <string>

#include "formats_check.h"
#include "fuzz.h"
#include "../native/chunks.h"

namespace {

void check_utf8(text_span text) {
  if (text.len < 0) std::abort();
  for (const char *p = text.ptr, *end = text.ptr + text.len; p < end;) {
    uint32_t code_point;
    const int n = decode_utf8_char(p, end, &code_point);
    if (n == 0) std::abort();
    p += n;
  }
}

chunk_source chunks_of(memory_chunks *chunks, const std::string &bytes, uint64_t size) {
  chunks->bytes = bytes;
  chunks->sizes = {size};
  chunks->headroom = 8;
  chunks->position = 0;
  chunks->turn = 0;
  chunks->outstanding = 0;
  return memory_source(chunks);
}

void check_workbook_parts(part_buffer part) {
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  const int read = read_xlsb_workbook(part, &model, true);
  if (read != xlsb_part_read && read != xlsb_part_damaged) std::abort();
  if (model.sheet_count < 0 || model.sheet_count > part.length / 18 + 1) std::abort();
  for (int64_t i = 0; i < model.sheet_count; i++) check_utf8(model.sheets[i].name);
  for (int64_t i = 0; i < model.name_count; i++) {
    check_utf8(model.names[i].name);
    if (model.names[i].formula.ptr != nullptr) check_utf8(model.names[i].formula);
    if (model.names[i].scope < -1 || model.names[i].scope >= model.sheet_count) std::abort();
  }
  const int styled = read_xlsb_date_styles(part, &model);
  if (styled != xlsb_part_read && styled != xlsb_part_damaged) std::abort();
  for (int32_t i = 0; i < model.date_style_count; i++)
    if (model.date_styles[i] > 1) std::abort();
  formats_model formats;
  read_xlsb_cell_formats(part, part_buffer{nullptr, 0}, &formats);
  check_formats_model(formats);
  table_entry table;
  if (read_xlsb_table(part, 0, &table)) {
    check_utf8(table.name);
    check_utf8(table.ref);
    for (int32_t c = 0; c < table.column_count; c++) check_utf8(table.columns[c]);
  }
}

void check_strings(const std::string &bytes, uint64_t chunk) {
  memory_chunks chunks;
  const chunk_source source = chunks_of(&chunks, bytes, chunk);
  xlsb_strings_scan scan;
  std::memset(&scan, 0, sizeof scan);
  scan.part_size = bytes.size();
  scan_sst_chunks(&source, &scan, &fuzz_na);
  if (static_cast<uint64_t>(scan.table.count) > bytes.size() / 2 + 1) std::abort();
  for (int32_t i = 0; i < scan.table.count; i++) {
    check_utf8(scan.table.strings[i]);
    if (scan.table.na[i] > 1) std::abort();
  }
}

// A worksheet part's cells, as text: kind, row, column, value.
std::string parse_cells(const std::string &bytes, uint64_t chunk, const sheet_window &window) {
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  model.date_styles = const_cast<uint8_t *>(fuzz_date_styles);
  model.date_style_count = 4;
  model.shared_string_na = const_cast<uint8_t *>(fuzz_string_na);
  model.shared_string_count = 5;
  model.na = fuzz_na;
  uint8_t used[5] = {0, 0, 0, 0, 0};
  memory_chunks chunks;
  const chunk_source source = chunks_of(&chunks, bytes, chunk);
  column_list list;
  reset_column_list(&list, nullptr);
  parse_xlsb_streamed(&source, &list, &window, &model, used);
  if (list.count > max_columns || (list.max_row >= 0 && (list.min_row < 0 || list.max_row >= 1048576))) std::abort();
  std::string out = std::to_string(list.truncated_row) + " " + std::to_string(list.over_limit_row) + " " +
                    std::to_string(list.oversized_row) + " " + std::to_string(list.form) + " " +
                    std::to_string(list.missing_strings) + " " + std::to_string(list.cells_past_last_column) + "\n";
  for (int32_t c = 0; c < list.count; c++) {
    const column_store *store = &list.stores[c];
    for (int64_t r = list.min_row; r >= 0 && r <= list.max_row; r = block_end(r)) {
      const row_block *block = block_of(store, r);
      if (block == nullptr) continue;
      for (int64_t i = 0; i < block->rows; i++) {
        const uint8_t kind = block->kinds[i];
        if (kind == kind_empty) continue;
        out += std::to_string(kind) + "@" + std::to_string(block->first_row + i) + "," + std::to_string(c) + "=";
        if (kind == kind_text) {
          check_utf8(block->spans[i]);
          out.append(block->spans[i].ptr, static_cast<size_t>(block->spans[i].len));
        } else if (kind != kind_na) {
          const double v = block_values(block)[i];
          if (kind == kind_shared && (v < 0 || v >= 5)) std::abort();
          char number[32];
          std::snprintf(number, sizeof number, "%.17g", v);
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
  char *copy = static_cast<char *>(arena_alloc(bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  check_workbook_parts(part_buffer{copy, static_cast<int64_t>(bytes.size())});
  check_strings(bytes, chunk);
  const sheet_window windows[2] = {{0, -1, 0, -1, 0, 0, -1, -1}, {1, 100, 1, 10, 0, 0, -1, -1}};
  for (const sheet_window &window : windows) {
    const std::string whole = parse_cells(bytes, bytes.size() + 1, window);
    if (parse_cells(bytes, chunk, window) != whole) std::abort();
  }
  return 0;
}
