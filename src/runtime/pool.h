// Memory that several threads take from at once: the row blocks and copied
// texts of a sheet being parsed on more than one thread. Each thread bumps
// through a slab of its own and takes a fresh slab under the pool's lock;
// the whole pool is given back in one step when the sheet is done, or when
// the read unwinds. Unlike the arena, a worker may allocate here (never R's
// allocator); a request the system refuses gives null.
#ifndef QUON_RUNTIME_POOL_H
#define QUON_RUNTIME_POOL_H

#include <pthread.h>
#include <cstdint>

namespace {

struct pool_slab {
  pool_slab *next;  // older slab, or null
  uint64_t size;    // payload bytes after this header
};

struct memory_pool {
  pthread_mutex_t lock;  // guards slabs
  int32_t lock_ready;    // 1 once lock is initialised
  pool_slab *slabs;      // every slab handed out, newest first
  uint64_t refused;      // size of a request the system refused (0: none)
};

// One thread's position in its current slab.
struct pool_cursor {
  memory_pool *pool;
  char *next;
  uint64_t left;
};

void pool_init(memory_pool *pool);
void *pool_alloc(pool_cursor *cursor, uint64_t size);
void pool_release(memory_pool *pool);

}  // namespace

#endif
