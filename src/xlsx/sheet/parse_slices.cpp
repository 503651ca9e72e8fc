#include "xlsx/sheet/parse_slices.h"

#include <cstring>

#include "xlsx/markup/scan.h"
#include "runtime/arena.h"
#include "xlsx/package/part_slices.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/sheet/sheet_part.h"

namespace {

// The parallel parse (xlsx/package/part_slices.cpp runs it): each chunk
// is cut at its last row tag, and every slice is parsed into stores that
// all the threads share. Slices that cannot be parsed apart (a slice whose
// first row has no number, rows not in increasing order across slices, a
// row longer than a slice's carry room, a part whose sheetData starts
// late) send the sheet back to the one-thread streamed parse; a cut inside
// a row's markup, to a parse of the whole part.

// Whether the element prefix can be read from a streamed part's first
// bytes: the sheetData tag and the byte after its name are in view, or the
// part ends here (and has none). Makes the tags either way, and says what
// the part is once it knows; marks hidden columns where `marks` are given.
bool sheet_tags_in_view(const char *start, const char *end, int last, sheet_tags *tags, hidden_marks *marks) {
  const char *open;
  const char *resume;
  text_span root;
  const char *name = find_sheet_data(start, end, tags, &open, &resume, &root, marks);
  if (name == nullptr && !last) return false;
  if (name == nullptr) make_sheet_tags(start, 0, tags);
  tags->form = sheet_part_form(start, end, name != nullptr);
  return true;
}

// Where a chunk of a streamed part is cut: at its last row tag at or after
// search (at its end when it is the part's last chunk). Null when no whole
// row is in view yet. Between rows there is only white space, so a cut
// after anything but a tag's end lies inside a row, where parsing would
// need to look past it: *inside_row says so.
const char *cut_chunk(const char *start, const char *search, const char *end, int last, const sheet_tags *tags,
                      bool *inside_row) {
  *inside_row = false;
  if (last) return end;
  const char *cut = last_row_tag(search > start ? search : start + 1, end, &tags->row);
  if (cut == nullptr) return nullptr;
  const char *q = cut;
  while (q > start && in_class(white_space_class, q[-1])) q--;
  *inside_row = q > start && q[-1] != '>';
  return cut;
}

// What a slice's parse found, by slice number.
struct slice_result {
  int64_t min_row;            // row indices of its row tags (-1: none)
  int64_t max_row;
  int32_t first_unnumbered;   // its first row tag has no usable number
  int32_t failed;             // its cut lies inside a row, or the read is ending
  int64_t over_limit_row;     // a row number beyond the limit (-1: beyond INT64_MAX)
  int32_t truncated_row;      // (last slice) the row in which the part ends
  int32_t sheet_data_closed;  // the slice holds the end of sheetData: slices after it hold no rows
  int32_t last_row_number;    // number of its last row tag, 0 when none
};

struct alignas(worker_alignment) slice_parser {
  sheet_parser ps;  // counters, rows and marks of every slice this thread parsed
};

// The xlsx side of a parse in slices.
struct xlsx_slices {
  sheet_tags *tags;
  hidden_marks *marks;     // the read's marks of hidden rows and columns, or null
  slice_parser *parsers;   // one per team member
  slice_result *results;   // one per slice
  int32_t have_tags;       // the producer has made the tags
};

// The first chunk makes the tags (the sheetData tag must be in view); each
// is cut at its last row tag, and a cut inside a row's markup sends the
// part to a parse of the whole.
int32_t cut_xlsx_slice(void *data, const char *start, const char *end, int last, const char **cut) {
  xlsx_slices *slices = static_cast<xlsx_slices *>(data);
  if (!slices->have_tags) {
    if (!sheet_tags_in_view(start, end, last, slices->tags, slices->marks)) return slices_one_thread;
    slices->have_tags = 1;
  }
  bool inside_row;
  *cut = cut_chunk(start, start, end, last, slices->tags, &inside_row);
  return inside_row ? slices_whole_part : slices_done;
}

int32_t parse_xlsx_slice(void *data, int32_t worker, int64_t index, const char *start, const char *end, int last) {
  xlsx_slices *slices = static_cast<xlsx_slices *>(data);
  sheet_parser *ps = &slices->parsers[worker].ps;
  slice_result *result = &slices->results[index];
  ps->start = start;
  ps->end = end;
  ps->chunked = !last;
  ps->previous_row = -1;
  ps->range_min_row = -1;
  ps->range_max_row = -1;
  ps->range_first_unnumbered = 0;
  ps->failed = 0;
  ps->writer.refused = 0;
  ps->over_limit_row = 0;
  ps->truncated_row = 0;
  ps->last_row_number = 0;
  ps->open_construct = nullptr;
  ps->sheet_data_closed = nullptr;
  parse_sheet_range(ps);
  result->min_row = ps->range_min_row;
  result->max_row = ps->range_max_row;
  result->first_unnumbered = ps->range_first_unnumbered;
  // A construct left open at the slice's end hides the cut: the row tag
  // there was inside it.
  result->failed = ps->failed || (ps->open_construct != nullptr && !last);
  result->sheet_data_closed = ps->sheet_data_closed != nullptr;
  result->over_limit_row = ps->over_limit_row;
  result->truncated_row = ps->truncated_row;
  result->last_row_number = ps->last_row_number;
  return result->failed ? slices_whole_part : slices_done;
}

int32_t parse_in_slices(part_stream *stream, column_list *list, const sheet_window *window, sheet_tags *tags,
                         const xlsx_package *package, uint8_t *used, int workers) {
  const int32_t worker_total = workers < max_parse_threads ? workers : max_parse_threads;
  xlsx_slices slices = {tags, window->hidden, nullptr, nullptr, 0};
  const int64_t capacity = slice_capacity(stream);
  slices.results = static_cast<slice_result *>(arena_alloc(sizeof(slice_result) * static_cast<uint64_t>(capacity)));
  std::memset(slices.results, 0, sizeof(slice_result) * static_cast<uint64_t>(capacity));

  // Every store a cell may reach exists before any thread starts, so the
  // list never grows while they run; its count is set from the cells after.
  grow_column_list(list, max_columns - 1);
  slice_parser *team = reinterpret_cast<slice_parser *>(team_memory(sizeof(slice_parser), worker_total));
  slices.parsers = team;
  for (int32_t w = 0; w < worker_total; w++) {
    uint8_t *own_used = used;
    if (w > 0 && used != nullptr) {
      own_used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(package->model->shared_string_count)));
      std::memset(own_used, 0, static_cast<size_t>(package->model->shared_string_count));
    }
    init_parser(&team[w].ps, nullptr, nullptr, tags, list, window, package, own_used);
    team[w].ps.writer.copy_texts = 1;
    team[w].ps.writer.on_calling_thread = w == 0;
  }

  const slice_format format = {cut_xlsx_slice, parse_xlsx_slice, &slices, nullptr, 0};
  slice_run_summary run;
  const int32_t outcome = run_part_slices(stream, &format, worker_total, &run);
  if (outcome != slices_done) return outcome;
  if (stream->state != stream_complete) return slices_done;  // the caller reports the damage

  // Slices in order: a number beyond the limit ends the read at the first
  // one; otherwise rows must rise from slice to slice, and a slice may
  // not start with a row whose number follows from the slice before.
  // Rows after the end of sheetData are no cells; a slice that read some
  // (a part that goes on with rows after it) is read again on one thread,
  // which stops there.
  int64_t highest = -1;
  bool closed = false;
  int32_t last_row_number = 0;
  for (int64_t k = 0; k < run.produced; k++) {
    const slice_result &result = slices.results[k];
    if (closed && result.min_row >= 0) return slices_one_thread;
    if (result.over_limit_row != 0) {
      list->over_limit_row = result.over_limit_row;
      break;
    }
    closed = closed || result.sheet_data_closed;
    if (result.last_row_number != 0) last_row_number = result.last_row_number;
    if (result.min_row < 0) continue;
    if (k > 0 && (result.first_unnumbered || result.min_row <= highest)) return slices_one_thread;
    highest = result.max_row;
  }
  // As truncated_row() has it, over the slices in order: the last one
  // ended inside a row, or sheetData never ended after the last row.
  if (list->over_limit_row == 0 && run.produced > 0) {
    const int32_t inside = slices.results[run.produced - 1].truncated_row;
    list->truncated_row = inside != 0 ? inside : closed ? 0 : last_row_number;
  }
  for (int32_t w = 0; w < worker_total; w++) merge_parser(list, &team[w].ps, used, package->model->shared_string_count);
  count_used_columns(list);
  list->parse_threads = run.threads_at_end;
  return slices_done;
}

}  // namespace
