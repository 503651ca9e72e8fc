#include "xlsx/package/part_stream.h"

#include <cstdlib>
#include <cstring>

#include "columns/cell_text.h"
#include "xlsx/markup/scan.h"
#include "runtime/arena.h"
#include "runtime/progress.h"
#include "runtime/threads.h"

namespace {

// Compressed bytes are read in pieces of this size.
const uint64_t stream_input_size = 1 << 18;

// Entries compressed beyond this many bytes are inflated on a worker thread
// when the read may use one: smaller ones inflate faster than a thread starts.
const uint64_t threaded_stream_min = 0x3FFFF;

// QUON_CHUNK_BYTES sets the chunk size (at least 16 bytes), so that tests
// can cut small parts into many chunks, and inflate them on a worker thread
// whatever their size; 0 when it is not set.
uint64_t chunk_size_setting() {
  const char *setting = std::getenv("QUON_CHUNK_BYTES");
  if (setting == nullptr || setting[0] == '\0') return 0;
  const long long n = std::strtoll(setting, nullptr, 10);
  if (n < 16) return 16;
  return static_cast<uint64_t>(n) < default_chunk_size * 64 ? static_cast<uint64_t>(n) : default_chunk_size * 64;
}

// Reads the next compressed bytes of the entry: the count, or -1.
int64_t read_compressed(part_stream *s, char *into, uint64_t capacity) {
  const uint64_t want = capacity < s->compressed_left ? capacity : s->compressed_left;
  if (want == 0) return 0;
  // An entry whose stored bytes run past the end of the file is damaged,
  // even where its stream would end within what is there.
  const zip_int64_t got = zip_fread(s->file, into, want);
  if (got <= 0 || static_cast<uint64_t>(got) != want) return -1;
  s->compressed_left -= static_cast<uint64_t>(got);
  progress_advance(static_cast<uint64_t>(got));
  return got;
}

// Reads or inflates up to capacity bytes of the entry into out, adding
// them to the size and CRC-32 checked against the directory's claims;
// sets raw_finished at the entry's end, and *ok to 0 when it is damaged.
uint64_t produce_raw(part_stream *s, char *out, uint64_t capacity, int *ok) {
  uint64_t length = 0;
  if (s->file == nullptr) {
    s->raw_finished = 1;
  } else if (s->method == 0) {
    while (length < capacity && s->compressed_left > 0) {
      const int64_t got = read_compressed(s, out + length, capacity - length);
      if (got <= 0) {
        *ok = 0;
        break;
      }
      length += static_cast<uint64_t>(got);
    }
    s->raw_finished = s->compressed_left == 0;
  } else {
    inflate_stream *stream = s->inflater;
    while (length < capacity && !stream->finished) {
      if (inflate_needs_input(stream) && s->compressed_left > 0) {
        const int64_t got = read_compressed(s, s->input, s->input_size);
        if (got <= 0) {
          *ok = 0;
          break;
        }
        stream->input_open = s->compressed_left > 0;
        inflate_add_input(stream, s->input, static_cast<uint64_t>(got));
      } else if (inflate_needs_input(stream)) {
        stream->input_open = 0;
      }
      const int64_t made = inflate_some(stream, out + length, capacity - length);
      if (made < 0) {
        *ok = 0;
        break;
      }
      length += static_cast<uint64_t>(made);
    }
    s->raw_finished = stream->finished;
  }
  s->crc = crc32_update(s->crc, out, length);
  s->produced += length;
  return length;
}

// UTF-16 bytes as UTF-8 at out, in order: a unit cut by the end of the
// bytes waits in odd_byte, a high surrogate in high_surrogate. Each unit
// becomes at most 3 bytes, counting the U+FFFD of a surrogate without its
// other half, so out may lie as far before the bytes as half their number.
uint64_t utf16_to_utf8(part_stream *s, const char *bytes, uint64_t n, char *out) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(bytes);
  const bool little = s->encoding == part_utf16le;
  uint64_t o = 0;
  uint64_t i = 0;
  if (s->odd_byte >= 0 && n > 0) {
    const uint32_t first = static_cast<uint32_t>(s->odd_byte);
    const uint32_t unit = little ? first | (static_cast<uint32_t>(u[0]) << 8) : (first << 8) | u[0];
    s->odd_byte = -1;
    o += static_cast<uint64_t>(put_utf16_unit(unit, &s->high_surrogate, out + o));
    i = 1;
  }
  for (; i + 1 < n; i += 2) {
    const uint32_t unit = little ? u[i] | (static_cast<uint32_t>(u[i + 1]) << 8)
                                 : (static_cast<uint32_t>(u[i]) << 8) | u[i + 1];
    o += static_cast<uint64_t>(put_utf16_unit(unit, &s->high_surrogate, out + o));
  }
  if (i < n) s->odd_byte = u[i];
  return o;
}

// At the part's end, a unit cut short or a surrogate left alone is U+FFFD.
uint64_t end_utf16_part(part_stream *s, char *out) {
  uint64_t o = static_cast<uint64_t>(end_utf16(&s->high_surrogate, out));
  if (s->odd_byte >= 0) {
    s->odd_byte = -1;
    o += static_cast<uint64_t>(encode_utf8(0xFFFD, out + o));
  }
  return o;
}

// Room a UTF-16 chunk keeps beyond 1.5 times its raw bytes.
const uint64_t utf16_margin = 16;

// Bytes of a UTF-16 part, inflated into the tail of the chunk and
// transcoded forward to its start: after k of n raw bytes the output is at
// most 1.5 k bytes plus the few that a unit carried from the previous
// chunk (and the end) adds, so it never overtakes the bytes not yet read
// while 1.5 n plus that margin fits in the chunk. Without a byte-order
// mark, the part's first two bytes are its first character.
uint64_t fill_utf16(part_stream *s, char *out, int *ok) {
  uint64_t length = 0;
  if (s->peek_length == 2) {
    const unsigned char a = static_cast<unsigned char>(s->peek[0]);
    const bool mark = (a == 0xFF || a == 0xFE);
    if (!mark) length = utf16_to_utf8(s, s->peek, 2, out);
  }
  s->peek_length = 0;
  if (*ok && !s->raw_finished) {
    const uint64_t n = ((s->chunk_size - utf16_margin - length) * 2 / 3) & ~uint64_t{1};
    char *raw = out + s->chunk_size - n;
    const uint64_t got = produce_raw(s, raw, n, ok);
    length += utf16_to_utf8(s, raw, got, out + length);
  }
  if (s->raw_finished || !*ok) length += end_utf16_part(s, out + length);
  return length;
}

// The fewest bytes of the entry that a chunk other than the last takes, so
// that a reader can tell how many chunks the part makes at most.
uint64_t raw_bytes_per_chunk(const part_stream *s) {
  if (s->encoding == part_utf8) return s->chunk_size;
  return ((s->chunk_size - utf16_margin - 3) * 2 / 3) & ~uint64_t{1};
}

// Produces the next chunk into a slot and checks what has come so far
// against the directory's claims. Touches nothing but the stream's own
// fields and the slot, so it runs on the producer thread or on R's.
// Returns the stream's state once the slot is the last, else running.
int32_t fill_slot(part_stream *s, chunk_slot *slot) {
  char *out = slot->bytes + s->headroom;
  uint64_t length = 0;
  int ok = !s->peek_failed;
  if (s->encoding != part_utf8) {
    length = fill_utf16(s, out, &ok);
  } else {
    if (s->peek_length > 0) {
      std::memcpy(out, s->peek, static_cast<size_t>(s->peek_length));
      length = static_cast<uint64_t>(s->peek_length);
      s->peek_length = 0;
    }
    if (ok && !s->raw_finished) length += produce_raw(s, out + length, s->chunk_size - length, &ok);
  }
  const int finished = s->raw_finished;
  out[length] = '\0';
  slot->length = length;
  slot->last = 0;
  slot->failed = 0;
  if (s->produced > s->expected_size) ok = 0;
  int32_t state = stream_running;
  if (!ok || (finished && s->produced != s->expected_size)) state = stream_damaged;
  else if (finished && s->crc != s->expected_crc) state = stream_crc_mismatch;
  else if (finished) state = stream_complete;
  slot->last = state != stream_running;
  slot->failed = state < 0;
  return state;
}

bool producer_stopping(const part_stream *s) { return read_flag(&s->stop) != 0 || cancelled(); }

// The producer: fills free slots in ring order until the last chunk, or
// until the read asks it to stop.
void *stream_thread(void *data) {
  part_stream *s = static_cast<part_stream *>(data);
  for (;;) {
    pthread_mutex_lock(&s->lock);
    while (s->filled - s->taken >= stream_slot_count && !producer_stopping(s)) {
      timed_wait(&s->changed, &s->lock, 10000000);  // the stop flag is looked at every 10 ms
    }
    if (producer_stopping(s)) {
      if (s->state == stream_running) s->state = stream_damaged;
      pthread_cond_broadcast(&s->changed);
      pthread_mutex_unlock(&s->lock);
      return nullptr;
    }
    chunk_slot *slot = &s->slots[s->filled % stream_slot_count];
    pthread_mutex_unlock(&s->lock);

    const int32_t state = fill_slot(s, slot);

    pthread_mutex_lock(&s->lock);
    s->filled++;
    s->state = state;
    pthread_cond_broadcast(&s->changed);
    pthread_mutex_unlock(&s->lock);
    if (slot->last) return nullptr;
  }
}

// The least chunk a UTF-16 part streams in.
const uint64_t utf16_chunk_min = 256;

// The part's first two bytes, read here on the calling thread before any
// chunk is made, tell whether it is XML in UTF-16 (a byte-order mark, or
// "<" beside a zero byte), which then streams transcoded. A UTF-16 chunk
// needs room for its transcoding margin, so its chunks are never tiny.
void peek_encoding(part_stream *s) {
  s->odd_byte = -1;
  int ok = 1;
  s->peek_length = static_cast<int32_t>(produce_raw(s, s->peek, 2, &ok));
  s->peek_failed = !ok;
  if (!ok || !is_utf16_xml(s->peek, s->peek_length)) return;
  const unsigned char a = static_cast<unsigned char>(s->peek[0]);
  s->encoding = a == 0xFF || a == '<' ? part_utf16le : part_utf16be;
  if (s->chunk_size < utf16_chunk_min) s->chunk_size = utf16_chunk_min;
}

// Opens the stream of a worksheet part: 1, 0 when the package has no such
// part, -1 when it has one that cannot be read. A sheet without a part
// (name "") streams as an empty part.
int open_part_stream(xlsx_package *package, const char *name, part_stream *s) {
  std::memset(s, 0, sizeof *s);
  const uint64_t setting = chunk_size_setting();
  uint64_t chunk = setting > 0 ? setting : default_chunk_size;
  zip_uint64_t index = 0;
  if (name[0] != '\0') {
    zip_entry entry;
    const int found = stat_entry(package, name, &index, &entry);
    if (found != 1) return found;
    if (!usable_entry(&entry)) return -1;
    // A stored part is the first size bytes of its stored bytes, as
    // extraction takes it.
    s->compressed_left = entry.method == 0 ? entry.size : entry.comp_size;
    progress_expect(s->compressed_left);
    s->expected_size = entry.size;
    s->expected_crc = entry.crc;
    s->method = entry.method;
    // A small part needs no chunk larger than itself (one byte more shows
    // a part that runs past its claimed size).
    if (entry.size < chunk) chunk = entry.size + 1 > 16 ? entry.size + 1 : 16;
  }
  s->chunk_size = chunk;
  s->headroom = chunk_headroom;
  // Scratch memory first: the arena may raise an R error, and nothing is
  // open yet to leak.
  // (Room for the least a UTF-16 part's chunk holds: its encoding is known
  // only once the stream is open.)
  const uint64_t first_room = s->chunk_size > utf16_chunk_min ? s->chunk_size : utf16_chunk_min;
  s->slots[0].bytes = static_cast<char *>(arena_alloc(s->headroom + first_room + 1));
  if (s->method == 8) {
    s->input_size = stream_input_size < s->compressed_left ? stream_input_size : s->compressed_left;
    s->input = static_cast<char *>(arena_alloc(s->input_size > 0 ? s->input_size : 1));
    s->inflater = static_cast<inflate_stream *>(arena_alloc(sizeof(inflate_stream)));
  }
  if (name[0] != '\0') {
    s->file = zip_fopen_index(package->zip, index, ZIP_FL_COMPRESSED);
    if (s->file == nullptr) return -1;
  }
  if (s->method == 8) {
    if (!inflate_begin(s->inflater, s->input, 0)) {
      zip_fclose(s->file);
      s->file = nullptr;
      return -1;
    }
    s->stream_ready = 1;
    s->inflater->input_open = s->compressed_left > 0;
  }
  peek_encoding(s);
  return 1;
}

// Whether a stream is worth inflating on a worker thread while it is
// parsed: a deflated part of some size, when the read may use two threads
// (or when tests ask for small chunks).
bool stream_wants_thread(const part_stream *s, int workers) {
  return workers > 1 && s->method == 8 && (s->compressed_left > threaded_stream_min || chunk_size_setting() > 0);
}

// Starts the producer thread of a stream that has not yet produced a
// chunk; without one (the system refuses a thread) the chunks are produced
// on the calling thread as before.
void start_stream_thread(part_stream *s) {
  for (int32_t i = 1; i < stream_slot_count; i++)
    s->slots[i].bytes = static_cast<char *>(arena_alloc(s->headroom + s->chunk_size + 1));
  if (pthread_mutex_init(&s->lock, nullptr) != 0) return;
  if (pthread_cond_init(&s->changed, nullptr) != 0) {
    pthread_mutex_destroy(&s->lock);
    return;
  }
  s->sync_ready = 1;
  s->threaded = pthread_create(&s->thread, nullptr, stream_thread, s) == 0;
}

// The next chunk in order. On R's thread: waiting looks for an interrupt
// every few milliseconds (it may unwind; the caller's cleanup then closes
// the stream). Null only when the producer stopped before the last chunk.
chunk_slot *next_chunk(part_stream *s) {
  if (!s->threaded) {
    if (s->state != stream_running) return nullptr;
    poll_interrupt();
    chunk_slot *slot = &s->slots[0];
    s->state = fill_slot(s, slot);
    s->filled++;
    return slot;
  }
  for (;;) {
    pthread_mutex_lock(&s->lock);
    if (s->filled > s->taken) {
      chunk_slot *slot = &s->slots[s->taken % stream_slot_count];
      pthread_mutex_unlock(&s->lock);
      return slot;
    }
    if (s->state != stream_running) {
      pthread_mutex_unlock(&s->lock);
      return nullptr;
    }
    timed_wait(&s->changed, &s->lock, 5000000);
    pthread_mutex_unlock(&s->lock);
    poll_interrupt();
  }
}

// Hands the oldest chunk back to the producer.
void release_chunk(part_stream *s) {
  if (!s->threaded) {
    s->taken++;
    return;
  }
  pthread_mutex_lock(&s->lock);
  s->taken++;
  pthread_cond_broadcast(&s->changed);
  pthread_mutex_unlock(&s->lock);
}

// Reads the rest of the part without looking at it, so that its size and
// CRC-32 are known.
void drain_part_stream(part_stream *s) {
  for (;;) {
    chunk_slot *slot = next_chunk(s);
    if (slot == nullptr) return;
    const int32_t last = slot->last;
    release_chunk(s);
    if (last) return;
  }
}

// Stops and joins the producer, then ends the inflater and closes the
// entry. Safe to call twice.
void close_part_stream(part_stream *s) {
  if (s->threaded) {
    set_flag(&s->stop, 1);
    pthread_mutex_lock(&s->lock);
    pthread_cond_broadcast(&s->changed);
    pthread_mutex_unlock(&s->lock);
    pthread_join(s->thread, nullptr);
    s->threaded = 0;
  }
  if (s->sync_ready) {
    pthread_cond_destroy(&s->changed);
    pthread_mutex_destroy(&s->lock);
    s->sync_ready = 0;
  }
  if (s->stream_ready) {
    inflate_end(s->inflater);
    s->stream_ready = 0;
  }
  if (s->file != nullptr) {
    zip_fclose(s->file);
    s->file = nullptr;
  }
}

void part_stream_cleanup(void *data, bool jump) {
  if (jump) close_part_stream(static_cast<part_stream *>(data));
}

chunk_slot *next_stream_chunk(void *data) { return next_chunk(static_cast<part_stream *>(data)); }
void release_stream_chunk(void *data) { release_chunk(static_cast<part_stream *>(data)); }

chunk_source part_stream_source(part_stream *stream) {
  return chunk_source{next_stream_chunk, release_stream_chunk, stream, stream->headroom};
}

// The slot is taken from the arena here, before any chunk. A small part
// needs no chunk larger than itself.
void open_buffer_chunks(part_buffer part, buffer_chunks *chunks) {
  std::memset(chunks, 0, sizeof *chunks);
  chunks->part = part;
  const uint64_t setting = chunk_size_setting();
  uint64_t chunk = setting > 0 ? setting : default_chunk_size;
  const uint64_t length = static_cast<uint64_t>(part.length);
  if (length < chunk) chunk = length + 1 > 16 ? length + 1 : 16;
  chunks->chunk_size = chunk;
  chunks->slot.bytes = static_cast<char *>(arena_alloc(chunk_headroom + chunk + 1));
}

// The next piece of the part; null once the last was handed out, or while
// the parser still holds the slot (it takes one chunk at a time).
chunk_slot *next_buffer_chunk(void *data) {
  buffer_chunks *c = static_cast<buffer_chunks *>(data);
  const uint64_t length = static_cast<uint64_t>(c->part.length);
  if (c->outstanding || (c->slot.last && c->position == length)) return nullptr;
  poll_interrupt();
  const uint64_t left = length - c->position;
  const uint64_t n = left < c->chunk_size ? left : c->chunk_size;
  char *out = c->slot.bytes + chunk_headroom;
  if (n > 0) std::memcpy(out, c->part.bytes + c->position, static_cast<size_t>(n));
  out[n] = '\0';
  c->position += n;
  c->slot.length = n;
  c->slot.last = c->position == length;
  c->slot.failed = 0;
  c->outstanding = 1;
  return &c->slot;
}

void release_buffer_chunk(void *data) { static_cast<buffer_chunks *>(data)->outstanding = 0; }

chunk_source buffer_chunk_source(buffer_chunks *chunks) {
  return chunk_source{next_buffer_chunk, release_buffer_chunk, chunks, chunk_headroom};
}

// Arena memory is given back only when the read ends, so every buffer a
// carry outgrows stays taken: the carry doubles while small, and past a
// few megabytes (an element far longer than any writer makes) takes at
// once the room for the most (`most`) that its parse holds, of which only
// the bytes written become resident.
void carry_reserve(carry_buffer *carry, uint64_t n, uint64_t most) {
  if (n <= carry->capacity) return;
  uint64_t capacity = carry->capacity > 0 ? carry->capacity : 1 << 16;
  while (capacity < n && capacity < (uint64_t{4} << 20)) capacity *= 2;
  const uint64_t room = most + (uint64_t{2} << 20);
  if (capacity < n) capacity = n > room ? n : room;
  char *bytes = static_cast<char *>(arena_alloc(capacity));
  if (carry->length > 0) std::memcpy(bytes, carry->bytes, carry->length);
  carry->bytes = bytes;
  carry->capacity = capacity;
}

// The carried bytes followed by the chunk's data, in one range: in the
// room before the chunk's data while they fit, else appended to the carry.
// Returns its start; *length is its size; a NUL follows it.
const char *join_carry(carry_buffer *carry, chunk_slot *slot, uint64_t headroom, uint64_t most, uint64_t *length) {
  char *data = slot->bytes + headroom;
  *length = carry->length + slot->length;
  if (carry->length <= headroom) {
    char *start = data - carry->length;
    if (carry->length > 0) std::memcpy(start, carry->bytes, carry->length);
    return start;
  }
  carry_reserve(carry, carry->length + slot->length + 1, most);
  std::memcpy(carry->bytes + carry->length, data, slot->length);
  carry->bytes[carry->length + slot->length] = '\0';
  return carry->bytes;
}

// What the next chunk needs of a joined range [start, end): from keep on.
void keep_carry(carry_buffer *carry, const char *start, const char *keep, const char *end, uint64_t most) {
  const uint64_t kept = static_cast<uint64_t>(end - keep);
  if (start == carry->bytes) {
    std::memmove(carry->bytes, keep, kept);
  } else {
    carry_reserve(carry, kept + 1, most);
    std::memcpy(carry->bytes, keep, kept);
  }
  carry->length = kept;
}

}  // namespace
