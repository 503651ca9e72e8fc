// Worker-thread policy and the join helper shared by every place that starts
// threads (background inflate, parallel parse, conversion kernels).
#ifndef QUON_RUNTIME_THREADS_H
#define QUON_RUNTIME_THREADS_H

#include <pthread.h>
#include <cstdint>

#include "runtime/host.h"

namespace {

// Handles of started threads, joined in order by join_threads.
struct thread_list {
  pthread_t *handles;       // room for every thread the owner may start
  int32_t count;            // handles in use
  int32_t **done;           // per handle, the flag its thread sets as it ends (null: not waited on)
};

// Flags shared with running threads are plain integers, set and read with
// release and acquire order, so that the records holding them stay plain
// data that can be cleared with memset.
inline void set_flag(int32_t *flag, int32_t value) { __atomic_store_n(flag, value, __ATOMIC_RELEASE); }
inline int32_t read_flag(const int32_t *flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }

// Set when a read is interrupted, or unwinds for any reason, while workers
// run: every worker polls it and stops early, so that joining them is quick.
int32_t cancel_requested = 0;

inline bool cancelled() { return read_flag(&cancel_requested) != 0; }

// The calling thread's periodic look at the host: a user interrupt (which
// may unwind the call) and the progress display.
inline void poll_interrupt() {
  host_check_interrupt();
  host_show_progress();
}

void wait_for_threads(const thread_list *list);
void timed_wait(pthread_cond_t *condition, pthread_mutex_t *lock, long nanoseconds);

// Worksheet parts up to this many bytes are read on one thread by default.
const uint64_t single_thread_work_limit = 0x3FFFFF;

// Most threads a read uses, in its parse and in its conversion. One thread
// inflates a sheet while the others parse it, so the parse cannot take less
// time than the inflating, and parsing costs about 2.4 times as much CPU
// (35% against 15% of a one-thread read): past three or four threads the
// parse waits for the inflater, on a text-heavy sheet a little later. Most
// of the conversion (27%) is R's own work (strings), on R's thread alone;
// its kernels are 5%.
const int max_threads = 8;

// What QUON_THREADS says: unset; a thread count from 1 to max_threads; a
// larger count (max_threads is used); anything else, the empty text
// included (the default is used).
enum thread_setting { thread_unset, thread_count, thread_too_many, thread_invalid };

int read_thread_setting(const char *text, int *count);
int worker_count(uint64_t work_size);

// A parse in slices by default starts with this many threads and takes on
// more (up to worker_count's) only while they pay: while its parsers fall
// behind the inflater and each thread added raised the rate of slices
// parsed. A thread count the CPUs list is no count of CPUs a read can have:
// on a virtual machine whose host is busy, or with other work running,
// threads past those it gets slow the inflating thread down.
const int first_parse_team = 3;

// The threads a parse in slices starts with, of `most`: all of them when
// QUON_THREADS sets the count.
int parse_team_start(int most);

// For the tests and the race check: QUON_PARSE_GROWTH=always starts every
// parse in slices on two threads and adds one at each window's end
// whether or not the parsers fall behind (up to the count, which
// QUON_THREADS may set), so that the paths that start and end threads run.
bool parse_growth_forced();

// The threads of a sheet's conversion: worker_count's, and by default no
// more than its parse in slices ended with (`parse_threads`, 0 where the
// sheet was parsed otherwise): a machine on which more threads did not
// make the parse faster gives the kernels no more either.
int conversion_worker_count(uint64_t work_size, int parse_threads);

// Joins every handle; shaped as a host_guard cleanup so that the same
// function runs on a normal exit and when the call unwinds through the
// guard (then it first asks the threads to stop).
void join_threads(void *list, bool jump);

}  // namespace

#endif
