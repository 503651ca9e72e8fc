// Raw DEFLATE streams inflated piece by piece, and the CRC-32 of what they
// give, on whichever back end configure chose: Intel's ISA-L where it is
// installed (its inflater and its carry-less-multiply CRC), zlib elsewhere.
#ifndef QUON_XLSX_PACKAGE_INFLATE_H
#define QUON_XLSX_PACKAGE_INFLATE_H

#include <cstdint>

#if defined(QUON_INFLATE_ISAL)
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

namespace {

// One stream. The record is large under ISA-L (its tables live inside), so
// callers take it from the arena; under zlib it owns heap memory between
// inflate_begin and inflate_end.
struct inflate_stream {
#if defined(QUON_INFLATE_ISAL)
  inflate_state state;     // ISA-L's inflater
#else
  z_stream state;          // zlib's inflater
  int32_t open;            // 1 between a successful inflateInit2 and inflateEnd
#endif
  const uint8_t *source;   // compressed bytes not yet handed to the back end
  uint64_t source_left;    // how many
  int32_t finished;        // 1 once the stream's last block has ended
  int32_t input_open;      // 1: more input may follow (inflate_add_input); running dry is then no damage
  inflate_stream *next_open;  // the next stream begun and not yet ended
};

// Back ends take at most this much input or output per call (their
// counters are 32-bit).
const uint64_t inflate_piece_max = 0x40000000;  // 1 GiB

// Whether a stream fed in pieces has used up its last piece.
inline bool inflate_needs_input(const inflate_stream *stream) {
  return stream->source_left == 0 && stream->state.avail_in == 0;
}

int inflate_begin(inflate_stream *stream, const void *source, uint64_t size);
void inflate_add_input(inflate_stream *stream, const void *source, uint64_t size);
int64_t inflate_some(inflate_stream *stream, void *out, uint64_t capacity);
void inflate_end(inflate_stream *stream);
void end_open_streams();
uint32_t crc32_update(uint32_t crc, const void *bytes, uint64_t length);

}  // namespace

#endif
