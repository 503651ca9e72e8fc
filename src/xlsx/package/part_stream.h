// A worksheet part read in chunks: its compressed bytes are read piece by
// piece, inflated into a small ring of reused chunk buffers and checked
// against their CRC-32 on the way, so the whole part is never held in
// memory. With a worker thread the inflating runs ahead of the parser.
#ifndef QUON_XLSX_PACKAGE_PART_STREAM_H
#define QUON_XLSX_PACKAGE_PART_STREAM_H

#include <pthread.h>
#include <cstdint>

#include <zip.h>

#include "xlsx/package/inflate.h"
#include "xlsx/package/part_reader.h"

namespace {

// Chunks in the ring: enough for the inflater to stay a chunk or two ahead.
const int32_t stream_slot_count = 4;

// How a stream stands.
enum stream_state {
  stream_running = 0,
  stream_complete = 1,   // every byte produced, size and CRC-32 as the directory claims
  stream_damaged = -1,   // unreadable, a damaged stream, or a size other than the claimed one
  stream_crc_mismatch = -2,
};

// One chunk buffer: room before the data for the bytes the parser carries
// over from the previous chunk, the data, and a terminating NUL.
struct chunk_slot {
  char *bytes;      // headroom + chunk bytes + 1 (arena)
  uint64_t length;  // bytes of data, at bytes + headroom
  int32_t last;     // 1: the stream ended with this chunk
  int32_t failed;   // 1: ... because the part is damaged (the stream's state says how)
};

// Where a streamed parse takes its chunks from, in order: a part stream, or
// (in tests) bytes cut at chosen places. Every chunk has headroom bytes of
// room before its data.
struct chunk_source {
  chunk_slot *(*next)(void *data);  // the next chunk; null when the source stopped early
  void (*release)(void *data);      // hands the oldest chunk back
  void *data;
  uint64_t headroom;
};

struct part_stream {
  zip_file_t *file;          // the entry's compressed bytes; null for a sheet without a part
  inflate_stream *inflater;  // arena; begun on R's thread, ended there
  char *input;               // compressed piece buffer (arena)
  uint64_t input_size;       // its capacity
  uint64_t compressed_left;  // compressed bytes not yet read
  uint64_t expected_size;    // uncompressed size from the central directory
  uint32_t expected_crc;     // CRC-32 from the central directory
  int32_t method;            // 0 stored, 8 deflate
  uint64_t produced;         // bytes produced so far
  uint32_t crc;              // their CRC-32
  int32_t stream_ready;      // 1 while the inflater is begun
  chunk_slot slots[stream_slot_count];
  uint64_t chunk_size;       // data bytes per chunk
  uint64_t headroom;         // carry bytes that fit before a chunk's data
  int32_t filled;            // chunks produced (ring position: filled % count)
  int32_t taken;             // chunks the parser has handed back
  int32_t state;             // a stream_state
  int32_t stop;              // set when the producer must end early
  int32_t threaded;          // 1: a worker thread produces the chunks
  pthread_t thread;
  pthread_mutex_t lock;      // guards filled, taken, state with threaded set
  pthread_cond_t changed;    // signalled whenever one of them changes
  int32_t sync_ready;        // 1 while lock and changed are initialised
  int32_t raw_finished;      // 1 once the entry's last byte was produced
  int32_t encoding;          // a part_encoding, from the part's first two bytes
  char peek[2];              // those bytes, read when the stream opened; handed out first
  int32_t peek_length;       // bytes at peek not yet handed out
  int32_t peek_failed;       // 1: the stream was damaged before its first two bytes
  uint32_t high_surrogate;   // UTF-16: a high surrogate waiting for its low half (0: none)
  int32_t odd_byte;          // UTF-16: the first byte of a unit cut by the chunk's end (-1: none)
};

// How a part's text is encoded: UTF-8 (the scanners' own), or UTF-16 of
// either byte order, transcoded to UTF-8 as the part streams.
enum part_encoding { part_utf8 = 0, part_utf16le = 1, part_utf16be = 2 };

// Chunk data bytes by default, and the carry room in front of each chunk.
const uint64_t default_chunk_size = 1 << 20;
const uint64_t chunk_headroom = 1 << 16;

// What a streamed parse carries from one chunk to the next (an element not
// yet complete), in arena memory.
struct carry_buffer {
  char *bytes;
  uint64_t length;
  uint64_t capacity;
};

// A part held whole in memory (a decrypted part of an OpenDocument
// package, say), handed out as a part stream hands out its chunks: copied a
// chunk at a time into one slot with the same headroom, so that a streamed
// parse reads it as it reads a stream, carries and all.
struct buffer_chunks {
  part_buffer part;     // the part (not owned)
  uint64_t position;    // bytes handed out so far
  uint64_t chunk_size;  // data bytes per chunk
  chunk_slot slot;      // the one slot (arena)
  int32_t outstanding;  // 1 while the parser holds the slot
};

void open_buffer_chunks(part_buffer part, buffer_chunks *chunks);
chunk_source buffer_chunk_source(buffer_chunks *chunks);

const char *join_carry(carry_buffer *carry, chunk_slot *slot, uint64_t headroom, uint64_t most, uint64_t *length);
void keep_carry(carry_buffer *carry, const char *start, const char *keep, const char *end, uint64_t most);

int open_part_stream(xlsx_package *package, const char *name, part_stream *stream);
bool stream_wants_thread(const part_stream *stream, int workers);
void start_stream_thread(part_stream *stream);
int32_t fill_slot(part_stream *stream, chunk_slot *slot);
uint64_t raw_bytes_per_chunk(const part_stream *stream);
chunk_slot *next_chunk(part_stream *stream);
void release_chunk(part_stream *stream);
void drain_part_stream(part_stream *stream);
void close_part_stream(part_stream *stream);
void part_stream_cleanup(void *data, bool jump);
chunk_source part_stream_source(part_stream *stream);

}  // namespace

#endif
