#include "ods/slices.h"

#include <pthread.h>
#include <cstring>

#include "ods/markup.h"
#include "runtime/arena.h"
#include "runtime/host.h"
#include "runtime/threads.h"
#include "runtime/timing.h"
#include "xlsx/markup/scan.h"
#include "xlsx/package/part_slices.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// Each chunk is cut at its last row start tag. A slice's parse needs the
// sheet row its first row element starts at, the sum of the rows every
// slice before it stands for; so whichever thread takes a slice first
// counts its rows with a quick look at its row tags and publishes the
// count, then waits for the counts before it (slices are taken in order,
// so those are being counted or are done), and parses. What makes the
// slices sound is checked after each is parsed: the parse stood for as
// many rows as the count, met the table's end where the count did, and
// ended where the slice was cut, between rows. Anything else (a row tag
// in a comment or in a cell's sub-table, a cell outside any row, a row
// longer than a slice's carry room, damage) sends the table to the parse
// on one thread, which reads every document as it is.

// What a slice's count and parse found, by slice number.
struct ods_slice_result {
  int64_t rows;             // sheet rows its row elements stand for, as counted (-1: not countable)
  int64_t rows_before;      // the rows of every slice up to and including it, once known (under the lock)
  int32_t counted;          // 1 once rows and ends are set (under the lock)
  int32_t ends;             // the count met the table's end tag
  int32_t after;            // it lies after the table's end: nothing of it is read
  int32_t sound;            // its parse read it as one parse of the table would
  int32_t form;             // what the parse found (a part_form)
  int32_t truncated_row;    // the row in which the document ended inside the table; 0 none
  int32_t last_row_number;  // number of the last sheet row its row elements stood for; 0 none
  int64_t over_limit_row;   // a row past the sheet's last that holds a value; 0 none
};

struct alignas(worker_alignment) ods_slice_parser {
  ods_sheet_parser ps;  // stores and counters of every slice this thread parsed
};

struct ods_slices {
  ods_slice_parser *parsers;     // one per team member
  ods_slice_result *results;     // one per slice
  prefixed_tag row_open;         // "<table:table-row"
  int64_t end_slice;             // the first slice whose count met the table's end (atomic; INT64_MAX: none yet)
  int64_t known;                 // slices from the first whose rows_before is set (under the lock)
  int64_t team_cells;            // the cells the parsers asked for, for the memory check (atomic)
  pthread_mutex_t lock;
  pthread_cond_t counted;        // a count was published
};

inline bool name_ends(char c) { return in_class(tag_boundary_class, c) || c == '<'; }

inline bool tag_here(const char *lt, const char *end, const prefixed_tag &tag) {
  return end - lt > tag.len && same_bytes(lt, tag.text, tag.len) && name_ends(lt[tag.len]);
}

// The rows [p, end) stands for, counted as the parse counts them: each row
// start tag adds its repeat count (the rows of a sub-table outside any
// cell are the table's too), up to the table's end tag, which the table
// elements open tell from a sub-table's. *ends says the end was met;
// *whole is 0 where a row tag runs past the slice (no parse could read it).
int64_t count_rows(const ods_slices *slices, const ods_sheet_parser *ps, const char *p, const char *end,
                   int32_t *ends, int32_t *whole) {
  const table_marks &marks = ps->table_tags;
  const prefixed_tag &row = slices->row_open;
  const int32_t open_n = marks.open.len;    // "<table:table"
  const int32_t close_n = marks.close.len;  // "</table:table"
  const int32_t row_n = row.len;            // "<table:table-row"
  int64_t rows = 0;
  int64_t depth = 0;
  *ends = 0;
  *whole = 1;
  for (;;) {
    const char *lt = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    if (lt == nullptr) return rows;
    p = lt + 1;
    // Nearly every tag is a cell's or a paragraph's, which a byte or two
    // tell apart from the three that count before any compare: an end tag
    // is the table's only where "</table:table" ends at a name's end; a
    // start tag is a row's where "-row" follows "<table:table", a
    // sub-table's where its name ends there. Tags the range's end cuts are
    // compared whole.
    const bool near_end = end - lt <= row_n + 1;
    if (lt[1] == '/') {
      if (near_end ? !tag_here(lt, end, marks.close)
                   : !name_ends(lt[close_n]) || !same_bytes(lt, marks.close.text, close_n))
        continue;
      if (depth == 0) {
        *ends = 1;
        return rows;
      }
      depth--;
      continue;
    }
    bool is_row;
    if (near_end) {
      is_row = tag_here(lt, end, row);
      if (!is_row && !tag_here(lt, end, marks.open)) continue;
    } else if (lt[open_n] == '-') {
      if (lt[row_n - 1] != 'w' || !name_ends(lt[row_n]) || !same_bytes(lt, row.text, row_n)) continue;
      is_row = true;
    } else {
      if (!name_ends(lt[open_n]) || !same_bytes(lt, marks.open.text, open_n)) continue;
      is_row = false;
    }
    int empty;
    const char *after = close_of_tag(lt + (is_row ? row_n : open_n), end, &empty);
    if (after == nullptr) {
      *whole = 0;
      return rows;
    }
    if (is_row) {
      int64_t repeat;
      bool hidden;
      read_line_attributes(ps, lt + row_n, after, true, &repeat, &hidden);
      rows = add_capped(rows, repeat);
    } else if (!empty) {
      depth++;
    }
    p = after;
  }
}

// Where a chunk is cut: at its last row start tag whose name is in view,
// or null, where the bytes wait for the next chunk. Past the table's end
// no parse reads the bytes, and no row tag may come: bytes that would soon
// fill the carry room are cut at their last tag, which inside the table is
// inside a row longer than that (the checks then send the table to the
// one-thread parse, as a row too long to carry would).
int32_t cut_ods_slice(void *data, const char *start, const char *end, int last, const char **cut) {
  const ods_slices *slices = static_cast<const ods_slices *>(data);
  *cut = nullptr;
  if (last) {
    *cut = end;
    return slices_done;
  }
  const prefixed_tag &row = slices->row_open;
  for (const char *p = end - row.len - 1; p > start; p--) {
    if (*p == '<' && tag_here(p, end, row)) {
      *cut = p;
      return slices_done;
    }
  }
  if (static_cast<uint64_t>(end - start) < slice_carry_room / 2) return slices_done;
  for (const char *p = end - 1; p > start; p--) {
    if (*p == '<') {
      *cut = p;
      break;
    }
  }
  return slices_done;
}

// Publishes a slice's count, and the table's end where it met it.
void publish_count(ods_slices *slices, int64_t index, int64_t rows, int32_t ends, int32_t after) {
  ods_slice_result *result = &slices->results[index];
  pthread_mutex_lock(&slices->lock);
  result->rows = rows;
  result->ends = ends;
  result->after = after;
  result->counted = 1;
  pthread_cond_broadcast(&slices->counted);
  pthread_mutex_unlock(&slices->lock);
  if (ends) {
    int64_t seen = __atomic_load_n(&slices->end_slice, __ATOMIC_ACQUIRE);
    while (index < seen &&
           !__atomic_compare_exchange_n(&slices->end_slice, &seen, index, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
  }
}

// What the slices before `index` say: the sheet row it starts at, or
// that one of them met the table's end (*after). False where one could not
// be counted, or the read is ending. R's thread looks for an interrupt as
// it waits (every slice before is being counted by a thread of its own,
// which does not wait); a worker gives up once the read is ending.
bool wait_for_counts(ods_slices *slices, const ods_sheet_parser *ps, int64_t index, int64_t *base, bool *after) {
  *base = 0;
  *after = false;
  if (index == 0) return true;
  pthread_mutex_lock(&slices->lock);
  while (slices->known < index) {
    ods_slice_result *next = &slices->results[slices->known];
    if (next->counted) {
      // -1: a slice up to here could not be counted; -2: the table ended.
      const int64_t before = slices->known > 0 ? slices->results[slices->known - 1].rows_before : 0;
      next->rows_before = before < 0 ? before : next->rows < 0 ? -1 : next->ends ? -2 : add_capped(before, next->rows);
      slices->known++;
      continue;
    }
    timed_wait(&slices->counted, &slices->lock, 1000000);
    if (ps->writer.on_calling_thread) {
      pthread_mutex_unlock(&slices->lock);
      poll_interrupt();
      pthread_mutex_lock(&slices->lock);
    } else if (cancelled()) {
      pthread_mutex_unlock(&slices->lock);
      return false;
    }
  }
  const int64_t before = slices->results[index - 1].rows_before;
  pthread_mutex_unlock(&slices->lock);
  if (before == -1) return false;
  *after = before == -2;
  *base = before < 0 ? 0 : before;
  return true;
}

// The parser's state at a slice's first byte: the first slice starts at
// the table's start tag, every other one between rows, at sheet row `base`.
void start_slice(ods_sheet_parser *ps, int64_t index, int64_t base) {
  ps->phase = index == 0 ? ods_seeking : ods_in_table;
  ps->form = index == 0 ? form_no_sheet_data : form_no_cells;
  ps->target = 0;
  ps->offset = -1;
  ps->depth = 0;
  ps->skip_depth = 0;
  ps->in_row = 0;
  ps->next_row = base;
  ps->row = base;
  ps->rows = 0;
  ps->col = 0;
  ps->window_first = 0;
  ps->window_end = 0;
  ps->store_first = 0;
  ps->keep_runs = 0;
  ps->row_past = 0;
  ps->run_count = 0;
  ps->run_cells = 0;
  ps->last_row_number = 0;
  ps->truncated_row = 0;
  ps->over_limit_row = 0;
  ps->cell_searched = 0;
  ps->cell_depth = 0;
}

int32_t parse_ods_slice(void *data, int32_t worker, int64_t index, const char *start, const char *end, int last) {
  ods_slices *slices = static_cast<ods_slices *>(data);
  ods_sheet_parser *ps = &slices->parsers[worker].ps;
  ods_slice_result *result = &slices->results[index];
  result->sound = 0;

  // The count comes first and is always published: a later slice's parse
  // waits for it. The first slice's count starts after the table's own tag.
  int32_t ends = 0;
  int32_t whole = 1;
  int64_t rows = 0;
  const bool after_end = index > __atomic_load_n(&slices->end_slice, __ATOMIC_ACQUIRE);
  if (!after_end) {
    const char *from = start;
    if (index == 0) {
      int empty = 0;
      from = start < end ? close_of_tag(start + 1, end, &empty) : nullptr;
      if (from == nullptr) whole = 0;
      else if (empty) ends = 1;
    }
    if (whole && !ends) rows = count_rows(slices, ps, from, end, &ends, &whole);
  }
  publish_count(slices, index, whole ? rows : -1, ends, after_end);
  if (after_end) {
    result->sound = 1;
    return slices_done;
  }
  if (!whole) return slices_one_thread;
  int64_t base;
  bool after;
  if (!wait_for_counts(slices, ps, index, &base, &after)) return slices_one_thread;
  if (after) {
    result->after = 1;
    result->sound = 1;
    return slices_done;
  }

  start_slice(ps, index, base);
  ods_walk walk;
  start_walk(&walk, false);
  walk.range = start;
  walk.position = 1;  // not the document's first byte: no byte-order mark is looked for
  const char *keep = walk_range(&walk, scan_sheet_range, ps, start, end, last != 0);
  const bool ended = ps->phase == ods_after_table;
  result->form = ps->form;
  result->truncated_row = ps->truncated_row;
  result->last_row_number = ps->last_row_number;
  result->over_limit_row = ps->over_limit_row;
  bool sound = !ps->halted && !ps->writer.refused;
  if (!last) {
    const bool between_rows = ps->phase == ods_in_table && !ps->in_row && ps->skip_depth == 0 && ps->depth == 0 &&
                              ps->cell_searched == 0;
    sound = sound && keep == end && walk.pending == construct_none && (ended || between_rows);
  }
  // A value past the sheet's last row stops the parse wherever it stands;
  // a document cut off inside the table ends it there.
  if (ps->over_limit_row == 0 && ps->truncated_row == 0)
    sound = sound && ended == (ends != 0) && ps->next_row - base == rows;
  result->sound = sound;
  return sound ? slices_done : slices_one_thread;
}

// What the parse leaves in the sheet, as one parse of the table leaves it.
void finish_ods_slices(column_list *list, const ods_slices *slices, int64_t count, int32_t workers) {
  int32_t form = slices->results[0].form;
  int32_t last_row_number = 0;
  int32_t truncated_row = 0;
  for (int64_t k = 0; k < count; k++) {
    const ods_slice_result &result = slices->results[k];
    if (result.after) break;
    if (result.form == form_sheet_data) form = form_sheet_data;
    if (result.last_row_number != 0) last_row_number = result.last_row_number;
    if (result.over_limit_row != 0) {
      list->over_limit_row = result.over_limit_row;
      break;
    }
    // Only the last slice can end inside the table; one without rows of
    // its own ends after the last row before it, as one parse would say.
    truncated_row = result.truncated_row;
    if (truncated_row == 1 && result.last_row_number == 0 && last_row_number > 0) truncated_row = last_row_number;
  }
  list->form = form;
  list->truncated_row = truncated_row;
  for (int32_t w = 0; w < workers; w++) {
    const ods_sheet_parser *ps = &slices->parsers[w].ps;
    list->cells_past_last_column += ps->cells_past_last_column;
    merge_writer(list, &ps->writer, nullptr, 0);
  }
}

void *pool_text_memory(void *data, uint64_t size) { return writer_alloc(static_cast<store_writer *>(data), size); }

// The parse of the table from its start tag on, in slices. Returns
// slices_done (the stream's state says whether the part was whole), or
// slices_one_thread where the table must be read on one thread: the
// stores then hold cells the caller clears.
int32_t run_ods_slices(part_stream *stream, const ods_table_start *from, column_list *list,
                       const sheet_window *window, const workbook_model *model, int workers) {
  if (from->carry.length > slice_carry_room) return slices_one_thread;
  const int32_t worker_total = workers < max_parse_threads ? workers : max_parse_threads;
  const int64_t capacity = slice_capacity(stream);
  ods_slices *slices = static_cast<ods_slices *>(arena_alloc(sizeof(ods_slices)));
  std::memset(slices, 0, sizeof *slices);
  slices->end_slice = INT64_MAX;
  make_tag(&from->prefixes.bound[ns_table], "<", "table-row", &slices->row_open);
  slices->results =
      static_cast<ods_slice_result *>(arena_alloc(sizeof(ods_slice_result) * static_cast<uint64_t>(capacity)));
  std::memset(slices->results, 0, sizeof(ods_slice_result) * static_cast<uint64_t>(capacity));

  // Every store a cell may reach exists before any thread starts, so the
  // list never grows while they run; its count is set from the cells after.
  grow_column_list(list, max_columns - 1);
  slices->parsers = reinterpret_cast<ods_slice_parser *>(team_memory(sizeof(ods_slice_parser), worker_total));
  for (int32_t w = 0; w < worker_total; w++) {
    ods_sheet_parser *ps = &slices->parsers[w].ps;
    init_ods_parser(ps, list, window, model, 0, -1);
    seek_with_prefixes(ps, &from->prefixes);
    ps->writer.on_calling_thread = w == 0;
    ps->team_cells = &slices->team_cells;
    ps->text.alloc = pool_text_memory;
    ps->text.alloc_data = &ps->writer;
  }
  if (pthread_mutex_init(&slices->lock, nullptr) != 0) return slices_one_thread;
  if (pthread_cond_init(&slices->counted, nullptr) != 0) {
    pthread_mutex_destroy(&slices->lock);
    return slices_one_thread;
  }
  const slice_format format = {cut_ods_slice, parse_ods_slice, slices, from->carry.bytes, from->carry.length};
  slice_run_summary run;
  const int32_t outcome = run_part_slices(stream, &format, worker_total, &run);
  pthread_cond_destroy(&slices->counted);
  pthread_mutex_destroy(&slices->lock);
  if (outcome != slices_done) return outcome == slices_whole_part ? slices_one_thread : outcome;
  if (stream->state != stream_complete) return slices_done;  // the caller reports the damage
  if (run.produced == 0) return slices_one_thread;
  for (int64_t k = 0; k < run.produced; k++)
    if (!slices->results[k].sound) return slices_one_thread;
  finish_ods_slices(list, slices, run.produced, worker_total);
  count_used_columns(list);
  list->parse_threads = run.threads_at_end;
  return slices_done;
}

int32_t slices_given_up(int32_t outcome) {
  if (outcome != slices_done && timing_setting > 0) host_report("quon timing: the table is read again on one thread\n");
  return outcome;
}

int32_t parse_ods_in_slices(part_stream *stream, const ods_table_start *from, column_list *list,
                            const sheet_window *window, const workbook_model *model, int workers) {
  return slices_given_up(run_ods_slices(stream, from, list, window, model, workers));
}

}  // namespace
