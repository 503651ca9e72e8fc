#include "runtime/arena.h"

#include "runtime/platform.h"

#include <cstdio>
#include <cstdlib>

namespace {

const uint64_t arena_header_size = sizeof(arena_block);
const uint64_t arena_min_block = 1048576;  // 1 MiB: small reads need one malloc

char *arena_payload(arena_block *block) {
  return reinterpret_cast<char *>(block) + arena_header_size;
}

// Blocks are not advised for huge pages: a block holds column stores and
// scratch arrays that are often touched here and there (a sparse sheet's
// row blocks), where a 2 MiB page makes all of each stretch resident; and
// advice given to memory that malloc handed out marks that part of the C
// library's heap for huge pages too, whatever is allocated there later.
// Result columns, which are filled densely, are advised in their own
// mappings (runtime/pages.h).

// Allocates or returns null; the arena is left consistent either way.
// Requests whose rounded size or block size cannot be represented are
// refused rather than wrapped to a small number.
void *arena_try_alloc(uint64_t size) {
  if (size > UINT64_MAX - 15 - arena_header_size) return nullptr;
  const uint64_t n = (size + 15) & ~static_cast<uint64_t>(15);

  // First fit, newest first: older blocks with room left are reused.
  for (arena_block *b = scratch_arena; b != nullptr; b = b->next) {
    if (b->capacity - b->used >= n) {
      char *p = arena_payload(b) + b->used;
      b->used += n;
      return p;
    }
  }

  // Doubling the newest block keeps the number of mallocs logarithmic.
  uint64_t capacity = n;
  if (scratch_arena != nullptr) {
    const uint64_t c = scratch_arena->capacity;
    if (c >= n) capacity = c <= (UINT64_MAX - arena_header_size) / 2 ? 2 * c : n;
  }
  if (capacity < arena_min_block) capacity = arena_min_block;

  void *memory = nullptr;
  if (capacity <= SIZE_MAX - arena_header_size)
    memory = std::malloc(static_cast<size_t>(capacity + arena_header_size));
  if (memory == nullptr && n < capacity) {
    capacity = n;
    if (capacity <= SIZE_MAX - arena_header_size)
      memory = std::malloc(static_cast<size_t>(capacity + arena_header_size));
  }
  if (memory == nullptr) return nullptr;

  arena_block *block = static_cast<arena_block *>(memory);
  block->next = scratch_arena;
  block->capacity = capacity;
  block->used = n;
  scratch_arena = block;
  return arena_payload(block);
}

void *arena_alloc(uint64_t size) {
  void *p = arena_try_alloc(size);
  if (p == nullptr) {
    // Report the rounded request, or the raw one when rounding would wrap.
    arena_exhausted(size > UINT64_MAX - 15 ? size : (size + 15) & ~static_cast<uint64_t>(15));
  }
  return p;
}

arena_mark arena_position() {
  return arena_mark{scratch_arena, scratch_arena != nullptr ? scratch_arena->used : 0};
}

// Blocks made after the mark are emptied, and the mark's block is cut back
// to its use then. Older blocks may have served requests after the mark
// too (first fit); their use is left as it is, which at worst keeps a
// little memory taken until the call ends.
void arena_rewind(arena_mark mark) {
  for (arena_block *b = scratch_arena; b != nullptr && b != mark.block; b = b->next) b->used = 0;
  if (mark.block != nullptr) mark.block->used = mark.used;
}

uint64_t arena_kept_bytes() {
  uint64_t total = 0;
  for (const arena_block *b = scratch_arena; b != nullptr; b = b->next) total += b->capacity;
  return total;
}

// Keeps the newest blocks while their running capacity stays within the
// bound, emptied, and frees the first block that crosses it and all older.
void arena_trim() {
  uint64_t total = 0;
  arena_block *keep_last = nullptr;
  arena_block *b = scratch_arena;
  while (b != nullptr) {
    total += b->capacity;
    if (total > arena_retained_bound) break;
    b->used = 0;
    keep_last = b;
    b = b->next;
  }
  if (keep_last != nullptr) {
    keep_last->next = nullptr;
  } else {
    scratch_arena = nullptr;
  }
  while (b != nullptr) {
    arena_block *older = b->next;
    std::free(b);
    b = older;
  }
}

// Frees every block: after a read that unwound, nothing is kept for the
// next one.
void arena_release() {
  while (scratch_arena != nullptr) {
    arena_block *older = scratch_arena->next;
    std::free(scratch_arena);
    scratch_arena = older;
  }
}

// The memory this process may use, in bytes: the computer's, or less where
// the system limits the process (a control group, whose limit, exceeded,
// ends the process without a word, so checks against memory must see it);
// 0 where the system does not say.
double usable_memory() {
  double memory = platform_physical_memory();
  const double limit = platform_memory_limit();
  if (limit > 0 && (memory == 0 || limit < memory)) memory = limit;
  return memory;
}

}  // namespace
