#include "runtime/pages.h"

#include <pthread.h>
#include <cstdlib>

#include "runtime/platform.h"

namespace {

// Each block starts with a header that says how it was had: the mapping's
// length (0 for the C library's allocator) and whether it was advised.
const uint64_t block_header = 16;

struct block_head {
  uint64_t mapped;
  uint64_t dense;
};

struct kept_block {
  char *base;
  uint64_t mapped;
  uint64_t dense;
};

// The kept blocks, guarded by the lock: workers take and give back slabs.
const int32_t kept_block_slots = 32;
kept_block kept_blocks[kept_block_slots];
int32_t kept_count = 0;
int32_t keeping = 1;
uint64_t kept_bytes = 0;
pthread_mutex_t kept_lock = PTHREAD_MUTEX_INITIALIZER;

// The smallest kept block of the same kind that holds `mapped` bytes
// without wasting more than a quarter of itself, taken out of the cache;
// null when none does.
char *take_kept_block(uint64_t mapped, uint64_t dense) {
  pthread_mutex_lock(&kept_lock);
  int32_t best = -1;
  for (int32_t i = 0; i < kept_count; i++) {
    const kept_block &k = kept_blocks[i];
    if (k.dense != dense || k.mapped < mapped || k.mapped - mapped > k.mapped / 4) continue;
    if (best < 0 || k.mapped < kept_blocks[best].mapped) best = i;
  }
  char *base = nullptr;
  if (best >= 0) {
    base = kept_blocks[best].base;
    kept_bytes -= kept_blocks[best].mapped;
    kept_blocks[best] = kept_blocks[--kept_count];
  }
  pthread_mutex_unlock(&kept_lock);
  return base;
}

char *map_block(uint64_t total, uint64_t dense) {
  // Whole small pages, not whole huge ones: the system maps the 2 MiB
  // stretches of the block on huge pages and its tail on small ones, so
  // that a block costs no more memory than it holds.
  const uint64_t page = platform_page_size;
  const uint64_t mapped = (total + page - 1) & ~(page - 1);
  char *base = take_kept_block(mapped, dense);
  if (base == nullptr) {
    base = static_cast<char *>(platform_map_pages(mapped, dense != 0));
    if (base == nullptr) return nullptr;
    block_head *head = reinterpret_cast<block_head *>(base);
    head->mapped = mapped;
    head->dense = dense;
  }
  return base;
}

void *block_of(uint64_t size, uint64_t dense) {
  const uint64_t total = size + block_header;
  if (total < size) return nullptr;
  char *base = nullptr;
  if (total >= huge_block_min) base = map_block(total, dense);
  if (base == nullptr) {
    base = static_cast<char *>(std::malloc(total));
    if (base == nullptr) return nullptr;
    block_head *head = reinterpret_cast<block_head *>(base);
    head->mapped = 0;
    head->dense = dense;
  }
  return base + block_header;
}

void *alloc_block(uint64_t size) { return block_of(size, 1); }
void *alloc_sparse_block(uint64_t size) { return block_of(size, 0); }

void free_block(void *block) {
  if (block == nullptr) return;
  char *base = static_cast<char *>(block) - block_header;
  const block_head *head = reinterpret_cast<const block_head *>(base);
  if (head->mapped != 0) {
    const uint64_t mapped = head->mapped;
    bool kept = false;
    pthread_mutex_lock(&kept_lock);
    if (keeping && kept_count < kept_block_slots && kept_bytes + mapped <= block_cache_bound) {
      kept_blocks[kept_count++] = kept_block{base, mapped, head->dense};
      kept_bytes += mapped;
      kept = true;
    }
    pthread_mutex_unlock(&kept_lock);
    if (!kept) platform_unmap_pages(base, mapped);
    return;
  }
  std::free(base);
}

void release_kept_blocks() {
  kept_block gone[kept_block_slots];
  pthread_mutex_lock(&kept_lock);
  keeping = 0;
  const int32_t gone_count = kept_count;
  for (int32_t i = 0; i < kept_count; i++) gone[i] = kept_blocks[i];
  kept_count = 0;
  kept_bytes = 0;
  pthread_mutex_unlock(&kept_lock);
  // Unmapped outside the lock: a worker taking a slab need not wait.
  for (int32_t i = 0; i < gone_count; i++) platform_unmap_pages(gone[i].base, gone[i].mapped);
}

void keep_blocks() {
  pthread_mutex_lock(&kept_lock);
  keeping = 1;
  pthread_mutex_unlock(&kept_lock);
}

uint64_t kept_block_bytes() {
  pthread_mutex_lock(&kept_lock);
  const uint64_t bytes = kept_bytes;
  pthread_mutex_unlock(&kept_lock);
  return bytes;
}

}  // namespace
