#include "xlsb/parse.h"

#include <cstring>

#include "runtime/arena.h"
#include "xlsb/sheet.h"
#include "xlsb/slices.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/sheet/sheet_part.h"

namespace {

// What the parse leaves in the sheet once its records are read: its form,
// the damage it saw, its counts.
void finish_xlsb_parse(column_list *list, const xlsb_sheet_parser *ps, bool ended_inside_record, uint8_t *used,
                       const workbook_model *model) {
  list->form = ps->records_seen ? ps->form : form_empty;
  if (ps->over_limit_row != 0) list->over_limit_row = ps->over_limit_row;
  else if (list->oversized_row == 0) list->truncated_row = xlsb_truncated_row(ps, ended_inside_record);
  list->record_cut = ended_inside_record;
  merge_xlsb_parser(list, ps, used, model->shared_string_count);
}

// Parses the part chunk by chunk as the source delivers it: each chunk's
// whole records, the record its end cuts carried to the next one (up to
// xlsb_record_limit). Returns true where the parse took the part's last
// chunk (or the source stopped: it says why), false where it stopped
// before (a row beyond the limit, an oversized or malformed record), so
// that the caller reads the rest for the part's size and CRC-32.
bool parse_xlsb_streamed(const chunk_source *source, column_list *list, const sheet_window *window,
                         const workbook_model *model, uint8_t *used) {
  xlsb_sheet_parser *ps = static_cast<xlsb_sheet_parser *>(arena_alloc(sizeof(xlsb_sheet_parser)));
  init_xlsb_parser(ps, list, window, model, used);
  carry_buffer carry = {nullptr, 0, 0};
  bool ended_inside_record = false;
  bool at_end = true;
  for (;;) {
    chunk_slot *slot = source->next(source->data);
    if (slot == nullptr) break;
    const int last = slot->last;
    if (slot->failed) {
      source->release(source->data);
      break;
    }
    uint64_t length;
    const char *start = join_carry(&carry, slot, source->headroom, xlsb_record_limit, &length);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(start);
    const uint8_t *end = p + length;
    const int outcome = parse_xlsb_range(ps, &p, end);
    if (outcome == range_cut && !last) {
      if (static_cast<uint64_t>(end - p) > xlsb_record_limit) {
        list->oversized_row = ps->row_index + 1;
        source->release(source->data);
        at_end = false;
        break;
      }
      keep_carry(&carry, start, reinterpret_cast<const char *>(p), start + length, xlsb_record_limit);
      source->release(source->data);
      continue;
    }
    source->release(source->data);
    if (outcome == range_done && !last) {
      carry.length = 0;
      continue;
    }
    ended_inside_record = outcome == range_cut || outcome == range_damaged;
    at_end = last != 0;
    break;
  }
  finish_xlsb_parse(list, ps, ended_inside_record, used, model);
  return at_end;
}

// Empties the sheet and opens the part's stream again from its first byte.
bool restart_xlsb_stream(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                         memory_pool *pool, uint8_t *used, hidden_marks *marks) {
  close_part_stream(stream);
  clear_sheet(list, pool, used, package, marks);
  return open_part_stream(package, part_name, stream) == 1;
}

int32_t parse_xlsb_sheet(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                         const sheet_window *window, uint8_t *used, memory_pool *pool, int workers) {
  reset_column_list(list, pool);
  const int threaded = stream_wants_thread(stream, workers);
  // Worker threads take their memory from the pool, never the arena.
  if (threaded && pool != nullptr) {
    if (parse_xlsb_in_slices(stream, list, window, package->model, used, workers) == slices_done)
      return stream->state;
    if (!restart_xlsb_stream(package, part_name, stream, list, pool, used, window->hidden)) return stream_damaged;
  }
  if (threaded) start_stream_thread(stream);
  const chunk_source source = part_stream_source(stream);
  if (!parse_xlsb_streamed(&source, list, window, package->model, used)) drain_part_stream(stream);
  return stream->state;
}

}  // namespace
