#include "xlsb/slices.h"

#include <cstring>

#include "runtime/arena.h"
#include "xlsb/records.h"
#include "xlsb/sheet.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// The parallel parse of a worksheet part (xlsx/package/part_slices.cpp
// runs it). Records say nothing of where they start, so each chunk is cut
// where its bytes read as a row's BrtRowHdr and the records after it chain
// on as rows and cells do; any such start may still lie inside a record
// (a text's bytes, a number's). What makes the slices sound is checked
// after each is parsed: a slice read from a true start reads the part's
// own records, and reaches the next slice's start exactly only where that
// start is true too. So every slice but the last must end where it was
// cut, inside the cells, and the slices' rows must rise from one to the
// next; anything else (a false start, damage, a row beyond the limit, rows
// after the cells end) sends the part to the one-thread parse, which reads
// it as it reads every part.

// A BrtRowHdr: rw (4 bytes), ixfe (4), miyRw (2), three bytes of flags,
// ccolspan (4) and as many BrtColSpans (colMic, colLast: 4 bytes each),
// at most 16. Excel writes one span: 25 bytes.
bool is_row_header(const xlsb_record &record, int64_t *row) {
  if (record.type != brt_row_hdr || record.size < 17 || (record.size - 17) % 8 != 0) return false;
  const uint8_t *d = record.data;
  const uint32_t spans = read_le32(d + 13);
  if (spans > 16 || spans != (record.size - 17) / 8) return false;
  for (uint32_t i = 0; i < spans; i++) {
    const uint32_t first = read_le32(d + 17 + 8 * i);
    const uint32_t last = read_le32(d + 21 + 8 * i);
    if (first > last || last >= static_cast<uint32_t>(max_columns)) return false;
  }
  *row = read_le32(d);
  return *row < row_number_limit;
}

// A cell record whose size fits its kind: a Cell (a column within XFD; of
// its last byte only fPhShow, bit 0, may be set) and the value's own
// bytes; a text's size follows from its count; a formula has at least its
// flags (2 bytes) and its formula's cce (4) after its value.
bool is_cell_record(const xlsb_record &record) {
  const uint32_t size = record.size;
  const uint8_t *d = record.data;
  if (size < 8 || read_le32(d) >= static_cast<uint32_t>(max_columns) || (d[7] & 0xFE) != 0) return false;
  const uint64_t text = size >= 12 ? 12 + uint64_t{2} * read_le32(d + 8) : UINT64_MAX;
  switch (record.type) {
    case brt_cell_blank: return size == 8;
    case brt_cell_error:
    case brt_cell_bool: return size == 9;
    case brt_cell_rk:
    case brt_cell_isst: return size == 12;
    case brt_cell_real: return size == 16;
    case brt_cell_st: return text == size;
    case brt_fmla_string: return text != UINT64_MAX && text + 6 <= size;
    case brt_fmla_num: return size >= 22;
    case brt_fmla_bool:
    case brt_fmla_error: return size >= 15;
    case brt_cell_rstring: return size >= 13 && 13 + uint64_t{2} * read_le32(d + 9) <= size;
    default: return false;
  }
}

// How much of a walk from a candidate start must chain on before the
// start is taken: row headers past it, or cells (a long row).
const int32_t resync_rows = 2;
const int32_t resync_cells = 48;

// Whether [p, end) begins with a row header after which the records go on
// as rows do, within [p, end): only row headers (rows rising) and cells of
// fitting sizes, until resync_rows further row headers or resync_cells
// cells were read. Any other record, or the end, refuses the start.
bool starts_rows(const uint8_t *p, const uint8_t *end) {
  xlsb_record record;
  int64_t row;
  if (next_xlsb_record(&p, end, &record) != xlsb_read || !is_row_header(record, &row)) return false;
  int32_t rows = 0;
  int32_t cells = 0;
  for (;;) {
    if (next_xlsb_record(&p, end, &record) != xlsb_read) return false;
    if (record.type == brt_row_hdr) {
      int64_t next;
      if (!is_row_header(record, &next) || next <= row) return false;
      row = next;
      if (++rows == resync_rows) return true;
    } else {
      if (!is_cell_record(record)) return false;
      if (++cells == resync_cells) return true;
    }
  }
}

// Whether the record after the one at p has its type written in two bytes
// (a type below 128 and a second byte of 0): a writer that writes headers
// so writes them all so.
bool next_type_wide(const uint8_t *p, const uint8_t *end) {
  xlsb_record record;
  return next_xlsb_record(&p, end, &record) == xlsb_read && end - p >= 2 && (p[0] & 0x80) != 0 && p[1] == 0;
}

// The last start in (start, end) that starts_rows takes, or null. A row
// header whose type is written in two bytes (80 00) reads the same from
// its second byte; it is taken from its first where the next header is
// written so too.
const uint8_t *last_row_start(const uint8_t *start, const uint8_t *end) {
  for (const uint8_t *p = end - 2; p > start; p--) {
    if (*p != 0 || !starts_rows(p, end)) continue;
    if (p - 1 > start && p[-1] == 0x80 && next_type_wide(p, end)) return p - 1;
    return p;
  }
  return nullptr;
}

// What a slice's parse found, by slice number.
struct xlsb_slice_result {
  int32_t outcome;          // how its records ended (an xlsb_range_outcome)
  int32_t phase;            // where the parse was at its end (an xlsb_phase)
  int32_t form;             // (first slice) what the part is
  int32_t records_seen;     // (first slice) it held a record
  int64_t min_row;          // row indices of its row headers (-1: none)
  int64_t max_row;
  int64_t row_index;        // the row it ended in
  int32_t last_row_number;  // number of its last row header, 0 when none
};

struct alignas(worker_alignment) xlsb_slice_parser {
  xlsb_sheet_parser ps;  // counters, rows and marks of every slice this thread parsed
};

struct xlsb_slices {
  xlsb_slice_parser *parsers;   // one per team member
  xlsb_slice_result *results;   // one per slice
};

int32_t cut_xlsb_slice(void *, const char *start, const char *end, int last, const char **cut) {
  if (last) {
    *cut = end;
    return slices_done;
  }
  const uint8_t *from = reinterpret_cast<const uint8_t *>(start);
  *cut = reinterpret_cast<const char *>(last_row_start(from, from + (end - start)));
  return slices_done;
}

int32_t parse_xlsb_slice(void *data, int32_t worker, int64_t index, const char *start, const char *end, int last) {
  xlsb_slices *slices = static_cast<xlsb_slices *>(data);
  xlsb_sheet_parser *ps = &slices->parsers[worker].ps;
  start_xlsb_range(ps, index == 0 ? xlsb_before_cells : xlsb_in_cells);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(start);
  const int outcome = parse_xlsb_range(ps, &p, reinterpret_cast<const uint8_t *>(end));
  slices->results[index] = xlsb_slice_result{outcome,       ps->phase,         ps->form,         ps->records_seen,
                                             ps->range_min_row, ps->range_max_row, ps->row_index, ps->last_row_number};
  if (outcome == range_stopped) return slices_one_thread;
  if (!last && (outcome != range_done || ps->phase != xlsb_in_cells)) return slices_one_thread;
  return slices_done;
}

// Whether the slices join as one parse of the part reads it: rows rise
// from slice to slice (cells before the first row header are row 1's).
bool slices_join(const xlsb_slice_result *results, int64_t count) {
  int64_t highest = -1;
  for (int64_t k = 0; k < count; k++) {
    const xlsb_slice_result &result = results[k];
    if (result.min_row < 0) {
      if (k == 0) highest = 0;
      continue;
    }
    if (k > 0 && result.min_row <= highest) return false;
    highest = result.max_row;
  }
  return true;
}

// What the parse leaves in the sheet, as finish_xlsb_parse leaves it
// after one parse of the part: the first slice says what the part is, the
// last how it ends.
void finish_xlsb_slices(column_list *list, const xlsb_slice_result *results, int64_t count) {
  int32_t last_row_number = 0;
  for (int64_t k = 0; k < count; k++)
    if (results[k].last_row_number != 0) last_row_number = results[k].last_row_number;
  const xlsb_slice_result &end = results[count - 1];
  const bool ended_inside_record = end.outcome == range_cut || end.outcome == range_damaged;
  list->form = results[0].records_seen ? results[0].form : form_empty;
  list->truncated_row = xlsb_truncated_row_at(end.phase, ended_inside_record, end.row_index, last_row_number);
  list->record_cut = ended_inside_record;
}

int32_t parse_xlsb_in_slices(part_stream *stream, column_list *list, const sheet_window *window,
                             const workbook_model *model, uint8_t *used, int workers) {
  const int32_t worker_total = workers < max_parse_threads ? workers : max_parse_threads;
  const int64_t capacity = slice_capacity(stream);
  xlsb_slices slices;
  slices.results =
      static_cast<xlsb_slice_result *>(arena_alloc(sizeof(xlsb_slice_result) * static_cast<uint64_t>(capacity)));
  // Every store a cell may reach exists before any thread starts, so the
  // list never grows while they run; its count is set from the cells after.
  grow_column_list(list, max_columns - 1);
  slices.parsers = reinterpret_cast<xlsb_slice_parser *>(team_memory(sizeof(xlsb_slice_parser), worker_total));
  const int32_t used_count = model->shared_string_count;
  for (int32_t w = 0; w < worker_total; w++) {
    uint8_t *own_used = used;
    if (w > 0 && used != nullptr) {
      own_used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(used_count)));
      std::memset(own_used, 0, static_cast<size_t>(used_count));
    }
    init_xlsb_parser(&slices.parsers[w].ps, list, window, model, own_used);
    slices.parsers[w].ps.writer.on_calling_thread = w == 0;
  }

  const slice_format format = {cut_xlsb_slice, parse_xlsb_slice, &slices, nullptr, 0};
  slice_run_summary run;
  const int32_t outcome = run_part_slices(stream, &format, worker_total, &run);
  if (outcome != slices_done) return outcome;
  if (stream->state != stream_complete) return slices_done;  // the caller reports the damage
  if (run.produced == 0 || !slices_join(slices.results, run.produced)) return slices_one_thread;
  finish_xlsb_slices(list, slices.results, run.produced);
  for (int32_t w = 0; w < worker_total; w++) merge_xlsb_parser(list, &slices.parsers[w].ps, used, used_count);
  count_used_columns(list);
  list->parse_threads = run.threads_at_end;
  // A binary part parses faster than it inflates: a team that never took
  // on a thread kept up with the inflater, which says nothing of what more
  // threads would give the conversion, as a team that stopped growing
  // because threads did not pay does.
  list->parse_kept_up = run.kept_up;
  return slices_done;
}

}  // namespace
