// Worker-thread policy and the join helper shared by every place that starts
// threads (background inflate, parallel parse, conversion kernels).
#ifndef QUON_RUNTIME_THREADS_H
#define QUON_RUNTIME_THREADS_H

#include <pthread.h>
#include <cstdint>

#include <R_ext/Boolean.h>

namespace {

// Handles of started threads, joined in order by join_threads.
struct thread_list {
  pthread_t *handles;  // room for every thread the owner may start
  int32_t count;       // handles in use
};

// Worksheet parts up to this many bytes are read on one thread by default.
const uint64_t single_thread_work_limit = 0x3FFFFF;

int worker_count(uint64_t work_size);

// Joins every handle; shaped as an unwind cleanup so that the same function
// runs on a normal exit and when an R error unwinds through the guard.
void join_threads(void *list, Rboolean jump);

}  // namespace

#endif
