// How far a read has got, for the host's progress display: the step, the
// sheet (its name, its place among the sheets asked for) and how many of
// the step's bytes have been read. The cores keep it up to date as they
// go; the host draws it (host_show_progress) when it is polled, on R's
// thread. The byte counts advance on whichever thread reads the bytes (an
// inflating worker among them), so they are read and written atomically.
#ifndef QUON_RUNTIME_PROGRESS_H
#define QUON_RUNTIME_PROGRESS_H

#include <cstddef>
#include <cstdint>

namespace {

enum progress_step {
  step_idle,        // no read, or nothing shown yet
  step_opening,     // the package's directory and the workbook's parts
  step_decrypting,  // a password-protected workbook
  step_strings,     // the shared strings
  step_sheet,       // a sheet's cells
  step_converting   // a sheet's columns made from them
};

struct read_progress {
  int32_t step;          // a progress_step
  int32_t sheet;         // 1-based place among the sheets read; 0 before the first
  int32_t sheet_count;   // sheets the call reads
  const char *name;      // the sheet's name as the host shows it (lives as long as the sheet's read)
  uint64_t total;        // bytes the step reads (0: not known)
  uint64_t done;         // of them read so far
};

read_progress reading_progress = {step_idle, 0, 0, nullptr, 0, 0};

// The step's bytes: the count expected, then what has been read of them.
inline void progress_expect(uint64_t total) {
  __atomic_store_n(&reading_progress.done, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&reading_progress.total, total, __ATOMIC_RELAXED);
}
inline void progress_advance(uint64_t bytes) { __atomic_fetch_add(&reading_progress.done, bytes, __ATOMIC_RELAXED); }
inline void progress_reached(uint64_t done) { __atomic_store_n(&reading_progress.done, done, __ATOMIC_RELAXED); }

// Calling thread only.
inline void progress_step(int32_t step) {
  reading_progress.step = step;
  progress_expect(0);
}
void progress_sheet(int32_t sheet, int32_t sheet_count, const char *name);
void progress_reset();

// Consoles narrower than this get lines this wide (and wrap them).
const int progress_min_width = 30;

// The display line for the record's state after `seconds`, with spinner
// frame `frame`, in at most `width` columns (progress_min_width at least): the step, the sheet's name
// and its place, a bar and a percentage where the bytes are known, and the
// time. The name's control characters show as '?', so that a name cannot
// move the cursor or send the terminal a command; `utf8` says the name is
// UTF-8 (else each byte is one column, and the bytes 0x80 to 0x9F, Latin-1's
// control characters, show as '?'). Writes a terminated line into out (cap
// bytes, at least 64) and returns its width in columns.
int progress_line(const read_progress *p, double seconds, int frame, int width, bool utf8, char *out, size_t cap);

}  // namespace

#endif
