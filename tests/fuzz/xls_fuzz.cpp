// The globals and sheets of a legacy workbook stream over arbitrary bytes:
// every outcome is an xls_outcome, every sheet name and shared string lies
// in arena memory of the length it gives and is valid UTF-8, no more
// sheets are listed than the stream holds records, and every sheet's cells
// read into stores whose texts are valid UTF-8 and whose rows are those
// of the format; and the globals' cell formats read into a sound formats
// model.
#include <cstdint>
#include <cstring>

#include "formats_check.h"
#include "fuzz.h"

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

// Model texts end in a NUL besides; texts in the stores share their memory.
void check_text(text_span text) {
  check_utf8(text);
  if (text.ptr[text.len] != '\0') std::abort();
}

// Everything the globals and every sheet read must be.
void check_globals(part_buffer stream, int outcome, const workbook_model *model, xls_globals *globals) {
  const int64_t size = stream.length;
  if (outcome < xls_damaged || outcome > xls_done || outcome == 0) std::abort();
  if (model->sheet_count < 0 || model->sheet_count > size / 12 + 1) std::abort();
  for (int64_t i = 0; i < model->sheet_count; i++) check_text(model->sheets[i].name);
  if (model->shared_string_count < 0 || model->shared_string_count > size / 3 + 1) std::abort();
  for (int32_t i = 0; i < model->shared_string_count; i++) {
    check_text(model->shared_strings[i]);
    if (model->shared_string_na[i] > 1) std::abort();
  }
  if (outcome != xls_done) return;
  uint8_t *used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(model->shared_string_count) + 1));
  // A window that leaves out a row and a column at each edge, besides the
  // whole sheet: a cell on either side of a bound must land right.
  const sheet_window windows[2] = {{0, -1, 0, -1, 0, 0, -1, -1}, {1, 100, 1, 10, 0, 0, -1, -1}};
  for (int64_t i = 0; i < model->sheet_count && i < 8; i++) {
    for (const sheet_window &window : windows) {
      column_list list;
      reset_column_list(&list, nullptr);
      const int read = read_xls_sheet(stream, globals, model, &model->sheets[i], &list, &window, used);
      if (read != xls_done && read != xls_sheet_misplaced && read != xls_sheet_globals) std::abort();
      if (list.count > max_columns || (list.max_row >= 0 && (list.min_row < 0 || list.max_row > 65535))) std::abort();
      // Every stored cell, block by block, of the columns that hold any.
      for (int32_t c = 0; c < list.count; c++) {
        const column_store *store = &list.stores[c];
        if (store->counts.cells == 0) continue;
        for (int64_t r = list.min_row; r >= 0 && r <= list.max_row; r = block_end(r)) {
          const row_block *block = block_of(store, r);
          if (block == nullptr) continue;
          for (int64_t i = 0; i < block->rows; i++) {
            const uint8_t kind = block->kinds[i];
            if (kind == kind_text) check_utf8(block->spans[i]);
            if (kind == kind_shared && block_values(block)[i] >= model->shared_string_count) std::abort();
          }
        }
      }
    }
  }
}

// The globals' cell formats, as xlsx_formats() reads them (whatever the
// globals' reading found: their walk must hold on any stream), with the
// theme its THEME record holds, whose package's colours are left out.
void check_cell_formats(part_buffer stream, xls_globals *globals) {
  xls_theme theme;
  find_xls_theme(stream, &theme);
  if (theme.kind < xls_no_theme || theme.kind > xls_theme_package) std::abort();
  if (theme.kind == xls_theme_package && (theme.package.length <= 0 || theme.package.length > stream.length))
    std::abort();
  text_span colors[theme_color_count];
  for (text_span &color : colors) color = text_span{nullptr, 0};
  formats_model model;
  read_xls_cell_formats(stream, globals, theme.kind, colors, &model);
  check_formats_model(model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  arena_trim();
  char *bytes = static_cast<char *>(arena_alloc(size + 1));
  if (size > 0) std::memcpy(bytes, data, size);
  part_buffer stream = {bytes, static_cast<int64_t>(size)};
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  xls_globals globals;
  const int outcome = read_xls_globals(stream, &model, &globals);
  check_globals(stream, outcome, &model, &globals);
  check_cell_formats(stream, &globals);
  close_xls_globals(&globals);
  return 0;
}
