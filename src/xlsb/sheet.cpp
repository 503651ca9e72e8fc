#include "xlsb/sheet.h"

#include <cstring>

#include "columns/merged.h"
#include "runtime/arena.h"
#include "runtime/host.h"
#include "runtime/threads.h"
#include "xlsb/records.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

void init_xlsb_parser(xlsb_sheet_parser *ps, column_list *list, const sheet_window *window,
                      const workbook_model *model, uint8_t *used) {
  std::memset(ps, 0, sizeof *ps);
  start_writer(&ps->writer, list);
  ps->writer.date_styles = model->date_styles;
  ps->writer.date_style_count = model->date_style_count;
  ps->writer.shared_string_na = model->shared_string_na;
  ps->writer.shared_string_count = model->shared_string_count;
  ps->writer.na = &model->na;
  ps->writer.date1904 = model->date1904;
  ps->writer.shared_string_used = used;
  ps->first_row = window->first_row;
  ps->end_row = window->end_row;
  ps->first_col = window->first_col;
  ps->end_col = window->end_col;
  ps->marks = window->hidden;
  ps->merged_areas = window->merged_areas;
  start_xlsb_range(ps, xlsb_before_cells);
}

// Readies a parser for a range that begins at `phase`: the part's first
// byte (xlsb_before_cells), or a row header inside the cells (a slice of
// the part). What the parser counts of its ranges is kept.
void start_xlsb_range(xlsb_sheet_parser *ps, int32_t phase) {
  ps->phase = phase;
  ps->form = form_empty;
  ps->records_seen = phase != xlsb_before_cells;
  ps->row_index = 0;
  ps->range_min_row = -1;
  ps->range_max_row = -1;
  ps->rows_out_of_order = 0;
  ps->last_row_number = 0;
  ps->over_limit_row = 0;
  ps->failed = 0;
  ps->writer.refused = 0;
  // Cells before any row header (no writer puts them there) are row 1's.
  ps->r = -ps->first_row;
  ps->storing_row = ps->first_row == 0 && ps->end_row != 0;
}

// A BrtRowHdr: rw (4 bytes, the row's index), ixfe (4), miyRw (2), then
// flags whose bit 12 (fDyZero) hides the row. Rows in the window store
// their cells; a row past the format's last stops the read, as xlsx's do.
QUON_HOT bool read_row_header(xlsb_sheet_parser *ps, const xlsb_record &record) {
  if (record.size < 4) return true;  // no row to place: its cells stay in the row before
  const int64_t row = read_le32(record.data);
  if (row >= row_number_limit) {
    ps->over_limit_row = row + 1;
    return false;
  }
  if (ps->range_min_row < 0) {
    ps->range_min_row = row;
    ps->range_max_row = row;
  } else if (row > ps->range_max_row) {
    ps->range_max_row = row;
  } else {
    ps->rows_out_of_order = 1;
    if (row < ps->range_min_row) ps->range_min_row = row;
  }
  ps->row_index = row;
  ps->r = row - ps->first_row;
  ps->storing_row = row >= ps->first_row && (ps->end_row < 0 || row < ps->end_row);
  ps->last_row_number = static_cast<int32_t>(row + 1);
  if (ps->marks != nullptr && ps->marks->rows != nullptr && record.size >= 12)
    mark_row(ps->marks, row, (record.data[11] & 0x10) != 0);
  return true;
}

// A text cell's string, a wide string at d within [d, end), decoded into
// the writer's text memory. A count past the record keeps the units the
// record holds, and is counted for the sheet's warning.
void store_wide_text(xlsb_sheet_parser *ps, int32_t c, const uint8_t *d, const uint8_t *end) {
  if (end - d < 4) {
    ps->texts_cut_short++;
    return store_na_cell(&ps->writer, c, ps->r);
  }
  xlsb_wide_string text = {d + 4, read_le32(d), false};
  const uint64_t fit = static_cast<uint64_t>(end - d - 4) / 2;
  if (text.count > fit) {
    text.count = static_cast<uint32_t>(fit);
    ps->texts_cut_short++;
  }
  char *room = text_room(&ps->writer, static_cast<uint64_t>(text.count) * 3 + 1);
  if (room == nullptr) return;
  store_text_cell(&ps->writer, c, ps->r, text_span{room, put_wide_chars(text, room)}, true, false);
}

// A cell record: a Cell (column, style) and its value, stored as the xlsx
// parser stores the same cell. A record too short for its value stores
// nothing. A formula's record holds its cached value right after the Cell.
QUON_HOT void read_cell(xlsb_sheet_parser *ps, const xlsb_record &record) {
  if (record.size < 8) return;
  const uint8_t *d = record.data;
  const xlsb_cell cell = read_cell_header(d);
  if (cell.column >= static_cast<uint32_t>(max_columns)) {
    // A cell past XFD has no column to go to; the read says how many there
    // were (a blank one holds nothing to lose).
    if (record.type != brt_cell_blank && ps->storing_row && ps->end_col < 0) ps->cells_past_last_column++;
    return;
  }
  const int64_t offset = static_cast<int64_t>(cell.column) - ps->first_col;
  if (!ps->storing_row || offset < 0 || (ps->end_col >= 0 && cell.column >= static_cast<uint32_t>(ps->end_col)))
    return;
  const int32_t c = static_cast<int32_t>(offset);
  store_writer *w = &ps->writer;
  const uint32_t size = record.size;
  switch (record.type) {
    case brt_cell_rk:
      if (size >= 12) store_number_cell(w, c, ps->r, cell.style, rk_number(read_le32(d + 8)));
      return;
    case brt_cell_real:
    case brt_fmla_num:
      if (size >= 16) store_number_cell(w, c, ps->r, cell.style, read_le_double(d + 8));
      return;
    case brt_cell_isst:
      // An index past INT32_MAX points at no string, as a missing one.
      if (size >= 12) store_shared_cell(w, c, ps->r, read_le32(d + 8) > INT32_MAX ? -1 : static_cast<int32_t>(read_le32(d + 8)));
      return;
    case brt_cell_bool:
    case brt_fmla_bool:
      // fBool is 0 or 1; anything else holds no usable value, as xlsx's "b" cells.
      if (size >= 9) {
        if (d[8] <= 1) store_boolean_cell(w, c, ps->r, d[8]);
        else store_na_cell(w, c, ps->r);
      }
      return;
    case brt_cell_error:
    case brt_fmla_error:
      if (size >= 9) store_na_cell(w, c, ps->r);
      return;
    case brt_cell_st:
    case brt_fmla_string:
      return store_wide_text(ps, c, d + 8, d + size);
    case brt_cell_rstring:
      // A RichStr: a flags byte, then the text; its runs follow and are
      // only its formatting.
      if (size >= 9) store_wide_text(ps, c, d + 9, d + size);
      return;
    default: return;  // blank: a style alone stores nothing, as an empty xlsx cell
  }
}

// A record before the cells that says what the part is, or which of its
// rows and columns are hidden: BrtBeginSheetData opens the cells;
// BrtWsProp's fDialog (bit 4 of its first byte) and any BrtCsProp say the
// part holds none by design (a dialog sheet, a chartsheet); BrtColInfo
// (colFirst, colLast, coldx, ixfe, then flags whose bit 0 is fHidden)
// hides columns; BrtWsFmtInfo's fDyZero (bit 1 of its flags at byte 8)
// hides every row the sheet does not list.
QUON_COLD void read_sheet_record(xlsb_sheet_parser *ps, const xlsb_record &record) {
  const uint8_t *d = record.data;
  switch (record.type) {
    case brt_begin_sheet_data:
      ps->phase = xlsb_in_cells;
      ps->form = form_sheet_data;
      return;
    case brt_ws_prop:
      if (record.size >= 1 && (d[0] & 0x10) != 0) ps->form = form_no_cells;
      return;
    case brt_cs_prop:
      ps->form = form_no_cells;
      return;
    case brt_col_info:
      if (ps->marks != nullptr && record.size >= 18 && (d[16] & 1) != 0)
        mark_hidden_columns(ps->marks, read_le32(d), read_le32(d + 4));
      return;
    case brt_ws_fmt_info:
      if (ps->marks != nullptr && ps->marks->rows != nullptr && record.size >= 10 && (d[8] & 0x02) != 0)
        ps->marks->unlisted_hidden = 1;
      return;
    default: return;
  }
}

// After the cells: the merged areas (BrtMergeCell, an RfX, inside
// BrtBeginMergeCells), where they are kept.
QUON_COLD void read_after_cells(xlsb_sheet_parser *ps, const xlsb_record &record) {
  if (record.type != brt_merge_cell || !ps->merged_areas || record.size < 16) return;
  const xlsb_area area = read_area(record.data);
  add_merged_area(&ps->writer, area.first_row, area.last_row, area.first_col, area.last_col, row_number_limit,
                  max_columns);
}

// Every few thousand rows: R's thread looks for an interrupt (which may
// unwind the read), the others stop when the read is ending.
QUON_COLD bool still_parsing(xlsb_sheet_parser *ps) {
  if (ps->writer.on_calling_thread) {
    poll_interrupt();
    return true;
  }
  if (!cancelled()) return true;
  ps->failed = 1;
  return false;
}

// The first record says what the part is: a sheet's part begins with
// BrtBeginSheet; anything else is damage that must not read as an empty
// sheet.
QUON_COLD void note_first_record(xlsb_sheet_parser *ps, const xlsb_record &record) {
  ps->records_seen = 1;
  ps->form = record.type == brt_begin_sheet ? form_no_sheet_data : form_not_xml;
}

// Parses the whole records of [*at, end) (*at moves past each). Returns a
// xlsb_range_outcome.
int parse_xlsb_range(xlsb_sheet_parser *ps, const uint8_t **at, const uint8_t *end) {
  const uint8_t *p = *at;
  xlsb_record record;
  int outcome = range_done;
  for (;;) {
    const uint8_t *start = p;
    const int step = next_xlsb_record(&p, end, &record);
    if (step != xlsb_read) {
      p = start;
      outcome = step == xlsb_end ? range_done : step == xlsb_cut ? range_cut : range_damaged;
      break;
    }
    if (ps->phase == xlsb_in_cells) {
      if (record.type <= brt_fmla_error || record.type == brt_cell_rstring) {
        if (record.type != brt_row_hdr) {
          read_cell(ps, record);
          if (ps->writer.refused) break;
          continue;
        }
        if (!read_row_header(ps, record)) break;
        if ((++ps->row_count & 4095) == 0 && !still_parsing(ps)) break;
        continue;
      }
      if (record.type == brt_end_sheet_data) ps->phase = xlsb_after_cells;
      continue;
    }
    if (!ps->records_seen) note_first_record(ps, record);
    if (ps->phase == xlsb_before_cells) read_sheet_record(ps, record);
    else read_after_cells(ps, record);
    if (ps->writer.refused) break;
  }
  *at = p;
  if (ps->writer.refused) ps->failed = 1;
  if (ps->failed || ps->over_limit_row != 0) return range_stopped;
  return outcome;
}

// The row in which a part that ends early ends, as xlsx's truncated_row
// gives it, from where the parse of its last bytes was (phase, and the
// row it was in) and the number of the last row header read: inside a
// record (or at a malformed one), the current row; else, where the cells
// never ended, the last row read; 0 where the part is complete.
int32_t xlsb_truncated_row_at(int32_t phase, bool ended_inside_record, int64_t row_index, int32_t last_row_number) {
  if (phase != xlsb_in_cells) return 0;
  if (ended_inside_record) return static_cast<int32_t>(row_index + 1);
  return last_row_number;
}

// The same, of a parser that read the whole part.
int32_t xlsb_truncated_row(const xlsb_sheet_parser *ps, bool ended_inside_record) {
  return xlsb_truncated_row_at(ps->phase, ended_inside_record, ps->row_index, ps->last_row_number);
}

void merge_xlsb_parser(column_list *list, const xlsb_sheet_parser *ps, uint8_t *used, int32_t used_count) {
  merge_writer(list, &ps->writer, used, used_count);
  list->cells_past_last_column += ps->cells_past_last_column;
  list->texts_cut_short += ps->texts_cut_short;
}

// The used range a worksheet's BrtWsDim states ("A1:C10"), an
// UncheckedRfX before the cells; null where the part states none or no
// area of a sheet. Only the records before BrtBeginSheetData are looked at.
text_span xlsb_dimension_in(const uint8_t *p, const uint8_t *end) {
  xlsb_record record;
  while (next_xlsb_record(&p, end, &record) == xlsb_read) {
    if (record.type == brt_begin_sheet_data) break;
    if (record.type == brt_ws_dim && record.size >= 16) return area_text(read_area(record.data));
  }
  return text_span{nullptr, 0};
}

// The dimension comes before the cells, in the part's first kilobytes:
// only the stream's first chunk is read, however long the part.
struct xlsb_dimension_step {
  xlsx_package *package;
  const char *part;
  part_stream *stream;
  char found[64];  // out: the range, where the part states one
  int32_t length;  // out: its length; -1 where none
};

void read_xlsb_dimension(void *data) {
  xlsb_dimension_step *step = static_cast<xlsb_dimension_step *>(data);
  if (open_part_stream(step->package, step->part, step->stream) != 1) return;
  const chunk_slot *slot = next_chunk(step->stream);
  if (slot == nullptr || slot->failed) return;
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(slot->bytes + step->stream->headroom);
  const text_span range = xlsb_dimension_in(bytes, bytes + slot->length);
  if (range.ptr == nullptr || range.len > static_cast<int32_t>(sizeof step->found)) return;
  std::memcpy(step->found, range.ptr, static_cast<size_t>(range.len));
  step->length = range.len;
}

// A listing's stated range of one sheet, in the host's scratch memory; the
// stream's buffers are given back at once (a workbook may list many
// thousands of sheets).
text_span xlsb_sheet_dimension(xlsx_package *package, const char *part) {
  const arena_mark mark = arena_position();
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  xlsb_dimension_step step;
  std::memset(&step, 0, sizeof step);
  step = xlsb_dimension_step{package, part, &stream, {}, -1};
  host_guard(read_xlsb_dimension, &step, part_stream_cleanup, &stream);
  close_part_stream(&stream);
  arena_rewind(mark);
  if (step.length <= 0) return text_span{nullptr, 0};
  char *kept = static_cast<char *>(host_scratch(static_cast<size_t>(step.length), 1));
  std::memcpy(kept, step.found, static_cast<size_t>(step.length));
  return text_span{kept, step.length};
}

}  // namespace
