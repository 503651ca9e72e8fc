// Large blocks straight from the system, on huge pages where it has them.
// A fresh page costs a fault the first time it is touched, and on the
// virtual machines R often runs on a fault costs microseconds: a 100 MB
// result touched page by page spends a third of a second in the kernel.
// Blocks advised for 2 MiB pages (Linux's transparent huge pages) take one
// fault where ordinary pages take 512. Elsewhere, or below the size where
// it pays, the C library's allocator serves. Only for memory that is then
// filled from end to end (result columns, a deferred column's texts): the
// first touch of a huge page makes all of its 2 MiB resident, so memory
// touched here and there (the arena's blocks, the pool's slabs) stays on
// ordinary pages, and advice is never given to what malloc handed out,
// which would mark the C library's heap around it as well.
#ifndef QUON_RUNTIME_PAGES_H
#define QUON_RUNTIME_PAGES_H

#include <cstddef>
#include <cstdint>

namespace {

// Blocks from this size up are mapped and advised.
const uint64_t huge_block_min = uint64_t{4} << 20;

// size bytes aligned to 16, or null when the system refuses. Freed only
// by free_block. Safe on any thread.
void *alloc_block(uint64_t size);
void free_block(void *block);

}  // namespace

#endif
