#include "ods/parse.h"

#include <cstring>

#include "ods/markup.h"
#include "ods/sheet.h"
#include "runtime/arena.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// Parses table `table` (or the first at `offset`) of the document the
// source delivers. Returns true where the parse took the stream's last
// chunk (or the source stopped: it says why), false where it stopped
// before (the table's end, a value past the last row, a piece past the
// limit), so that the caller reads the rest for the part's size and CRC-32.
bool parse_ods_streamed(const chunk_source *source, column_list *list, const sheet_window *window,
                        const workbook_model *model, uint8_t *used, int64_t table, int64_t offset) {
  ods_sheet_parser *ps = static_cast<ods_sheet_parser *>(arena_alloc(sizeof(ods_sheet_parser)));
  init_ods_parser(ps, list, window, model, table, offset);
  ods_walk walk;
  std::memset(&walk, 0, sizeof walk);
  walk.skip_to = -1;
  walk_ods_stream(source, &walk, scan_sheet_range, ps, row_markup_limit);
  finish_ods_parse(ps, &walk, list, used);
  return walk.ended || (!walk.done && !walk.oversized);
}

int32_t parse_ods_sheet(xlsx_package *package, const char *part_name, part_stream *stream, int64_t table,
                        int64_t offset, column_list *list, const sheet_window *window, uint8_t *used,
                        memory_pool *pool, int workers) {
  (void)part_name;
  reset_column_list(list, pool);
  // One thread parses: content.xml holds every sheet, and the inflating
  // runs ahead of the parse on another where the read may use one.
  if (stream_wants_thread(stream, workers)) start_stream_thread(stream);
  const chunk_source source = part_stream_source(stream);
  if (!parse_ods_streamed(&source, list, window, package->model, used, table, offset)) drain_part_stream(stream);
  return stream->state;
}

}  // namespace
