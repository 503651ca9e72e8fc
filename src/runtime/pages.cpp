#include "runtime/pages.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Each block starts with a header that says how it was had: the mapping's
// length, or 0 for the C library's allocator.
const uint64_t block_header = 16;

void *alloc_block(uint64_t size) {
  const uint64_t total = size + block_header;
  if (total < size) return nullptr;
  char *base = nullptr;
  uint64_t mapped = 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (total >= huge_block_min) {
    // Whole small pages, not whole huge ones: the system maps the 2 MiB
    // stretches of the block on huge pages and its tail on small ones, so
    // that a block costs no more memory than it holds.
    const uint64_t page = 4096;
    mapped = (total + page - 1) & ~(page - 1);
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      mapped = 0;
    } else {
      // Advice only: a kernel without huge pages for this mapping serves
      // ordinary ones.
      madvise(p, mapped, MADV_HUGEPAGE);
      base = static_cast<char *>(p);
    }
  }
#endif
  if (base == nullptr) {
    base = static_cast<char *>(std::malloc(total));
    if (base == nullptr) return nullptr;
  }
  *reinterpret_cast<uint64_t *>(base) = mapped;
  return base + block_header;
}

void free_block(void *block) {
  if (block == nullptr) return;
  char *base = static_cast<char *>(block) - block_header;
  const uint64_t mapped = *reinterpret_cast<uint64_t *>(base);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (mapped != 0) {
    munmap(base, mapped);
    return;
  }
#endif
  (void)mapped;
  std::free(base);
}

}  // namespace
