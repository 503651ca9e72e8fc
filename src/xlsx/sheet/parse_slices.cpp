#include "xlsx/sheet/parse_slices.h"

#include <cstring>

#include "xlsx/markup/scan.h"
#include "runtime/arena.h"
#include "runtime/host.h"
#include "runtime/threads.h"
#include "runtime/timing.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/sheet/sheet_part.h"

namespace {

// The parallel parse: the part is inflated into slices of whole rows (a
// chunk, with the rows carried over from the chunk before it in front, cut
// at its last row tag), and every slice is parsed on whichever thread is
// free, into stores that all the threads share. One thread also inflates:
// it makes the next slice whenever a slot is free and parses otherwise.
// Slices that cannot be parsed apart (a slice whose first row has no
// number, rows not in increasing order across slices, a row longer than a
// slice's carry room, a part whose sheetData starts late) send the sheet
// back to the one-thread streamed parse; a cut inside a row's markup, to a
// parse of the whole part.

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

// Slots for slices; the carry room in front of each, and so the longest
// row the parallel parse takes.
const int32_t slice_slot_count = 6;
const int32_t max_parse_threads = max_threads;
const uint64_t slice_carry_room = 1 << 20;

enum slice_slot_state { slot_free = 0, slot_filling, slot_ready, slot_parsing };

struct slice_slot {
  chunk_slot chunk;    // carry room, the inflated chunk, a NUL
  int32_t state;       // a slice_slot_state
  int64_t index;       // the slice's number
  const char *start;   // the slice: carried rows and the chunk up to its cut
  const char *end;
  int32_t last;        // the part's last slice
};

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

struct slice_run;
struct slice_threads;

// Each thread's parser has cache lines of its own: the counters and writer
// fields it updates per cell would otherwise share a line (or the pair of
// lines fetched together) with the next thread's.
const uint64_t worker_alignment = 128;

struct alignas(worker_alignment) slice_worker {
  slice_run *run;
  sheet_parser ps;      // counters, rows and marks of every slice this thread parsed
  int32_t producer;     // 1: this thread also makes the slices
  int32_t index;        // its place in the team (0: R's thread)
};

// How the team's size is chosen: over each window of this many slices
// parsed, R's thread looks at whether the parsers kept up with the
// producer (they waited for slices at least a share of their time) and at
// the rate of slices parsed. Busy (or behind: the producer found every
// slot taken and parsed a slice itself rather than inflate the next), it
// starts one more thread; a thread started after which the rate fell ends
// again, and the team keeps its size from then on. A one-million-row sheet
// parsed on three threads keeps its parsers waiting 4% to 9% of the time
// and is 4% to 10% faster on four, where they wait 25% to 30%.
const int64_t team_window = 16;
const double team_idle_share = 0.15;
const double team_loss = 0.97;

struct slice_run {
  part_stream *stream;
  sheet_tags *tags;
  hidden_marks *marks;        // the read's marks of hidden rows and columns, or null
  slice_slot slots[slice_slot_count];
  slice_result *results;     // one per slice
  int64_t result_capacity;
  pthread_mutex_t lock;       // guards everything below (and slot states)
  pthread_cond_t changed;
  int64_t produced;           // slices made
  int64_t parsed;             // slices parsed
  int32_t producing_done;     // the last slice is made, or the stream failed
  int32_t give_up;            // a slice_outcome other than done, once one is known
  int32_t stop;               // the read is unwinding
  // The team: workers whose index is below `active` parse; one at or above
  // it (the last one started, when it did not pay) ends at its next look.
  slice_threads *threads;
  int32_t active;
  int32_t grown;              // the last window's end started a thread
  int32_t always_grow;        // parse_growth_forced()
  int32_t started_total;      // threads that parsed, R's thread included
  int32_t team_settled;       // the team keeps its size from here on
  int64_t assisted;           // slices the producer parsed, finding no slot free
  double waited;              // seconds the parsers (not the producer) waited in the window
  int64_t window_parsed;      // `parsed` and `assisted` when the window began
  int64_t window_assisted;
  double window_start;
  double window_rate;         // slices parsed per second over the last window
  // The producer's own state.
  char *carry;                // bytes from the last cut on (slice_carry_room)
  uint64_t carry_length;
  int32_t have_tags;
};

void give_up(slice_run *run, int32_t outcome) {
  if (run->give_up == slices_done || outcome == slices_whole_part) run->give_up = outcome;
}

// Makes the next slice in a free slot: 1 made, 0 none (the stream failed,
// ended with nothing left, or the parse must give up: run->give_up says).
// Runs on the producer thread without the lock; touches the stream, the
// slot and the producer's own fields only.
int make_slice(slice_run *run, slice_slot *slot, int32_t *outcome) {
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
      if (!sheet_tags_in_view(start, end, last, run->tags, run->marks)) {
        *outcome = slices_one_thread;
        return 0;
      }
      run->have_tags = 1;
    }
    bool inside_row;
    const char *cut = cut_chunk(start, start, end, last, run->tags, &inside_row);
    if (inside_row) {
      *outcome = slices_whole_part;
      return 0;
    }
    const char *keep = cut != nullptr ? cut : start;
    const uint64_t kept = static_cast<uint64_t>(end - keep);
    if (kept > slice_carry_room) {
      *outcome = slices_one_thread;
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

void parse_slice(slice_worker *worker, slice_slot *slot, slice_result *result) {
  sheet_parser *ps = &worker->ps;
  ps->start = slot->start;
  ps->end = slot->end;
  ps->chunked = !slot->last;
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
  result->failed = ps->failed || (ps->open_construct != nullptr && !slot->last);
  result->sheet_data_closed = ps->sheet_data_closed != nullptr;
  result->over_limit_row = ps->over_limit_row;
  result->truncated_row = ps->truncated_row;
  result->last_row_number = ps->last_row_number;
}

// The team of a parse in slices, and what the guard around it must stop
// and join.
struct slice_threads {
  slice_run *run;
  slice_worker *team;
  int32_t worker_total;  // the most threads the team may have
  pthread_t *handles;
  int32_t count;  // threads running (the cleanup joins them and sets it to 0)
  int32_t started;  // 1 when any thread started
};

void *slice_thread(void *data);

// At the end of each window, on R's thread with the lock held: ends the
// thread started last if it did not pay, else starts one more while the
// parsers fall behind. Only R's thread starts threads, so that the cleanup
// that joins them (on that thread too) sees every one.
void adjust_team(slice_run *run) {
  const int64_t n = run->parsed - run->window_parsed;
  if (n < team_window) return;
  const double now = timing_now();
  const double span = now - run->window_start;
  const double rate = static_cast<double>(n) / (span > 1e-6 ? span : 1e-6);
  if (run->grown && rate < run->window_rate * team_loss) {
    run->active--;
    run->team_settled = 1;
    pthread_cond_broadcast(&run->changed);
    return;
  }
  run->grown = 0;
  slice_threads *threads = run->threads;
  const double idle = run->waited / (span * (run->active > 1 ? run->active - 1 : 1));
  const bool busy = idle < team_idle_share || run->assisted > run->window_assisted;
  if ((busy || run->always_grow) && run->active < threads->worker_total) {
    if (pthread_create(&threads->handles[threads->count], nullptr, slice_thread, &threads->team[run->active]) == 0) {
      threads->count++;
      run->active++;
      run->started_total = run->active;
      run->grown = 1;
    } else {
      run->team_settled = 1;
    }
  } else if (run->active >= threads->worker_total) {
    run->team_settled = 1;
  }
  run->window_rate = rate;
  run->window_parsed = run->parsed;
  run->window_assisted = run->assisted;
  run->waited = 0;
  run->window_start = now;
}

// Waits for a change; on R's thread, looks for an interrupt every few
// milliseconds without the lock held (the check may unwind).
void wait_for_change(slice_run *run, const slice_worker *worker) {
  timed_wait(&run->changed, &run->lock, 5000000);
  if (worker->ps.writer.on_calling_thread) {
    pthread_mutex_unlock(&run->lock);
    poll_interrupt();
    pthread_mutex_lock(&run->lock);
  }
}

// Every thread's loop: make a slice when this is the producer and a slot
// is free, else parse the oldest ready slice, else wait; until every
// slice made is parsed, or the run gives up.
void run_slices(slice_worker *worker) {
  slice_run *run = worker->run;
  pthread_mutex_lock(&run->lock);
  for (;;) {
    if (run->stop || run->give_up != slices_done || (!worker->ps.writer.on_calling_thread && cancelled())) break;
    if (worker->index >= run->active) break;
    if (worker->ps.writer.on_calling_thread && !run->team_settled) adjust_team(run);
    slice_slot *free_slot = nullptr;
    slice_slot *ready = nullptr;
    for (int32_t i = 0; i < slice_slot_count; i++) {
      slice_slot *slot = &run->slots[i];
      if (slot->state == slot_free && free_slot == nullptr) free_slot = slot;
      if (slot->state == slot_ready && (ready == nullptr || slot->index < ready->index)) ready = slot;
    }
    if (worker->producer && !run->producing_done && free_slot != nullptr) {
      free_slot->state = slot_filling;
      pthread_mutex_unlock(&run->lock);
      int32_t outcome = slices_done;
      const int made = run->produced < run->result_capacity ? make_slice(run, free_slot, &outcome) : 0;
      pthread_mutex_lock(&run->lock);
      if (made) {
        free_slot->index = run->produced++;
        free_slot->state = slot_ready;
        if (free_slot->last) run->producing_done = 1;
      } else {
        free_slot->state = slot_free;
        run->producing_done = 1;
        if (outcome != slices_done) give_up(run, outcome);
        else if (run->stream->state == stream_running) run->stream->state = stream_damaged;
      }
      pthread_cond_broadcast(&run->changed);
      continue;
    }
    if (ready != nullptr) {
      if (worker->producer && !run->producing_done) run->assisted++;
      ready->state = slot_parsing;
      slice_result *result = &run->results[ready->index];
      pthread_mutex_unlock(&run->lock);
      parse_slice(worker, ready, result);
      pthread_mutex_lock(&run->lock);
      ready->state = slot_free;
      run->parsed++;
      if (result->failed) give_up(run, slices_whole_part);
      pthread_cond_broadcast(&run->changed);
      continue;
    }
    if (run->producing_done && run->parsed == run->produced) break;
    const double before = worker->producer ? 0 : timing_now();
    wait_for_change(run, worker);
    if (!worker->producer) run->waited += timing_now() - before;
  }
  pthread_cond_broadcast(&run->changed);
  pthread_mutex_unlock(&run->lock);
}

void *slice_thread(void *data) {
  run_slices(static_cast<slice_worker *>(data));
  return nullptr;
}

// Starts the other workers, then takes the calling thread's share. The
// threads start inside the guard, so that whatever unwinds the call after
// the first of them starts passes through the cleanup that joins them.
// Where none starts, the calling thread does not parse in slices alone.
void run_slice_team(void *data) {
  slice_threads *threads = static_cast<slice_threads *>(data);
  threads->run->window_start = timing_now();
  for (int32_t w = 1; w < threads->run->active; w++) {
    if (pthread_create(&threads->handles[threads->count], nullptr, slice_thread, &threads->team[w]) != 0) break;
    threads->count++;
  }
  // A thread the system would not start leaves the team smaller.
  if (threads->count + 1 < threads->run->active) {
    pthread_mutex_lock(&threads->run->lock);
    threads->run->active = threads->count + 1;
    pthread_mutex_unlock(&threads->run->lock);
  }
  threads->run->started_total = threads->count + 1;
  threads->started = threads->count > 0;
  if (threads->started) run_slices(&threads->team[0]);
}

void join_slice_threads(void *data, bool jump) {
  slice_threads *threads = static_cast<slice_threads *>(data);
  if (jump) {
    pthread_mutex_lock(&threads->run->lock);
    threads->run->stop = 1;
    pthread_cond_broadcast(&threads->run->changed);
    pthread_mutex_unlock(&threads->run->lock);
  }
  for (int32_t i = 0; i < threads->count; i++) pthread_join(threads->handles[i], nullptr);
  threads->count = 0;
}

int32_t parse_in_slices(part_stream *stream, column_list *list, const sheet_window *window, sheet_tags *tags,
                         const xlsx_package *package, uint8_t *used, int workers) {
  slice_run *run = static_cast<slice_run *>(arena_alloc(sizeof(slice_run)));
  std::memset(run, 0, sizeof *run);
  run->stream = stream;
  run->tags = tags;
  run->marks = window->hidden;
  stream->headroom = slice_carry_room;  // the stream's chunks go to the slice slots, behind their carry room
  run->carry = static_cast<char *>(arena_alloc(slice_carry_room));
  // A part yields at most its claimed size in chunks (more is damage).
  run->result_capacity = static_cast<int64_t>(stream->expected_size / raw_bytes_per_chunk(stream)) + 3;
  run->results = static_cast<slice_result *>(arena_alloc(sizeof(slice_result) * static_cast<uint64_t>(run->result_capacity)));
  std::memset(run->results, 0, sizeof(slice_result) * static_cast<uint64_t>(run->result_capacity));
  run->give_up = slices_done;
  for (int32_t i = 0; i < slice_slot_count; i++)
    run->slots[i].chunk.bytes = static_cast<char *>(arena_alloc(slice_carry_room + stream->chunk_size + 1));
  if (pthread_mutex_init(&run->lock, nullptr) != 0) return slices_one_thread;
  if (pthread_cond_init(&run->changed, nullptr) != 0) {
    pthread_mutex_destroy(&run->lock);
    return slices_one_thread;
  }

  // Every store a cell may reach exists before any thread starts, so the
  // list never grows while they run; its count is set from the cells after.
  grow_column_list(list, max_columns - 1);
  const int32_t worker_total = workers < max_parse_threads ? workers : max_parse_threads;
  char *team_bytes =
      static_cast<char *>(arena_alloc(sizeof(slice_worker) * static_cast<uint64_t>(worker_total) + worker_alignment));
  team_bytes += (worker_alignment - reinterpret_cast<uintptr_t>(team_bytes) % worker_alignment) % worker_alignment;
  slice_worker *team = reinterpret_cast<slice_worker *>(team_bytes);
  for (int32_t w = 0; w < worker_total; w++) {
    uint8_t *own_used = used;
    if (w > 0 && used != nullptr) {
      own_used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(package->model->shared_string_count)));
      std::memset(own_used, 0, static_cast<size_t>(package->model->shared_string_count));
    }
    team[w].run = run;
    init_parser(&team[w].ps, nullptr, nullptr, tags, list, window, package, own_used);
    team[w].ps.writer.copy_texts = 1;
    team[w].ps.writer.on_calling_thread = w == 0;
    team[w].producer = w == 1;
    team[w].index = w;
  }

  pthread_t handles[max_parse_threads];
  slice_threads threads = {run, team, worker_total, handles, 0, 0};
  run->threads = &threads;
  run->active = parse_team_start(worker_total);
  run->always_grow = parse_growth_forced();
  run->team_settled = run->active >= worker_total;
  host_guard(run_slice_team, &threads, join_slice_threads, &threads);
  pthread_cond_destroy(&run->changed);
  pthread_mutex_destroy(&run->lock);
  if (!threads.started) return slices_one_thread;
  if (timing_setting > 0)
    host_report("quon timing: parse on %d of at most %d threads, %d at the end\n", run->started_total, worker_total,
                run->active);
  if (run->give_up != slices_done) return run->give_up;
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
  for (int64_t k = 0; k < run->produced; k++) {
    const slice_result &result = run->results[k];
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
  if (list->over_limit_row == 0 && run->produced > 0) {
    const int32_t inside = run->results[run->produced - 1].truncated_row;
    list->truncated_row = inside != 0 ? inside : closed ? 0 : last_row_number;
  }
  for (int32_t w = 0; w < worker_total; w++) merge_parser(list, &team[w].ps, used, package->model->shared_string_count);
  int32_t count = 0;
  for (int32_t c = 0; c < list->count; c++)
    if (list->stores[c].counts.cells > 0) count = c + 1;
  list->count = count;
  list->parse_threads = run->active;
  return slices_done;
}

}  // namespace
