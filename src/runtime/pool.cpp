#include "runtime/pool.h"

#include <cstdlib>

#include "runtime/pages.h"

namespace {

// Slabs are large enough that taking one is rare, and come from the
// system's pages as sparse blocks: a slab holds row blocks and span arrays
// that a sparse sheet touches a page here and there, where a 2 MiB page
// would make each whole stretch of them resident (hundreds of megabytes
// for a sheet whose cells take a few). A slab given back is kept a while
// for the next sheet's (runtime/pages.h), its pages already cleared.
const uint64_t pool_slab_size = 8 << 20;

void pool_init(memory_pool *pool) {
  pool->slabs = nullptr;
  pool->refused = 0;
  pool->lock_ready = pthread_mutex_init(&pool->lock, nullptr) == 0;
}

void *pool_alloc(pool_cursor *cursor, uint64_t size) {
  if (size > UINT64_MAX / 2) return nullptr;
  const uint64_t n = (size + 15) & ~static_cast<uint64_t>(15);
  if (n > cursor->left) {
    memory_pool *pool = cursor->pool;
    const uint64_t payload = n > pool_slab_size ? n : pool_slab_size;
    const uint64_t header = (sizeof(pool_slab) + 15) & ~static_cast<uint64_t>(15);
    pool_slab *slab = static_cast<pool_slab *>(alloc_sparse_block(payload + header));
    if (slab == nullptr || !pool->lock_ready) {
      free_block(slab);
      __atomic_store_n(&pool->refused, n, __ATOMIC_RELAXED);
      return nullptr;
    }
    slab->size = payload;
    pthread_mutex_lock(&pool->lock);
    slab->next = pool->slabs;
    pool->slabs = slab;
    pthread_mutex_unlock(&pool->lock);
    cursor->next = reinterpret_cast<char *>(slab) + header;
    cursor->left = payload;
  }
  void *p = cursor->next;
  cursor->next += n;
  cursor->left -= n;
  return p;
}

// Frees every slab; the pool can be used again. Only when no thread uses it.
void pool_release(memory_pool *pool) {
  while (pool->slabs != nullptr) {
    pool_slab *older = pool->slabs->next;
    free_block(pool->slabs);
    pool->slabs = older;
  }
  pool->refused = 0;
}

}  // namespace
