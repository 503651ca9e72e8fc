// The scratch arena: one process-wide bump allocator from which every byte of
// a call's working memory comes. Nothing is freed piecemeal; the next entry
// point's arena_trim() releases a whole call's memory in one step.
#ifndef QUON_RUNTIME_ARENA_H
#define QUON_RUNTIME_ARENA_H

#include <cstdint>

#include "runtime/host.h"

namespace {

// A block header is three 8-byte words; the payload follows directly.
struct arena_block {
  arena_block *next;  // next older block, or null
  uint64_t capacity;  // payload bytes
  uint64_t used;      // payload bytes handed out, a multiple of 16
};

// Newest block; null at load.
arena_block *scratch_arena = nullptr;

// Largest total of emptied blocks that a trim keeps for the next call.
const uint64_t arena_retained_bound = 0x10000000;  // 256 MiB

// A point in the arena to go back to: what was handed out after it is
// given back at once (its blocks stay, emptied, for what comes next).
struct arena_mark {
  arena_block *block;  // the newest block at the mark, or null
  uint64_t used;       // its use at the mark
};

void *arena_alloc(uint64_t size);
arena_mark arena_position();
void arena_rewind(arena_mark mark);
void *arena_try_alloc(uint64_t size);
void arena_trim();
void arena_release();

// Bytes of the blocks the arena holds now.
uint64_t arena_kept_bytes();
double usable_memory();

}  // namespace

#endif
