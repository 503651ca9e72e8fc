// A streamed part parsed in slices on several threads, whatever its
// format: the part is inflated into slices of whole rows (a chunk, with the
// bytes carried over from the chunk before it in front, cut where the
// format says a row starts), and every slice is parsed on whichever thread
// is free. One thread also inflates: it makes the next slice whenever a
// slot is free and parses otherwise. The format says where a chunk is cut
// and parses a slice; it checks after the run that the slices join as one
// parse of the part would have read them.
#ifndef QUON_XLSX_PACKAGE_PART_SLICES_H
#define QUON_XLSX_PACKAGE_PART_SLICES_H

#include <cstdint>

#include "quon.h"
#include "runtime/threads.h"
#include "xlsx/package/part_stream.h"

namespace {

// How a parallel parse ended: done, or why it gave up (the part is then
// parsed again on one thread, or whole).
enum slice_outcome { slices_done = 1, slices_whole_part = -1, slices_one_thread = -2 };

const int32_t max_parse_threads = max_threads;

// The carry room in front of each slice, and so the longest row the
// parallel parse takes.
const uint64_t slice_carry_room = 1 << 20;

// Each thread's parser has cache lines of its own: the counters and writer
// fields it updates per cell would otherwise share a line (or the pair of
// lines fetched together) with the next thread's.
const uint64_t worker_alignment = 128;

// What a format gives the parse in slices. Both functions run without the
// run's lock held; `cut` on the thread that inflates, one slice at a time
// in order; `parse` on any thread of the team, for one slice at a time per
// team member.
struct slice_format {
  // Where the slice that begins at `start` (a row's start, or the part's
  // first byte) ends within [start, end): *cut, or null where no whole row
  // is in view yet (the bytes wait for the next chunk); `last` says the
  // part ends at `end`. Returns slices_done, or the outcome of a part the
  // slices cannot take.
  int32_t (*cut)(void *data, const char *start, const char *end, int last, const char **cut);
  // Parses slice `index`, [start, end), with the parser of team member
  // `worker` (0: the calling thread, which may poll for an interrupt).
  // Returns slices_done, or the outcome that makes the run give up.
  int32_t (*parse)(void *data, int32_t worker, int64_t index, const char *start, const char *end, int last);
  void *data;
  // Bytes that come before the stream's next chunk (what a reader of the
  // stream before the parse left unread), at most slice_carry_room; or none.
  const char *first_bytes;
  uint64_t first_length;
};

// What a run did: the slices made (their results are the format's, by
// number), and the threads of its team.
struct slice_run_summary {
  int64_t produced;       // slices made, numbered from 0
  int32_t threads_at_end; // team members parsing when it ended
  int32_t kept_up;        // 1: the team never took on a thread: its parsers kept up with the producer
};

int64_t slice_capacity(const part_stream *stream);
char *team_memory(uint64_t bytes_per_worker, int32_t workers);
int32_t run_part_slices(part_stream *stream, const slice_format *format, int32_t worker_total,
                        slice_run_summary *out);

}  // namespace

#endif
