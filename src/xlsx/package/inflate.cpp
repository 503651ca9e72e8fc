#include "xlsx/package/inflate.h"

#include <cstring>

namespace {

// Every stream begun and not yet ended. Streams are begun and ended on R's
// thread only (a worker only inflates), so a read that unwinds can end
// them all, and no back end keeps memory past the call.
inflate_stream *open_streams = nullptr;

// Hands the back end its next piece of input once it has used the last.
void feed(inflate_stream *stream) {
  if (stream->state.avail_in != 0 || stream->source_left == 0) return;
  const uint64_t piece = stream->source_left < inflate_piece_max ? stream->source_left : inflate_piece_max;
#if defined(QUON_INFLATE_ISAL)
  stream->state.next_in = const_cast<uint8_t *>(stream->source);
#else
  stream->state.next_in = const_cast<Bytef *>(stream->source);
#endif
  stream->state.avail_in = static_cast<uint32_t>(piece);
  stream->source += piece;
  stream->source_left -= piece;
}

// Starts a raw DEFLATE stream (no zlib or gzip wrapper, as ZIP stores
// entries) over size bytes at source: 1, or 0 when the back end cannot.
int inflate_begin(inflate_stream *stream, const void *source, uint64_t size) {
#if defined(QUON_INFLATE_ISAL)
  isal_inflate_init(&stream->state);
  stream->state.crc_flag = ISAL_DEFLATE;
#else
  std::memset(&stream->state, 0, sizeof stream->state);
  stream->open = 0;
  if (inflateInit2(&stream->state, -MAX_WBITS) != Z_OK) return 0;
  stream->open = 1;
#endif
  stream->state.avail_in = 0;
  stream->source = static_cast<const uint8_t *>(source);
  stream->source_left = size;
  stream->finished = 0;
  stream->input_open = 0;
  stream->next_open = open_streams;
  open_streams = stream;
  feed(stream);
  return 1;
}

// Hands over the next piece of a stream whose input comes in pieces; the
// previous piece must be used up (inflate_needs_input), since the back end
// may still read it until then.
void inflate_add_input(inflate_stream *stream, const void *source, uint64_t size) {
  stream->source = static_cast<const uint8_t *>(source);
  stream->source_left = size;
  feed(stream);
}

// Inflates into out, at most capacity bytes: the number of bytes produced,
// or -1 when the data is damaged or ends before the stream does. A stream
// with input_open set returns early instead when its input runs dry. After the
// stream's last block, finished is set and further calls produce nothing.
int64_t inflate_some(inflate_stream *stream, void *out, uint64_t capacity) {
  uint8_t *next = static_cast<uint8_t *>(out);
  uint64_t left = capacity;
  while (!stream->finished && left > 0) {
    feed(stream);
    const uint32_t room = static_cast<uint32_t>(left < inflate_piece_max ? left : inflate_piece_max);
    const uint32_t had_in = stream->state.avail_in;
    stream->state.next_out = next;
    stream->state.avail_out = room;
#if defined(QUON_INFLATE_ISAL)
    const int result = isal_inflate(&stream->state);
    if (result != ISAL_DECOMP_OK) return -1;
    if (stream->state.block_state == ISAL_BLOCK_FINISH) stream->finished = 1;
#else
    const int result = inflate(&stream->state, Z_NO_FLUSH);
    if (result == Z_STREAM_END) stream->finished = 1;
    else if (result != Z_OK && result != Z_BUF_ERROR) return -1;
#endif
    const uint32_t produced = room - stream->state.avail_out;
    next += produced;
    left -= produced;
    // A call that neither used input nor produced output is stuck: the
    // data ends before the stream does.
    if (!stream->finished && produced == 0 && stream->state.avail_in == had_in) {
      if (stream->input_open && stream->source_left == 0 && stream->state.avail_in == 0) break;
      return -1;
    }
  }
  return static_cast<int64_t>(capacity - left);
}

void inflate_end(inflate_stream *stream) {
  for (inflate_stream **p = &open_streams; *p != nullptr; p = &(*p)->next_open) {
    if (*p == stream) {
      *p = stream->next_open;
      break;
    }
  }
#if !defined(QUON_INFLATE_ISAL)
  if (stream->open) inflateEnd(&stream->state);
  stream->open = 0;
#endif
}

void end_open_streams() {
  while (open_streams != nullptr) inflate_end(open_streams);
}

// The CRC-32 of ZIP (reflected 0xEDB88320, inverted before and after),
// continued over more bytes; 0 starts it.
uint32_t crc32_update(uint32_t crc, const void *bytes, uint64_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
#if defined(QUON_INFLATE_ISAL)
  return crc32_gzip_refl(crc, p, length);
#else
  while (length > 0) {
    const uInt piece = static_cast<uInt>(length < inflate_piece_max ? length : inflate_piece_max);
    crc = static_cast<uint32_t>(crc32(crc, p, piece));
    p += piece;
    length -= piece;
  }
  return crc;
#endif
}

}  // namespace
