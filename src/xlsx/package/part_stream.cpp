#include "xlsx/package/part_stream.h"

#include <cstdlib>
#include <cstring>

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

// Produces the next chunk into a slot and checks what has come so far
// against the directory's claims. Touches nothing but the stream's own
// fields and the slot, so it runs on the producer thread or on R's.
// Returns the stream's state once the slot is the last, else running.
int32_t fill_slot(part_stream *s, chunk_slot *slot) {
  char *out = slot->bytes + s->headroom;
  uint64_t length = 0;
  int ok = 1;
  int finished = 0;
  if (s->file == nullptr) {
    finished = 1;
  } else if (s->method == 0) {
    while (length < s->chunk_size && s->compressed_left > 0) {
      const int64_t got = read_compressed(s, out + length, s->chunk_size - length);
      if (got <= 0) {
        ok = 0;
        break;
      }
      length += static_cast<uint64_t>(got);
    }
    finished = s->compressed_left == 0;
  } else {
    inflate_stream *stream = s->inflater;
    while (length < s->chunk_size && !stream->finished) {
      if (inflate_needs_input(stream) && s->compressed_left > 0) {
        const int64_t got = read_compressed(s, s->input, s->input_size);
        if (got <= 0) {
          ok = 0;
          break;
        }
        stream->input_open = s->compressed_left > 0;
        inflate_add_input(stream, s->input, static_cast<uint64_t>(got));
      } else if (inflate_needs_input(stream)) {
        stream->input_open = 0;
      }
      const int64_t made = inflate_some(stream, out + length, s->chunk_size - length);
      if (made < 0) {
        ok = 0;
        break;
      }
      length += static_cast<uint64_t>(made);
    }
    finished = stream->finished;
  }
  s->crc = crc32_update(s->crc, out, length);
  s->produced += length;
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
  s->slots[0].bytes = static_cast<char *>(arena_alloc(s->headroom + s->chunk_size + 1));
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
