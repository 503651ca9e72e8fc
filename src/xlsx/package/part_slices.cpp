#include "xlsx/package/part_slices.h"

#include <cstring>

#include "runtime/arena.h"
#include "runtime/host.h"
#include "runtime/threads.h"
#include "runtime/timing.h"

namespace {

// Slots for slices, each with the carry room in front of its chunk.
const int32_t slice_slot_count = 6;

enum slice_slot_state { slot_free = 0, slot_filling, slot_ready, slot_parsing };

struct slice_slot {
  chunk_slot chunk;    // carry room, the inflated chunk, a NUL
  int32_t state;       // a slice_slot_state
  int64_t index;       // the slice's number
  const char *start;   // the slice: carried bytes and the chunk up to its cut
  const char *end;
  int32_t last;        // the part's last slice
};

struct slice_run;
struct slice_threads;

struct slice_worker {
  slice_run *run;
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
  const slice_format *format;
  slice_slot slots[slice_slot_count];
  int64_t capacity;           // slices the format has results for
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
  int32_t grew;               // a window's end started a thread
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
};

// Slices a part may have: it yields at most its claimed size in chunks
// (more is damage), and a slice ends in every chunk but those whose bytes
// wait for the next.
int64_t slice_capacity(const part_stream *stream) {
  return static_cast<int64_t>(stream->expected_size / raw_bytes_per_chunk(stream)) + 3;
}

// Arena memory for one record per team member, each on cache lines of its
// own (worker_alignment).
char *team_memory(uint64_t bytes_per_worker, int32_t workers) {
  char *bytes = static_cast<char *>(arena_alloc(bytes_per_worker * static_cast<uint64_t>(workers) + worker_alignment));
  return bytes + (worker_alignment - reinterpret_cast<uintptr_t>(bytes) % worker_alignment) % worker_alignment;
}

void give_up(slice_run *run, int32_t outcome) {
  if (run->give_up == slices_done || outcome == slices_whole_part) run->give_up = outcome;
}

// Makes the next slice in a free slot: 1 made, 0 none (the stream failed,
// ended with nothing left, or the parse must give up: *outcome says).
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
    const char *cut = nullptr;
    *outcome = run->format->cut(run->format->data, start, end, last, &cut);
    if (*outcome != slices_done) return 0;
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
      run->grew = 1;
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
  if (worker->index == 0) {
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
    if (run->stop || run->give_up != slices_done || (worker->index != 0 && cancelled())) break;
    if (worker->index >= run->active) break;
    if (worker->index == 0 && !run->team_settled) adjust_team(run);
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
      const int made = run->produced < run->capacity ? make_slice(run, free_slot, &outcome) : 0;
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
      pthread_mutex_unlock(&run->lock);
      const int32_t outcome =
          run->format->parse(run->format->data, worker->index, ready->index, ready->start, ready->end, ready->last);
      pthread_mutex_lock(&run->lock);
      ready->state = slot_free;
      run->parsed++;
      if (outcome != slices_done) give_up(run, outcome);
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

// Runs the parse in slices of a part on a team of up to worker_total
// threads (at least two; the calling thread is one), for a format that
// has a result for each of slice_capacity(stream) slices and made every
// store its cells may reach. Returns slices_done (the stream's state says
// whether the part was whole), or the outcome that gave up, or
// slices_one_thread where no thread would start.
int32_t run_part_slices(part_stream *stream, const slice_format *format, int32_t worker_total,
                        slice_run_summary *out) {
  out->produced = 0;
  out->threads_at_end = 0;
  out->kept_up = 0;
  slice_run *run = static_cast<slice_run *>(arena_alloc(sizeof(slice_run)));
  std::memset(run, 0, sizeof *run);
  run->stream = stream;
  run->format = format;
  stream->headroom = slice_carry_room;  // the stream's chunks go to the slice slots, behind their carry room
  run->carry = static_cast<char *>(arena_alloc(slice_carry_room));
  if (format->first_length > slice_carry_room) return slices_one_thread;
  if (format->first_length > 0) std::memcpy(run->carry, format->first_bytes, format->first_length);
  run->carry_length = format->first_length;
  run->capacity = slice_capacity(stream);
  run->give_up = slices_done;
  for (int32_t i = 0; i < slice_slot_count; i++)
    run->slots[i].chunk.bytes = static_cast<char *>(arena_alloc(slice_carry_room + stream->chunk_size + 1));
  if (worker_total > max_parse_threads) worker_total = max_parse_threads;
  slice_worker *team = static_cast<slice_worker *>(arena_alloc(sizeof(slice_worker) * static_cast<uint64_t>(worker_total)));
  for (int32_t w = 0; w < worker_total; w++) team[w] = slice_worker{run, w == 1, w};
  if (pthread_mutex_init(&run->lock, nullptr) != 0) return slices_one_thread;
  if (pthread_cond_init(&run->changed, nullptr) != 0) {
    pthread_mutex_destroy(&run->lock);
    return slices_one_thread;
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
  out->produced = run->produced;
  out->threads_at_end = run->active;
  out->kept_up = !run->grew;
  return run->give_up;
}

}  // namespace
