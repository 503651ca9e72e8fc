#include "xlsx/package/part_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cfb/compound_file.h"
#include "columns/cell_text.h"
#include "xlsx/package/inflate.h"
#include "runtime/arena.h"
#include "runtime/platform.h"
#include "runtime/threads.h"

namespace {

// The smallest ZIP archive is its end-of-central-directory record alone.
const int64_t zip_min_size = 22;

// One extraction, run on R's thread.
struct inflate_job {
  inflate_stream *inflater;           // the stream the job uses (the package's)
  const char *source;                 // the entry's compressed bytes (arena copy)
  uint64_t source_size;               // compressed size from the central directory
  char *target;                       // the part buffer
  uint64_t target_size;               // uncompressed size from the central directory
  int32_t method;                     // 0 stored, 8 deflate
  uint32_t expected_crc;              // CRC-32 from the central directory
  int32_t ok;                         // 1: target holds target_size bytes with the right CRC
  int32_t crc_failure;                // 1: bytes produced but their CRC-32 differs
  int32_t stream_ready;               // 1 between begin_job and end_job (deflated entries)
};

void close_package(xlsx_package *package) {
  if (package->zip != nullptr) {
    zip_discard(package->zip);
    package->zip = nullptr;
  }
}

// Bytes of the file's start that say what a file that opens as no ZIP
// archive is instead.
const int content_head_size = 512;

// What the first n bytes of a file that is no readable ZIP archive show.
// Every ZIP record starts "PK" (local file header PK\3\4, end of central
// directory PK\5\6, spanning marker PK\7\8), so such a file is a damaged
// or cut-off archive. Text is bytes of printable ASCII, white space or
// UTF-8 (anything from 0x80); markup is text whose first character,
// after a byte-order mark and white space, is '<'.
int classify_content(const unsigned char *head, int64_t n) {
  if (n <= 0) return open_empty;
  // Encrypted workbooks and legacy .xls files are OLE2 compound files.
  if (n >= static_cast<int64_t>(sizeof cfb_signature) && std::memcmp(head, cfb_signature, sizeof cfb_signature) == 0)
    return open_ole2;
  // A bare BIFF stream starts with its BOF record: type 0x0009 (BIFF2),
  // 0x0209, 0x0409 or 0x0809, and a length of a few bytes.
  if (n >= 4 && head[0] == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08) &&
      head[2] >= 4 && head[2] <= 20 && head[3] == 0)
    return open_biff;
  if (n >= 2 && head[0] == 'P' && head[1] == 'K') return open_damaged_zip;
  int64_t i = n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
  const int64_t first = i;
  for (; i < n; i++) {
    const unsigned char c = head[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return open_not_zip;
    if (c == 0x7F) return open_not_zip;
  }
  for (i = first; i < n && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r'); i++) {
  }
  return i < n && head[i] == '<' ? open_markup : open_text;
}

// Opens the file and reads its central directory; parts are read from the
// file as they are needed, so a read holds no more of the file than the
// parts it reads. The file is opened without blocking and checked to be a
// regular file before a byte is read: opening a named pipe for reading
// would otherwise wait for a writer forever, and a device never ends.
int open_package(xlsx_package *package, const char *path) {
  package->file_size = 0;
  package->open_errno = 0;
  int fd = -1;
  int64_t size = 0;
  const int opened = platform_open_file(path, &fd, &size, &package->open_errno);
  if (opened == file_not_regular) return open_not_regular;
  if (opened != file_opened) return open_unreadable;
  package->file_size = size;
  unsigned char head[content_head_size];
  const int64_t head_size = platform_read_at(fd, head, sizeof head, 0);
  if (head_size < 0) {
    package->open_errno = errno;
    platform_close_file(fd);
    return open_unreadable;
  }
  int error = 0;
  zip_t *zip = size >= zip_min_size ? zip_fdopen(fd, ZIP_RDONLY, &error) : nullptr;
  if (zip == nullptr) {
    // zip_fdopen takes the descriptor only when it succeeds.
    platform_close_file(fd);
    return classify_content(head, head_size);
  }
  package->zip = zip;
  package->inflater = static_cast<inflate_stream *>(arena_alloc(sizeof(inflate_stream)));
  return open_ok;
}

// Opens a workbook held in memory (a raw vector), read in place: the bytes
// must outlive the package. The OLE2 check is the file's.
int open_package_image(xlsx_package *package, const char *bytes, int64_t size) {
  package->file_size = size;
  package->open_errno = 0;
  const unsigned char *head = reinterpret_cast<const unsigned char *>(bytes);
  const int64_t head_size = size < content_head_size ? size : content_head_size;
  if (size < zip_min_size) return classify_content(head, head_size);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_buffer_create(bytes, static_cast<zip_uint64_t>(size), 0, &error);
  zip_t *zip = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (zip == nullptr) {
    // The archive takes the source only when it opens.
    if (source != nullptr) zip_source_free(source);
    return classify_content(head, head_size);
  }
  package->zip = zip;
  package->inflater = static_cast<inflate_stream *>(arena_alloc(sizeof(inflate_stream)));
  return open_ok;
}

int open_source(xlsx_package *package, const workbook_source *source) {
  if (source->image != nullptr) return open_package_image(package, source->image, source->image_size);
  return open_package(package, source->file);
}

// Part names compare as the package means them: ASCII letter case aside,
// and with the backslashes that some writers put in entry names standing
// for slashes (xl\worksheets\sheet1.xml).
bool same_part_name(const char *entry, const char *name) {
  if (*entry == '/' || *entry == '\\') entry++;
  for (;; entry++, name++) {
    char a = *entry == '\\' ? '/' : *entry;
    char b = *name;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

// The entry of a part: libzip's exact lookup first (ASCII case ignored),
// then one pass over the directory for names spelled with backslashes or
// a leading slash.
zip_int64_t locate_entry(zip_t *zip, const char *name) {
  zip_int64_t index = zip_name_locate(zip, name, ZIP_FL_NOCASE);
  if (index >= 0) return index;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; i++) {
    const char *entry = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry != nullptr && same_part_name(entry, name)) return i;
  }
  return -1;
}

// Finds an entry (whole path, ASCII case ignored) and reads its directory record: 1, 0 no such entry, -1
// a record that cannot be read or that claims more stored bytes than the
// file holds. The entry's data is left unread.
int stat_entry(xlsx_package *package, const char *name, zip_uint64_t *index, zip_entry *out) {
  const zip_int64_t found = locate_entry(package->zip, name);
  if (found < 0) return 0;
  zip_stat_t stat;
  zip_stat_init(&stat);
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  if (zip_stat_index(package->zip, static_cast<zip_uint64_t>(found), 0, &stat) != 0 ||
      (stat.valid & needed) != needed)
    return -1;
  // Stored bytes lie inside the file; a larger claim is a lie.
  if (stat.comp_size > static_cast<uint64_t>(package->file_size)) return -1;
  *index = static_cast<zip_uint64_t>(found);
  *out = zip_entry{nullptr, stat.comp_size, stat.size, stat.crc, stat.comp_method};
  return 1;
}

// Finds an entry (whole path, ASCII case ignored) and copies its stored
// bytes into the arena: 1 read, 0 no such entry, -1 present but unreadable.
int read_entry(xlsx_package *package, const char *name, zip_entry *out) {
  zip_uint64_t index;
  zip_entry entry;
  const int found = stat_entry(package, name, &index, &entry);
  if (found != 1) return found;
  zip_file_t *file = zip_fopen_index(package->zip, index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return -1;
  char *data = static_cast<char *>(arena_try_alloc(entry.comp_size));
  if (data == nullptr) {
    zip_fclose(file);
    arena_exhausted((entry.comp_size + 15) & ~static_cast<uint64_t>(15));
  }
  zip_int64_t got = entry.comp_size > 0 ? zip_fread(file, data, entry.comp_size) : 0;
  zip_fclose(file);
  if (got < 0 || static_cast<uint64_t>(got) != entry.comp_size) return -1;

  *out = entry;
  out->data = data;
  return 1;
}

// Whether the claimed uncompressed size can come out of the stored bytes.
// DEFLATE expands at most 1032-fold (258 bytes from a 2-bit length/distance
// pair), so a larger claim is a lie; this also keeps size + 1 from wrapping.
int plausible_size(const zip_entry *entry) {
  if (entry->method == 0) return entry->size <= entry->comp_size;
  return entry->comp_size <= UINT64_MAX / 1032 && entry->size <= entry->comp_size * 1032 + 258;
}

// Whether an entry's record describes bytes this reader can give: stored
// or deflated, with a size its stored bytes can hold.
bool usable_entry(const zip_entry *entry) {
  return (entry->method == 0 || entry->method == 8) && plausible_size(entry);
}

// Parts are produced and checked in pieces of this size: small enough that
// an interrupt is seen at once, and the CRC reads each piece while it is
// still in cache.
const uint64_t inflate_piece = 8 << 20;

// Whether the work should stop: the user interrupted (the check may
// unwind), or the read is ending.
bool job_stopped() {
  poll_interrupt();
  return cancelled();
}

// Inflates exactly target_size bytes that end the stream: a stream that
// ends early, runs on past the claimed size or is damaged fails.
int inflate_exactly(inflate_job *job, uint32_t *crc) {
  inflate_stream *stream = job->inflater;
  for (uint64_t done = 0; done < job->target_size;) {
    if (job_stopped()) return 0;
    const uint64_t piece = job->target_size - done < inflate_piece ? job->target_size - done : inflate_piece;
    if (inflate_some(stream, job->target + done, piece) != static_cast<int64_t>(piece)) return 0;
    *crc = crc32_update(*crc, job->target + done, piece);
    done += piece;
  }
  if (stream->finished) return 1;
  // The output is full; the stream must end without another byte.
  char spare[64];
  return inflate_some(stream, spare, sizeof spare) == 0 && stream->finished;
}

// Inflates or copies the part and checks its CRC-32.
void run_inflate_job(inflate_job *job) {
  uint32_t crc = 0;
  if (job->method != 0) {
    job->ok = job->stream_ready && inflate_exactly(job, &crc);
  } else if (job->source_size >= job->target_size) {
    job->ok = 1;
    for (uint64_t done = 0; done < job->target_size && job->ok;) {
      if (job_stopped()) job->ok = 0;
      const uint64_t piece = job->target_size - done < inflate_piece ? job->target_size - done : inflate_piece;
      std::memcpy(job->target + done, job->source + done, static_cast<size_t>(piece));
      crc = crc32_update(crc, job->target + done, piece);
      done += piece;
    }
  }
  if (job->ok && crc != job->expected_crc) {
    job->ok = 0;
    job->crc_failure = 1;
  }
}

// Begins the job's stream (on the calling thread: the stream list that an
// unwinding read ends is the calling thread's alone).
void begin_job(inflate_job *job) {
  job->stream_ready = job->method == 0 || inflate_begin(job->inflater, job->source, job->source_size);
}

void end_job(inflate_job *job) {
  if (job->method != 0 && job->stream_ready) inflate_end(job->inflater);
  job->stream_ready = 0;
}

// Runs a job at once on the calling thread with the package's shared
// stream; the job checks for interrupts as it goes.
void run_job_here(xlsx_package *package, inflate_job *job) {
  job->inflater = package->inflater;
  begin_job(job);
  run_inflate_job(job);
  end_job(job);
}

// Prepares a job for an entry whose bytes have been read: the part buffer of
// its final size, and the fields run_inflate_job needs.
void prepare_job(const zip_entry *entry, inflate_job *job, part_buffer *out) {
  char *target = static_cast<char *>(arena_alloc(entry->size + 1));
  out->bytes = target;
  out->length = static_cast<int64_t>(entry->size);
  job->source = entry->data;
  job->source_size = entry->comp_size;
  job->target = target;
  job->target_size = entry->size;
  job->method = entry->method;
  job->expected_crc = entry->crc;
}

// A part held whole that is XML in UTF-16 (a byte-order mark, or "<"
// beside a zero byte) becomes UTF-8, the scanners' encoding: at most three
// bytes a unit, its mark left out, a unit cut short or a lone surrogate
// U+FFFD.
part_buffer utf16_part_as_utf8(part_buffer part) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(part.bytes);
  const uint64_t n = static_cast<uint64_t>(part.length);
  const bool little = u[0] == 0xFF || u[0] == '<';
  char *out = static_cast<char *>(arena_alloc(n / 2 * 3 + 8));
  uint64_t o = 0;
  uint32_t pending = 0;
  for (uint64_t i = u[0] == 0xFF || u[0] == 0xFE ? 2 : 0; i < n; i += 2) {
    if (i + 1 == n) {
      o += static_cast<uint64_t>(end_utf16(&pending, out + o));
      o += static_cast<uint64_t>(encode_utf8(0xFFFD, out + o));
      break;
    }
    const uint32_t unit = little ? u[i] | (static_cast<uint32_t>(u[i + 1]) << 8)
                                 : (static_cast<uint32_t>(u[i]) << 8) | u[i + 1];
    o += static_cast<uint64_t>(put_utf16_unit(unit, &pending, out + o));
  }
  o += static_cast<uint64_t>(end_utf16(&pending, out + o));
  out[o] = '\0';
  return part_buffer{out, static_cast<int64_t>(o)};
}

// A part's bytes as the package stores them once inflated and checked
// against their CRC-32, whatever they are (an encrypted part's are no
// text: extract_part's look at their first bytes would be a guess).
int extract_part_bytes(xlsx_package *package, const char *name, part_buffer *out) {
  zip_entry entry;
  int found = read_entry(package, name, &entry);
  if (found != 1) return found;
  if (!usable_entry(&entry)) return -1;
  inflate_job job;
  std::memset(&job, 0, sizeof job);
  part_buffer part;
  prepare_job(&entry, &job, &part);
  run_job_here(package, &job);
  if (!job.ok) return job.crc_failure ? extract_crc_mismatch : extract_damaged;
  part.bytes[part.length] = '\0';
  *out = part;
  return 1;
}

int extract_part(xlsx_package *package, const char *name, part_buffer *out) {
  part_buffer part;
  const int found = extract_part_bytes(package, name, &part);
  if (found != 1) return found;
  *out = is_utf16_xml(part.bytes, part.length) ? utf16_part_as_utf8(part) : part;
  return 1;
}

// The uncompressed size the directory claims for a part, or -1 when the
// package has no such part or its record cannot be read.
int64_t claimed_part_size(xlsx_package *package, const char *name) {
  zip_uint64_t index;
  zip_entry entry;
  if (stat_entry(package, name, &index, &entry) != 1 || entry.size > static_cast<uint64_t>(INT64_MAX)) return -1;
  return static_cast<int64_t>(entry.size);
}

// Whether a worksheet part can be streamed: present (or no part at all,
// "" for a sheet without one), stored or deflated, and of a plausible size.
int worksheet_part_state(xlsx_package *package, const char *name) {
  if (name[0] == '\0') return part_present;
  zip_uint64_t index;
  zip_entry entry;
  const int found = stat_entry(package, name, &index, &entry);
  if (found == 0) return part_absent;
  return found == 1 && usable_entry(&entry) ? part_present : part_damaged;
}

}  // namespace
