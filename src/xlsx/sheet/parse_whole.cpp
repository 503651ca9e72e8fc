#include "xlsx/sheet/parse_whole.h"

#include "xlsx/markup/scan.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/sheet/sheet_part.h"

namespace {

// The whole part in one range: the way back when a streamed parse cannot
// go on (a cut inside a row).
void parse_whole_part(part_buffer part, column_list *list, const sheet_window *window, sheet_tags *tags,
                      const xlsx_package *package, uint8_t *used) {
  // Cells are read inside the sheetData element only, as in a streamed parse.
  const char *end = part.bytes + part.length;
  const char *open;
  const char *resume;
  text_span root;
  const char *name = find_sheet_data(part.bytes, end, tags, &open, &resume, &root, window->hidden);
  if (name == nullptr) {
    // No cells, and no prefix to read them with, as a streamed parse has it.
    make_sheet_tags(part.bytes, 0, tags);
    return;
  }
  int empty;
  const char *rows = end_of_tag(name + 9, end, &empty);
  if (empty) return;
  sheet_parser ps;
  init_parser(&ps, rows, end, tags, list, window, package, used);
  parse_sheet_range(&ps);
  list->over_limit_row = ps.over_limit_row;
  merge_parser(list, &ps, used, package->model->shared_string_count);
  // A row beyond the limit ends the read with an error; what comes after it
  // is never looked at.
  if (ps.over_limit_row == 0) list->truncated_row = truncated_row(&ps, ps.sheet_data_closed != nullptr);
}

// Reads the part whole and parses it in one range, once the stream has
// shown that its bytes are sound (its size and CRC-32 are checked first).
int32_t parse_whole_part_of(xlsx_package *package, const char *part_name, part_stream *stream,
                            column_list *list, const sheet_window *window, sheet_tags *tags, uint8_t *used) {
  drain_part_stream(stream);
  const int32_t state = stream->state;
  close_part_stream(stream);
  if (state != stream_complete) return state;
  clear_sheet(list, list->pool, used, package, window->hidden);
  part_buffer part = {nullptr, 0};
  const int extracted = extract_part(package, part_name, &part);
  if (extracted != extract_done) return extracted == extract_crc_mismatch ? stream_crc_mismatch : stream_damaged;
  const char *sheet_data = make_sheet_tags(part.bytes, part.length, tags);
  tags->form = sheet_part_form(part.bytes, part.bytes + part.length, sheet_data != nullptr);
  parse_whole_part(part, list, window, tags, package, used);
  return stream_complete;
}

}  // namespace
