#include "ods/parse.h"

#include <cstring>

#include "ods/markup.h"
#include "ods/sheet.h"
#include "ods/slices.h"
#include "runtime/arena.h"
#include "runtime/pool.h"
#include "xlsx/package/part_slices.h"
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
  start_walk(&walk, false);
  walk_ods_stream(source, &walk, scan_sheet_range, ps, row_markup_limit);
  finish_ods_parse(ps, &walk, list, used);
  return walk.ended || (!walk.done && !walk.oversized);
}

// Passes over the document up to table `table` (or the one at `offset`)
// on this thread, and parses it from its start tag in slices. Returns
// slices_done, or slices_one_thread where the table is to be read on one
// thread from the document's first byte (the stores may hold cells).
int32_t parse_ods_table_in_slices(part_stream *stream, const workbook_model *model, int64_t table, int64_t offset,
                                  column_list *list, const sheet_window *window, int workers) {
  ods_sheet_parser *seek = static_cast<ods_sheet_parser *>(arena_alloc(sizeof(ods_sheet_parser)));
  init_ods_parser(seek, list, window, model, table, offset);
  seek->stop_at_table = 1;
  ods_walk walk;
  start_walk(&walk, true);
  const chunk_source source = part_stream_source(stream);
  walk_ods_stream(&source, &walk, scan_sheet_range, seek, row_markup_limit);
  // Found before the stream's end: the table's bytes so far are carried.
  if (!walk.done || walk.ended || walk.oversized || seek->phase != ods_seeking || stream->state != stream_running)
    return slices_one_thread;
  const ods_table_start from = {walk.carry, walk.position, seek->prefixes};
  return parse_ods_in_slices(stream, &from, list, window, model, workers);
}

bool parse_ods_table_from(part_stream *stream, const ods_table_start *from, column_list *list,
                          const sheet_window *window, const workbook_model *model, uint8_t *used, memory_pool *pool,
                          int workers) {
  reset_column_list(list, pool);
  if (stream_wants_thread(stream, workers) && pool != nullptr)
    return parse_ods_in_slices(stream, from, list, window, model, workers) == slices_done;
  ods_sheet_parser *ps = static_cast<ods_sheet_parser *>(arena_alloc(sizeof(ods_sheet_parser)));
  init_ods_parser(ps, list, window, model, 0, -1);
  seek_with_prefixes(ps, &from->prefixes);
  ods_walk walk;
  start_walk(&walk, false);
  walk.carry = from->carry;
  walk.position = from->offset;
  const chunk_source source = part_stream_source(stream);
  walk_ods_stream(&source, &walk, scan_sheet_range, ps, row_markup_limit);
  finish_ods_parse(ps, &walk, list, used);
  if (!walk.ended && (walk.done || walk.oversized)) drain_part_stream(stream);
  return true;
}

int32_t parse_ods_sheet(xlsx_package *package, const char *part_name, part_stream *stream, int64_t table,
                        int64_t offset, column_list *list, const sheet_window *window, uint8_t *used,
                        memory_pool *pool, int workers, bool may_slice) {
  reset_column_list(list, pool);
  // Worker threads take their memory from the pool, never the arena.
  if (may_slice && stream_wants_thread(stream, workers) && pool != nullptr) {
    if (parse_ods_table_in_slices(stream, package->model, table, offset, list, window, workers) == slices_done)
      return stream->state;
    close_part_stream(stream);
    pool_release(pool);
    reset_column_list(list, pool);
    clear_hidden_marks(window->hidden);
    if (open_part_stream(package, part_name, stream) != 1) return stream_damaged;
  }
  // One thread parses, and the inflating runs ahead of it on another
  // where the read may use one.
  if (stream_wants_thread(stream, workers)) start_stream_thread(stream);
  const chunk_source source = part_stream_source(stream);
  if (!parse_ods_streamed(&source, list, window, package->model, used, table, offset)) drain_part_stream(stream);
  return stream->state;
}

}  // namespace
