// A chunk source over bytes in memory, cut at chosen sizes, for tests of
// the streamed parse: the same part parsed in chunks must read as it does
// whole, wherever the cuts fall.
#ifndef QUON_TESTS_CHUNKS_H
#define QUON_TESTS_CHUNKS_H

#include <cstring>
#include <string>
#include <vector>

#include "xlsx/package/part_stream.h"

namespace {

struct memory_chunks {
  std::string bytes;             // the part
  std::vector<uint64_t> sizes;   // chunk sizes, used in turn (repeating)
  uint64_t headroom;             // carry room before each chunk's data
  uint64_t position;             // bytes handed out so far
  size_t turn;                   // next entry of sizes
  std::vector<char> buffer;      // the one slot
  chunk_slot slot;
  int32_t outstanding;           // 1 while the parser holds the slot
};

chunk_slot *next_memory_chunk(void *data) {
  memory_chunks *m = static_cast<memory_chunks *>(data);
  if (m->outstanding) return nullptr;  // a parser that takes two chunks at once is wrong
  uint64_t size = m->sizes[m->turn++ % m->sizes.size()];
  if (size > m->bytes.size() - m->position) size = m->bytes.size() - m->position;
  m->buffer.assign(m->headroom + size + 1, '\0');
  std::memcpy(m->buffer.data() + m->headroom, m->bytes.data() + m->position, size);
  m->position += size;
  m->slot.bytes = m->buffer.data();
  m->slot.length = size;
  m->slot.last = m->position == m->bytes.size();
  m->slot.failed = 0;
  m->outstanding = 1;
  return &m->slot;
}

void release_memory_chunk(void *data) { static_cast<memory_chunks *>(data)->outstanding = 0; }

chunk_source memory_source(memory_chunks *m) {
  return chunk_source{next_memory_chunk, release_memory_chunk, m, m->headroom};
}

}  // namespace

#endif
