#include "sheet/parse_sheet.h"

#include <cstring>

#define R_NO_REMAP
#include <Rinternals.h>

#include "markup/scan.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "package/part_stream.h"
#include "sheet/sheet_parser.h"

namespace {

// The prefix of a part whose elements carry none (or before it is known).
const tag_prefix no_prefix = {};

void reset_column_list(column_list *list, const tag_prefix *prefix, memory_pool *pool) {
  std::memset(list, 0, sizeof *list);
  list->pool = pool;
  list->min_row = no_min_row;
  list->max_row = -1;
  list->prefix = *prefix;
}

void init_parser(sheet_parser *ps, const char *start, const char *end, const sheet_tags *tags, column_list *list,
                 const sheet_window *window, const xlsx_package *package, uint8_t *used) {
  std::memset(ps, 0, sizeof *ps);
  ps->start = start;
  ps->end = end;
  ps->tags = tags;
  ps->prefix = &tags->prefix;
  ps->columns = list;
  ps->date_styles = package->date_styles;
  ps->date_style_count = package->date_style_count;
  ps->shared_string_na = package->shared_string_na;
  ps->shared_string_count = package->shared_string_count;
  ps->na = &package->na;
  ps->shared_string_used = used;
  ps->counts = static_cast<cell_counts *>(arena_alloc(sizeof(cell_counts) * max_columns));
  std::memset(ps->counts, 0, sizeof(cell_counts) * max_columns);
  ps->min_row = no_min_row;
  ps->max_row = -1;
  ps->previous_row = -1;
  ps->range_min_row = -1;
  ps->range_max_row = -1;
  ps->cursor = pool_cursor{list->pool, nullptr, 0};
  ps->on_calling_thread = 1;
  ps->first_row = window->first_row;
  ps->end_row = window->end_row;
  ps->first_col = window->first_col;
  ps->end_col = window->end_col;
}

// Adds a finished parser's counters, rows and shared-string marks to the sheet.
void merge_parser(column_list *list, const sheet_parser *ps, uint8_t *used, int32_t used_count) {
  for (int32_t c = 0; c < list->count; c++) {
    cell_counts &to = list->stores[c].counts;
    const cell_counts &from = ps->counts[c];
    to.numbers += from.numbers;
    to.dates += from.dates;
    to.booleans += from.booleans;
    to.texts += from.texts;
    to.cells += from.cells;
  }
  if (ps->min_row < list->min_row) list->min_row = ps->min_row;
  if (ps->max_row > list->max_row) list->max_row = ps->max_row;
  list->missing_strings += ps->missing_strings;
  if (used != nullptr && ps->shared_string_used != used) {
    for (int32_t i = 0; i < used_count; i++) used[i] |= ps->shared_string_used[i];
  }
}

const char *last_row_tag(const char *from, const char *end, const prefixed_tag *row);

// A part cut off between rows lacks the end of its sheetData after its last
// row: the rows after the last one read may be lost. Returns the row at
// which the part ends, or 0 when it is complete; [start, end) holds the
// part from (at least) its last row tag on.
int32_t truncated_row(const char *start, const char *end, const sheet_tags *tags, const sheet_parser *ps) {
  if (ps->truncated_row != 0) return ps->truncated_row;
  if (ps->last_row_number == 0) return 0;
  const char *last_row = last_row_tag(start, end, &tags->row);
  if (find_last_substring(last_row != nullptr ? last_row : start, end, tags->sheet_data_end.text) != nullptr)
    return 0;
  return ps->last_row_number;
}

// The whole part in one range: the way back when a streamed parse cannot
// go on (a cut inside a row).
void parse_whole_part(part_buffer part, column_list *list, const sheet_window *window, const sheet_tags *tags,
                      const xlsx_package *package, uint8_t *used) {
  sheet_parser ps;
  init_parser(&ps, part.bytes, part.bytes + part.length, tags, list, window, package, used);
  parse_sheet_range(&ps);
  list->over_limit_row = ps.over_limit_row;
  merge_parser(list, &ps, used, package->shared_string_count);
  // A row beyond the limit ends the read with an error; what comes after it
  // is never looked at.
  if (ps.over_limit_row == 0) list->truncated_row = truncated_row(part.bytes, part.bytes + part.length, tags, &ps);
}

// The start of the last row tag in [from, end) whose end is in view, or
// null. Bytes before from were searched before.
const char *last_row_tag(const char *from, const char *end, const prefixed_tag *row) {
  const char *p = end;
  while (p > from) {
    const char *lt = static_cast<const char *>(memrchr(from, '<', static_cast<size_t>(p - from)));
    if (lt == nullptr) return nullptr;
    const char *after = lt + row->len;
    if (after < end && std::memcmp(lt, row->text, static_cast<size_t>(row->len)) == 0 &&
        in_class(tag_boundary_class, *after))
      return lt;
    p = lt;
  }
  return nullptr;
}

// Whether the element prefix can be read from a streamed part's first
// bytes: the sheetData tag and the byte after its name are in view, or the
// part ends here (and has none). Makes the tags either way.
bool sheet_tags_in_view(const char *start, const char *end, int last, sheet_tags *tags) {
  const char *name = make_sheet_tags(start, end - start, tags);
  return last || (name != nullptr && name + 9 < end);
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

// Empties a sheet's stores and marks for a parse that starts again.
void clear_sheet(column_list *list, memory_pool *pool, uint8_t *used, const xlsx_package *package) {
  if (pool != nullptr) pool_release(pool);
  reset_column_list(list, &no_prefix, pool);
  if (used != nullptr) std::memset(used, 0, static_cast<size_t>(package->shared_string_count));
}

// What a streamed parse carries from one chunk to the next: the bytes from
// the last cut on (a row not yet complete), in arena memory.
struct carry_buffer {
  char *bytes;
  uint64_t length;
  uint64_t capacity;
};

void carry_reserve(carry_buffer *carry, uint64_t n) {
  if (n <= carry->capacity) return;
  uint64_t capacity = carry->capacity > 0 ? carry->capacity : 1 << 16;
  while (capacity < n) capacity *= 2;
  char *bytes = static_cast<char *>(arena_alloc(capacity));
  if (carry->length > 0) std::memcpy(bytes, carry->bytes, carry->length);
  carry->bytes = bytes;
  carry->capacity = capacity;
}

// Parses the part chunk by chunk as the stream delivers it. Each chunk is
// parsed up to its last row tag (the cut); the bytes from the cut on are
// carried to the front of the next chunk. Returns 1 when the sheet was
// parsed (or the part turned out damaged: the source says), 0 when
// a chunk could not be parsed on its own and the part must be read whole.
int parse_streamed(const chunk_source *source, column_list *list, const sheet_window *window, sheet_tags *tags,
                   const xlsx_package *package, uint8_t *used) {
  carry_buffer carry = {nullptr, 0, 0};
  sheet_parser ps;
  int have_tags = 0;
  uint64_t searched = 0;  // carried bytes already searched for a row tag
  for (;;) {
    chunk_slot *slot = source->next(source->data);
    if (slot == nullptr) return 1;
    const int last = slot->last;
    if (slot->failed) {
      source->release(source->data);
      return 1;
    }
    // The chunk behind the carried bytes: in the room before the chunk's
    // data while they fit, else appended to the carry.
    char *data = slot->bytes + source->headroom;
    char *start;
    if (carry.length <= source->headroom) {
      start = data - carry.length;
      if (carry.length > 0) std::memcpy(start, carry.bytes, carry.length);
    } else {
      carry_reserve(&carry, carry.length + slot->length + 1);
      std::memcpy(carry.bytes + carry.length, data, slot->length);
      carry.bytes[carry.length + slot->length] = '\0';
      start = carry.bytes;
    }
    const uint64_t length = carry.length + slot->length;
    char *end = start + length;

    // The element prefix is read from the sheetData tag, so parsing waits
    // until that tag and the byte after its name are in view (or the part
    // has none).
    if (!have_tags) {
      if (sheet_tags_in_view(start, end, last, tags)) {
        list->prefix = tags->prefix;
        init_parser(&ps, start, end, tags, list, window, package, used);
        ps.copy_texts = 1;
        have_tags = 1;
        searched = 0;
      }
    }
    const char *cut = nullptr;
    if (have_tags) {
      const uint64_t overlap = static_cast<uint64_t>(tags->row.len);
      bool inside_row;
      cut = cut_chunk(start, start + (searched > overlap ? searched - overlap : 0), end, last, tags, &inside_row);
      if (inside_row) {
        source->release(source->data);
        return 0;
      }
    }
    if (cut != nullptr) {
      ps.start = start;
      ps.end = cut;
      ps.chunked = !last;
      parse_sheet_range(&ps);
      if (ps.failed) {
        source->release(source->data);
        return 0;
      }
      if (ps.over_limit_row != 0 || last) {
        if (last && ps.over_limit_row == 0) list->truncated_row = truncated_row(start, end, tags, &ps);
        list->over_limit_row = ps.over_limit_row;
        merge_parser(list, &ps, used, package->shared_string_count);
        source->release(source->data);
        return 1;
      }
    }
    // Carry what the parse left: from the cut on, or all of it.
    const char *keep = cut != nullptr ? cut : start;
    const uint64_t kept = static_cast<uint64_t>(end - keep);
    if (start == carry.bytes) {
      std::memmove(carry.bytes, keep, kept);
    } else {
      carry_reserve(&carry, kept + 1);
      std::memcpy(carry.bytes, keep, kept);
    }
    carry.length = kept;
    searched = cut != nullptr ? 0 : kept;
    source->release(source->data);
  }
}

// Reads the part whole and parses it in one range, once the stream has
// shown that its bytes are sound (its size and CRC-32 are checked first).
int32_t parse_whole_part_of(xlsx_package *package, const char *part_name, part_stream *stream,
                            column_list *list, const sheet_window *window, sheet_tags *tags, uint8_t *used) {
  drain_part_stream(stream);
  const int32_t state = stream->state;
  close_part_stream(stream);
  if (state != stream_complete) return state;
  clear_sheet(list, list->pool, used, package);
  part_buffer part = {nullptr, 0};
  if (extract_part(package, part_name, &part) != 1) return stream_damaged;
  make_sheet_tags(part.bytes, part.length, tags);
  list->prefix = tags->prefix;
  parse_whole_part(part, list, window, tags, package, used);
  return stream_complete;
}

// The parallel parse: the part is inflated into windows of whole rows (a
// chunk, with the rows carried over from the chunk before it in front, cut
// at its last row tag), and every window is parsed on whichever thread is
// free, into stores that all the threads share. One thread also inflates:
// it makes the next window whenever a slot is free and parses otherwise.
// Windows that cannot be parsed apart (a window whose first row has no
// number, rows not in increasing order across windows, a row longer than a
// window's carry room, a part whose sheetData starts late) send the sheet
// back to the one-thread streamed parse; a cut inside a row's markup, to a
// parse of the whole part.

// Slots for windows; the carry room in front of each, and so the longest
// row the parallel parse takes.
const int32_t window_slot_count = 6;
const int32_t max_parse_threads = max_threads;
const uint64_t window_carry_room = 1 << 20;

enum window_slot_state { slot_free = 0, slot_filling, slot_ready, slot_parsing };

struct window_slot {
  chunk_slot chunk;    // carry room, the inflated chunk, a NUL
  int32_t state;       // a window_slot_state
  int64_t index;       // the window's number
  const char *start;   // the window: carried rows and the chunk up to its cut
  const char *end;
  int32_t last;        // the part's last window
};

// What a window's parse found, by window number.
struct window_result {
  int64_t min_row;            // row indices of its row tags (-1: none)
  int64_t max_row;
  int32_t first_unnumbered;   // its first row tag has no usable number
  int32_t failed;             // its cut lies inside a row, or the read is ending
  int64_t over_limit_row;     // a row number beyond the limit (-1: beyond INT64_MAX)
  int32_t truncated_row;      // (last window) the row in which the part ends
};

// Why a parallel parse gave up.
enum window_outcome { windows_done = 1, windows_whole_part = 0, windows_one_thread = -1 };

struct window_run;

struct window_worker {
  window_run *run;
  sheet_parser ps;      // counters, rows and marks of every window this thread parsed
  int32_t producer;     // 1: this thread also makes the windows
};

struct window_run {
  part_stream *stream;
  sheet_tags *tags;
  window_slot slots[window_slot_count];
  window_result *results;     // one per window
  int64_t result_capacity;
  pthread_mutex_t lock;       // guards everything below (and slot states)
  pthread_cond_t changed;
  int64_t produced;           // windows made
  int64_t parsed;             // windows parsed
  int32_t producing_done;     // the last window is made, or the stream failed
  int32_t give_up;            // a window_outcome other than done, once one is known
  int32_t stop;               // the read is unwinding
  // The producer's own state.
  char *carry;                // bytes from the last cut on (window_carry_room)
  uint64_t carry_length;
  int32_t have_tags;
};

void give_up(window_run *run, int32_t outcome) {
  if (run->give_up == windows_done || outcome == windows_whole_part) run->give_up = outcome;
}

// Makes the next window in a free slot: 1 made, 0 none (the stream failed,
// ended with nothing left, or the parse must give up: run->give_up says).
// Runs on the producer thread without the lock; touches the stream, the
// slot and the producer's own fields only.
int make_window(window_run *run, window_slot *slot, int32_t *outcome) {
  part_stream *stream = run->stream;
  for (;;) {
    const int32_t state = fill_slot(stream, &slot->chunk);
    stream->state = state;
    if (slot->chunk.failed) return 0;
    char *data = slot->chunk.bytes + stream->headroom;
    char *start = data - run->carry_length;
    if (run->carry_length > 0) std::memcpy(start, run->carry, run->carry_length);
    char *end = data + slot->chunk.length;
    const int last = slot->chunk.last;
    if (!run->have_tags) {
      if (!sheet_tags_in_view(start, end, last, run->tags)) {
        *outcome = windows_one_thread;
        return 0;
      }
      run->have_tags = 1;
    }
    bool inside_row;
    const char *cut = cut_chunk(start, start, end, last, run->tags, &inside_row);
    if (inside_row) {
      *outcome = windows_whole_part;
      return 0;
    }
    const char *keep = cut != nullptr ? cut : start;
    const uint64_t kept = static_cast<uint64_t>(end - keep);
    if (kept > window_carry_room) {
      *outcome = windows_one_thread;
      return 0;
    }
    std::memmove(run->carry, keep, kept);
    run->carry_length = kept;
    if (cut == nullptr) continue;  // no whole row yet: all of it waits for the next chunk
    slot->start = start;
    slot->end = cut;
    slot->last = last;
    return 1;
  }
}

void parse_window(window_worker *worker, window_slot *slot, window_result *result) {
  sheet_parser *ps = &worker->ps;
  ps->start = slot->start;
  ps->end = slot->end;
  ps->chunked = !slot->last;
  ps->previous_row = -1;
  ps->range_min_row = -1;
  ps->range_max_row = -1;
  ps->range_first_unnumbered = 0;
  ps->failed = 0;
  ps->over_limit_row = 0;
  ps->truncated_row = 0;
  ps->last_row_number = 0;
  parse_sheet_range(ps);
  result->min_row = ps->range_min_row;
  result->max_row = ps->range_max_row;
  result->first_unnumbered = ps->range_first_unnumbered;
  result->failed = ps->failed;
  result->over_limit_row = ps->over_limit_row;
  result->truncated_row =
      slot->last && !ps->failed && ps->over_limit_row == 0 ? truncated_row(slot->start, slot->end, ps->tags, ps) : 0;
}

// Waits for a change; on R's thread, looks for an interrupt every few
// milliseconds without the lock held (the check may unwind).
void wait_for_change(window_run *run, const window_worker *worker) {
  timed_wait(&run->changed, &run->lock, 5000000);
  if (worker->ps.on_calling_thread) {
    pthread_mutex_unlock(&run->lock);
    poll_interrupt();
    pthread_mutex_lock(&run->lock);
  }
}

// Every thread's loop: make a window when this is the producer and a slot
// is free, else parse the oldest ready window, else wait; until every
// window made is parsed, or the run gives up.
void run_windows(window_worker *worker) {
  window_run *run = worker->run;
  pthread_mutex_lock(&run->lock);
  for (;;) {
    if (run->stop || run->give_up != windows_done || (!worker->ps.on_calling_thread && cancelled())) break;
    window_slot *free_slot = nullptr;
    window_slot *ready = nullptr;
    for (int32_t i = 0; i < window_slot_count; i++) {
      window_slot *slot = &run->slots[i];
      if (slot->state == slot_free && free_slot == nullptr) free_slot = slot;
      if (slot->state == slot_ready && (ready == nullptr || slot->index < ready->index)) ready = slot;
    }
    if (worker->producer && !run->producing_done && free_slot != nullptr) {
      free_slot->state = slot_filling;
      pthread_mutex_unlock(&run->lock);
      int32_t outcome = windows_done;
      const int made = run->produced < run->result_capacity ? make_window(run, free_slot, &outcome) : 0;
      pthread_mutex_lock(&run->lock);
      if (made) {
        free_slot->index = run->produced++;
        free_slot->state = slot_ready;
        if (free_slot->last) run->producing_done = 1;
      } else {
        free_slot->state = slot_free;
        run->producing_done = 1;
        if (outcome != windows_done) give_up(run, outcome);
        else if (run->stream->state == stream_running) run->stream->state = stream_damaged;
      }
      pthread_cond_broadcast(&run->changed);
      continue;
    }
    if (ready != nullptr) {
      ready->state = slot_parsing;
      window_result *result = &run->results[ready->index];
      pthread_mutex_unlock(&run->lock);
      parse_window(worker, ready, result);
      pthread_mutex_lock(&run->lock);
      ready->state = slot_free;
      run->parsed++;
      if (result->failed) give_up(run, windows_whole_part);
      pthread_cond_broadcast(&run->changed);
      continue;
    }
    if (run->producing_done && run->parsed == run->produced) break;
    wait_for_change(run, worker);
  }
  pthread_cond_broadcast(&run->changed);
  pthread_mutex_unlock(&run->lock);
}

void *window_thread(void *data) {
  run_windows(static_cast<window_worker *>(data));
  return nullptr;
}

// What the unwind guard around R's share of the work must stop and join.
struct window_threads {
  window_run *run;
  pthread_t *handles;
  int32_t count;
};

SEXP run_calling_thread_windows(void *data) {
  run_windows(static_cast<window_worker *>(data));
  return R_NilValue;
}

void join_window_threads(void *data, Rboolean jump) {
  window_threads *threads = static_cast<window_threads *>(data);
  if (jump) {
    pthread_mutex_lock(&threads->run->lock);
    threads->run->stop = 1;
    pthread_cond_broadcast(&threads->run->changed);
    pthread_mutex_unlock(&threads->run->lock);
  }
  for (int32_t i = 0; i < threads->count; i++) pthread_join(threads->handles[i], nullptr);
  threads->count = 0;
}

int32_t parse_in_windows(part_stream *stream, column_list *list, const sheet_window *window, sheet_tags *tags,
                         const xlsx_package *package, uint8_t *used, int workers) {
  window_run *run = static_cast<window_run *>(arena_alloc(sizeof(window_run)));
  std::memset(run, 0, sizeof *run);
  run->stream = stream;
  run->tags = tags;
  stream->headroom = window_carry_room;  // the stream's chunks go to the window slots, behind their carry room
  run->carry = static_cast<char *>(arena_alloc(window_carry_room));
  // A part yields at most its claimed size in chunks (more is damage).
  run->result_capacity = static_cast<int64_t>(stream->expected_size / stream->chunk_size) + 3;
  run->results = static_cast<window_result *>(arena_alloc(sizeof(window_result) * static_cast<uint64_t>(run->result_capacity)));
  std::memset(run->results, 0, sizeof(window_result) * static_cast<uint64_t>(run->result_capacity));
  run->give_up = windows_done;
  for (int32_t i = 0; i < window_slot_count; i++)
    run->slots[i].chunk.bytes = static_cast<char *>(arena_alloc(window_carry_room + stream->chunk_size + 1));
  if (pthread_mutex_init(&run->lock, nullptr) != 0) return windows_one_thread;
  if (pthread_cond_init(&run->changed, nullptr) != 0) {
    pthread_mutex_destroy(&run->lock);
    return windows_one_thread;
  }

  // Every store a cell may reach exists before any thread starts, so the
  // list never grows while they run; its count is set from the cells after.
  grow_column_list(list, max_columns - 1);
  const int32_t worker_total = workers < max_parse_threads ? workers : max_parse_threads;
  window_worker *team = static_cast<window_worker *>(arena_alloc(sizeof(window_worker) * static_cast<uint64_t>(worker_total)));
  for (int32_t w = 0; w < worker_total; w++) {
    uint8_t *own_used = used;
    if (w > 0 && used != nullptr) {
      own_used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(package->shared_string_count)));
      std::memset(own_used, 0, static_cast<size_t>(package->shared_string_count));
    }
    team[w].run = run;
    init_parser(&team[w].ps, nullptr, nullptr, tags, list, window, package, own_used);
    team[w].ps.copy_texts = 1;
    team[w].ps.on_calling_thread = w == 0;
    team[w].producer = w == 1;
  }

  // The token exists before any thread starts, so nothing can fail between
  // their start and the guard that joins them.
  SEXP token = PROTECT(R_MakeUnwindCont());
  pthread_t handles[max_parse_threads];
  window_threads threads = {run, handles, 0};
  for (int32_t w = 1; w < worker_total; w++) {
    if (pthread_create(&handles[threads.count], nullptr, window_thread, &team[w]) != 0) break;
    threads.count++;
  }
  if (threads.count == 0) {
    UNPROTECT(1);
    pthread_cond_destroy(&run->changed);
    pthread_mutex_destroy(&run->lock);
    return windows_one_thread;
  }
  R_UnwindProtect(run_calling_thread_windows, &team[0], join_window_threads, &threads, token);
  UNPROTECT(1);
  pthread_cond_destroy(&run->changed);
  pthread_mutex_destroy(&run->lock);
  if (run->give_up != windows_done) return run->give_up;
  if (stream->state != stream_complete) return windows_done;  // the caller reports the damage
  list->prefix = tags->prefix;

  // Windows in order: a number beyond the limit ends the read at the first
  // one; otherwise rows must rise from window to window, and a window may
  // not start with a row whose number follows from the window before.
  int64_t highest = -1;
  for (int64_t k = 0; k < run->produced; k++) {
    const window_result &result = run->results[k];
    if (result.over_limit_row != 0) {
      list->over_limit_row = result.over_limit_row;
      break;
    }
    if (result.min_row < 0) continue;
    if (k > 0 && (result.first_unnumbered || result.min_row <= highest)) return windows_one_thread;
    highest = result.max_row;
  }
  if (list->over_limit_row == 0 && run->produced > 0) list->truncated_row = run->results[run->produced - 1].truncated_row;
  for (int32_t w = 0; w < worker_total; w++) merge_parser(list, &team[w].ps, used, package->shared_string_count);
  int32_t count = 0;
  for (int32_t c = 0; c < list->count; c++)
    if (list->stores[c].counts.cells > 0) count = c + 1;
  list->count = count;
  return windows_done;
}

// Parses a worksheet part into the sheet's stores, streamed: in windows on
// several threads where the read may use them, else chunk by chunk on this
// thread (inflated on another one when it may); a part that a streamed
// parse cannot cut is read again whole. Returns the stream's state:
// stream_complete, or the damage that stops the read.
int32_t parse_sheet(xlsx_package *package, const char *part_name, part_stream *stream, column_list *list,
                    const sheet_window *window, uint8_t *used, memory_pool *pool, int workers) {
  sheet_tags *tags = static_cast<sheet_tags *>(arena_alloc(sizeof(sheet_tags)));
  reset_column_list(list, &no_prefix, pool);
  const int threaded = stream_wants_thread(stream, workers);
  // Worker threads take their memory from the pool, never the arena.
  if (threaded && pool != nullptr) {
    const int32_t outcome = parse_in_windows(stream, list, window, tags, package, used, workers);
    if (outcome == windows_done) return stream->state;
    // Start again from the part's first byte, on one thread.
    close_part_stream(stream);
    clear_sheet(list, pool, used, package);
    if (open_part_stream(package, part_name, stream) != 1) return stream_damaged;
    if (outcome == windows_whole_part) return parse_whole_part_of(package, part_name, stream, list, window, tags, used);
  }
  if (threaded) start_stream_thread(stream);
  const chunk_source source = part_stream_source(stream);
  if (parse_streamed(&source, list, window, tags, package, used)) {
    if (list->over_limit_row != 0) drain_part_stream(stream);
    return stream->state;
  }
  return parse_whole_part_of(package, part_name, stream, list, window, tags, used);
}

}  // namespace
