// Large blocks straight from the system, on huge pages where it has them.
// A fresh page costs a fault the first time it is touched, and on the
// virtual machines R often runs on a fault costs microseconds: a 100 MB
// result touched page by page spends a third of a second in the kernel,
// most of it clearing the pages. Blocks advised for 2 MiB pages (Linux's
// transparent huge pages) take one fault where ordinary pages take 512;
// macOS and Windows map the same blocks without advice
// (runtime/platform.h). Below the size where it pays, the C library's
// allocator serves. Only memory that is then filled from end to end (result columns,
// a deferred column's texts) is advised: the first touch of a huge page
// makes all of its 2 MiB resident, so memory touched here and there (the
// pool's slabs) is mapped the same way but left on ordinary pages, and
// advice is never given to what malloc handed out, which would mark the C
// library's heap around it as well.
//
// A mapped block given back is kept for the next block of about its size
// (a cache of a few), with its pages still resident: a session that reads
// one workbook after another then fills the same memory again instead of
// having the kernel clear fresh pages. Once no read has run for
// block_idle_seconds, the next garbage collection unmaps them all
// (api/entry.cpp), so that reads now and then cost no memory in between.
#ifndef QUON_RUNTIME_PAGES_H
#define QUON_RUNTIME_PAGES_H

#include <cstddef>
#include <cstdint>

namespace {

// Blocks from this size up are mapped (and the dense ones advised).
const uint64_t huge_block_min = uint64_t{4} << 20;

// Most bytes of blocks kept for reuse, and how long after the last read
// they are kept.
const uint64_t block_cache_bound = uint64_t{256} << 20;
const double block_idle_seconds = 2.0;

// size bytes aligned to 16, or null when the system refuses. Freed only
// by free_block. Safe on any thread. A dense block will be filled from end
// to end; a sparse one may be touched here and there.
void *alloc_block(uint64_t size);
void *alloc_sparse_block(uint64_t size);
void free_block(void *block);

// Unmaps every kept block, and has blocks given back from now on
// unmapped at once, until keep_blocks() (a read starts).
void release_kept_blocks();
void keep_blocks();

// Bytes of blocks kept for reuse now (for tests).
uint64_t kept_block_bytes();

}  // namespace

#endif
