#include "cfb/compound_file.h"

#include <cstring>

#include "columns/cell_text.h"
#include "runtime/arena.h"

namespace {

// Sector numbers at and above this are markers (MS-CFB 2.1): DIFSECT,
// FATSECT, ENDOFCHAIN, FREESECT; 0xFFFFFFFB is reserved.
const uint32_t cfb_max_regular_sector = 0xFFFFFFFA;
const uint32_t cfb_end_of_chain = 0xFFFFFFFE;
const uint32_t cfb_free_sector = 0xFFFFFFFF;
const uint32_t cfb_no_entry = 0xFFFFFFFF;
const uint32_t cfb_header_difat_count = 109;
const uint32_t cfb_entry_size = 128;
const uint32_t cfb_mini_sector_size = 64;


// A sector's bytes when the whole sector lies in the file, else null. The
// header occupies the first sector's worth of bytes, so sector n starts at
// (n + 1) << shift (MS-CFB 2.2), for version 4 too.
const uint8_t *cfb_sector(const compound_file *file, uint32_t sector) {
  if (sector >= file->sector_count) return nullptr;
  const int64_t offset = (static_cast<int64_t>(sector) + 1) << file->sector_shift;
  if (offset + file->sector_size > file->file_size) return nullptr;
  return file->bytes + offset;
}

// The bytes of a sector that lie in the file, at least one, else null:
// the file's last sector may end before its padding does. *available says
// how many there are.
const uint8_t *cfb_sector_part(const compound_file *file, uint32_t sector, int64_t *available) {
  if (sector >= file->sector_count) return nullptr;
  const int64_t offset = (static_cast<int64_t>(sector) + 1) << file->sector_shift;
  if (offset >= file->file_size) return nullptr;
  const int64_t left = file->file_size - offset;
  *available = left < file->sector_size ? left : file->sector_size;
  return file->bytes + offset;
}

// One bit per sector (or mini sector): what a chain has been through.
uint8_t *cfb_visit_bits(uint32_t count) {
  const uint64_t bytes = (static_cast<uint64_t>(count) + 7) / 8;
  uint8_t *bits = static_cast<uint8_t *>(arena_alloc(bytes == 0 ? 1 : bytes));
  std::memset(bits, 0, bytes == 0 ? 1 : bytes);
  return bits;
}

// Marks n visited; false when it already was (the chain loops).
bool cfb_visit(uint8_t *bits, uint32_t n) {
  const uint8_t bit = static_cast<uint8_t>(1u << (n & 7));
  if (bits[n >> 3] & bit) return false;
  bits[n >> 3] |= bit;
  return true;
}

// Follows a FAT chain of exactly `count` sectors from `first` into
// `sectors`. False where a sector is outside the file or the FAT, or comes
// twice. What follows the last needed sector is not looked at: a chain may
// go on past its stream's size.
bool cfb_collect_chain(const compound_file *file, uint32_t first, uint32_t count, uint32_t *sectors) {
  if (count > file->sector_count) return false;
  uint8_t *seen = cfb_visit_bits(file->sector_count);
  uint32_t sector = first;
  for (uint32_t i = 0; i < count; i++) {
    if (sector >= file->sector_count || sector >= file->fat_count || !cfb_visit(seen, sector)) return false;
    sectors[i] = sector;
    sector = file->fat[sector];
  }
  return true;
}

// The length of a chain that ends in ENDOFCHAIN, or -1 where it leaves the
// file or the FAT, ends otherwise, or loops. For chains without a size of
// their own: the directory and the mini FAT.
int64_t cfb_chain_length(const compound_file *file, uint32_t first) {
  uint8_t *seen = cfb_visit_bits(file->sector_count);
  int64_t length = 0;
  for (uint32_t sector = first; sector != cfb_end_of_chain; sector = file->fat[sector]) {
    if (sector >= file->sector_count || sector >= file->fat_count || !cfb_visit(seen, sector)) return -1;
    length++;
  }
  return length;
}

// The header's fields (MS-CFB 2.2).
int cfb_read_header(compound_file *file) {
  const uint8_t *h = file->bytes;
  if (file->file_size < 8 || std::memcmp(h, cfb_signature, 8) != 0) return cfb_not_compound;
  if (file->file_size < 512) return cfb_truncated;
  const uint16_t major = read_le16(h + 26);
  const uint16_t byte_order = read_le16(h + 28);
  const uint16_t shift = read_le16(h + 30);
  const uint16_t mini_shift = read_le16(h + 32);
  if (byte_order != 0xFFFE || mini_shift != 6) return cfb_bad_header;
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return cfb_bad_header;
  file->major_version = major;
  file->sector_shift = shift;
  file->sector_size = 1u << shift;
  file->mini_cutoff = read_le32(h + 56);
  if (file->mini_cutoff != 4096) return cfb_bad_header;
  if (file->file_size < file->sector_size) return cfb_truncated;
  const int64_t after_header = file->file_size - file->sector_size;
  int64_t count = (after_header + file->sector_size - 1) >> shift;
  const int64_t numbered = static_cast<int64_t>(cfb_max_regular_sector) + 1;  // sector numbers that exist
  if (count > numbered) count = numbered;
  file->sector_count = static_cast<uint32_t>(count);
  return cfb_done;
}

// The FAT: its sectors are listed by the header's 109 DIFAT entries and
// then by the DIFAT chain, whose sectors hold sector_size / 4 - 1 entries
// and the next DIFAT sector last (MS-CFB 2.5).
int cfb_read_fat(compound_file *file) {
  const uint8_t *h = file->bytes;
  const uint32_t fat_sectors = read_le32(h + 44);
  // Every FAT sector is a sector of the file, each a different one.
  if (fat_sectors == 0 || fat_sectors > file->sector_count) return cfb_bad_fat;
  const uint32_t per_sector = file->sector_size / 4;
  const uint64_t entries = static_cast<uint64_t>(fat_sectors) * per_sector;  // at most the file's size / 4
  if (entries > UINT32_MAX) return cfb_bad_fat;
  file->fat_count = static_cast<uint32_t>(entries);
  file->fat = static_cast<uint32_t *>(arena_alloc(static_cast<uint64_t>(file->fat_count) * 4));
  uint8_t *used = cfb_visit_bits(file->sector_count);

  uint32_t difat_sector = read_le32(h + 68);
  uint32_t difat_steps = 0;
  for (uint32_t i = 0; i < fat_sectors; i++) {
    uint32_t fat_sector;
    if (i < cfb_header_difat_count) {
      fat_sector = read_le32(h + 76 + 4 * i);
    } else {
      // Entries past the header's come from the DIFAT chain: i's sector is
      // (i - 109) / (per_sector - 1) links along it.
      const uint32_t k = i - cfb_header_difat_count;
      const uint32_t along = k / (per_sector - 1);
      while (difat_steps <= along) {
        // Only DIFAT sectors are read by this walk; each once.
        if (difat_steps > 0) {
          const uint8_t *previous = cfb_sector(file, difat_sector);
          difat_sector = read_le32(previous + (per_sector - 1) * 4);
        }
        if (cfb_sector(file, difat_sector) == nullptr || !cfb_visit(used, difat_sector)) return cfb_bad_fat;
        difat_steps++;
      }
      fat_sector = read_le32(cfb_sector(file, difat_sector) + (k % (per_sector - 1)) * 4);
    }
    const uint8_t *bytes = cfb_sector(file, fat_sector);
    if (bytes == nullptr) return cfb_bad_fat;
    uint32_t *out = file->fat + static_cast<uint64_t>(i) * per_sector;
    for (uint32_t j = 0; j < per_sector; j++) out[j] = read_le32(bytes + 4 * j);
  }
  return cfb_done;
}

// A directory entry (MS-CFB 2.6.1). The name is taken up to its stated
// length or its first NUL, whichever comes first, and never past 31 units.
void cfb_read_entry(const compound_file *file, const uint8_t *p, cfb_entry *e) {
  const uint16_t name_bytes = read_le16(p + 64);
  int32_t units = name_bytes >= 2 ? name_bytes / 2 - 1 : 0;
  if (units > 31) units = 31;
  e->name16_length = 0;
  for (int32_t i = 0; i < units; i++) {
    const uint16_t u = read_le16(p + 2 * i);
    if (u == 0) break;
    e->name16[e->name16_length++] = u;
  }
  // 31 units make at most 93 bytes of UTF-8 (a surrogate pair, two
  // units, makes four), within cfb_name_size.
  int32_t at = 0;
  uint32_t pending = 0;
  for (int32_t i = 0; i < e->name16_length; i++) at += put_utf16_unit(e->name16[i], &pending, e->name + at);
  at += end_utf16(&pending, e->name + at);
  e->name[at] = '\0';
  e->type = p[66];
  e->left = read_le32(p + 68);
  e->right = read_le32(p + 72);
  e->child = read_le32(p + 76);
  e->start = read_le32(p + 116);
  // Version 3 writers may leave garbage in the size's high half (MS-CFB 2.6.3).
  const uint64_t low = read_le32(p + 120);
  const uint64_t high = file->major_version == 3 ? 0 : read_le32(p + 124);
  const uint64_t size = low | (high << 32);
  e->size = size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size);
}

// The directory: its chain from the header's first directory sector, 128
// bytes an entry; entry 0 is the root storage.
int cfb_read_directory(compound_file *file) {
  const uint32_t first = read_le32(file->bytes + 48);
  const int64_t sectors = cfb_chain_length(file, first);
  if (sectors <= 0) return cfb_bad_directory;
  const uint32_t per_sector = file->sector_size / cfb_entry_size;
  const int64_t count = sectors * per_sector;
  if (count > INT32_MAX) return cfb_bad_directory;
  file->entry_count = static_cast<int32_t>(count);
  file->entries = static_cast<cfb_entry *>(arena_alloc(static_cast<uint64_t>(count) * sizeof(cfb_entry)));
  uint32_t sector = first;
  for (int64_t s = 0; s < sectors; s++) {
    // The file's last sector may end before its padding: the entries it
    // lacks are unused, and the sibling tree may not reach them.
    int64_t available = 0;
    const uint8_t *bytes = cfb_sector_part(file, sector, &available);
    if (bytes == nullptr) return cfb_bad_directory;
    for (uint32_t j = 0; j < per_sector; j++) {
      cfb_entry *e = &file->entries[s * per_sector + j];
      if ((j + 1) * cfb_entry_size <= available) {
        cfb_read_entry(file, bytes + j * cfb_entry_size, e);
      } else {
        std::memset(e, 0, sizeof *e);
        e->type = cfb_unused;
        e->left = e->right = e->child = cfb_no_entry;
      }
    }
    sector = file->fat[sector];
  }
  if (file->entries[0].type != cfb_root) return cfb_bad_directory;
  return cfb_done;
}

// The root's children: the tree under its child, walked in order with a
// stack of at most one slot per entry, since an entry is met only once; a
// second meeting is a loop.
int cfb_read_children(compound_file *file) {
  const int32_t n = file->entry_count;
  file->children = static_cast<int32_t *>(arena_alloc(static_cast<uint64_t>(n) * 4));
  file->child_count = 0;
  int32_t *stack = static_cast<int32_t *>(arena_alloc(static_cast<uint64_t>(n) * 4));
  int32_t depth = 0;
  uint8_t *seen = cfb_visit_bits(static_cast<uint32_t>(n));
  cfb_visit(seen, 0);  // the root is no one's sibling
  uint32_t at = file->entries[0].child;
  while (at != cfb_no_entry || depth > 0) {
    while (at != cfb_no_entry) {
      if (at >= static_cast<uint32_t>(n) || !cfb_visit(seen, at)) return cfb_bad_directory;
      const int32_t type = file->entries[at].type;
      if (type != cfb_storage && type != cfb_stream) return cfb_bad_directory;
      stack[depth++] = static_cast<int32_t>(at);
      at = file->entries[at].left;
    }
    const int32_t node = stack[--depth];
    file->children[file->child_count++] = node;
    at = file->entries[node].right;
  }
  return cfb_done;
}

// Simple uppercase of a UTF-16 unit, as MS-CFB 2.6.4 compares names: ASCII
// and Latin-1 here, which covers the names workbooks use.
uint16_t cfb_upper(uint16_t u) {
  if (u >= 'a' && u <= 'z') return static_cast<uint16_t>(u - 32);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<uint16_t>(u - 32);
  if (u == 0xFF) return 0x178;
  return u;
}

// A UTF-8 name as UTF-16 units; -1 where it is not UTF-8 or is longer
// than a directory entry's 31 units.
int32_t cfb_utf16_name(const char *name, uint16_t *units) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(name);
  int32_t n = 0;
  while (*p != 0) {
    uint32_t c;
    int extra;
    if (*p < 0x80) c = *p, extra = 0;
    else if ((*p & 0xE0) == 0xC0) c = *p & 0x1F, extra = 1;
    else if ((*p & 0xF0) == 0xE0) c = *p & 0x0F, extra = 2;
    else if ((*p & 0xF8) == 0xF0) c = *p & 0x07, extra = 3;
    else return -1;
    p++;
    for (int i = 0; i < extra; i++, p++) {
      if ((*p & 0xC0) != 0x80) return -1;
      c = (c << 6) | (*p & 0x3F);
    }
    if (c >= 0x10000) {
      if (c > 0x10FFFF || n + 2 > 31) return -1;
      units[n++] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
      units[n++] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      if (n + 1 > 31) return -1;
      units[n++] = static_cast<uint16_t>(c);
    }
  }
  return n;
}

int cfb_open(compound_file *file, const char *bytes, int64_t size) {
  std::memset(file, 0, sizeof *file);
  file->bytes = reinterpret_cast<const uint8_t *>(bytes);
  file->file_size = bytes == nullptr || size < 0 ? 0 : size;
  int outcome = cfb_read_header(file);
  if (outcome == cfb_done) outcome = cfb_read_fat(file);
  if (outcome == cfb_done) outcome = cfb_read_directory(file);
  if (outcome == cfb_done) outcome = cfb_read_children(file);
  if (outcome == cfb_done) file->first_mini_fat = read_le32(file->bytes + 60);
  return outcome;
}

// Finds a stream among the root's children by name, compared as MS-CFB
// does: case-insensitively. A storage of that name is no stream.
int cfb_find_stream(const compound_file *file, const char *name, int32_t *index) {
  uint16_t wanted[32];
  const int32_t length = cfb_utf16_name(name, wanted);
  if (length < 0) return cfb_absent;
  for (int32_t i = 0; i < file->child_count; i++) {
    const cfb_entry *e = &file->entries[file->children[i]];
    if (e->type != cfb_stream || e->name16_length != length) continue;
    int32_t k = 0;
    while (k < length && cfb_upper(e->name16[k]) == cfb_upper(wanted[k])) k++;
    if (k == length) {
      *index = file->children[i];
      return cfb_done;
    }
  }
  return cfb_absent;
}

// The mini stream's place: the mini FAT's chain (from the header), and the
// root entry's chain of regular sectors, as long as the root's size needs.
int cfb_load_mini_stream(compound_file *file) {
  // A file without small streams may mark its empty mini FAT either way.
  const uint32_t first = file->first_mini_fat;
  const int64_t mini_fat_sectors =
      first == cfb_end_of_chain || first == cfb_free_sector ? 0 : cfb_chain_length(file, first);
  if (mini_fat_sectors < 0) return cfb_bad_mini_fat;
  const uint32_t per_sector = file->sector_size / 4;
  file->mini_fat_count = static_cast<uint32_t>(mini_fat_sectors) * per_sector;
  file->mini_fat = static_cast<uint32_t *>(arena_alloc(static_cast<uint64_t>(file->mini_fat_count) * 4 + 4));
  uint32_t sector = file->first_mini_fat;
  for (int64_t s = 0; s < mini_fat_sectors; s++) {
    // Entries that a last sector cut short lacks are free: a small stream
    // whose chain goes on through one of them is damaged, one that ends
    // there is whole.
    int64_t available = 0;
    const uint8_t *bytes = cfb_sector_part(file, sector, &available);
    if (bytes == nullptr) return cfb_bad_mini_fat;
    for (uint32_t j = 0; j < per_sector; j++)
      file->mini_fat[s * per_sector + j] = 4 * (j + 1) <= available ? read_le32(bytes + 4 * j) : cfb_free_sector;
    sector = file->fat[sector];
  }
  const cfb_entry *root = &file->entries[0];
  const int64_t capacity = static_cast<int64_t>(file->sector_count) << file->sector_shift;
  if (root->size > capacity) return cfb_bad_mini_stream;
  file->mini_stream_size = root->size;
  const uint32_t count = static_cast<uint32_t>((root->size + file->sector_size - 1) >> file->sector_shift);
  file->mini_sectors = static_cast<uint32_t *>(arena_alloc(static_cast<uint64_t>(count) * 4 + 4));
  if (!cfb_collect_chain(file, root->start, count, file->mini_sectors)) return cfb_bad_mini_stream;
  // Each of its sectors starts in the file; the last one may end before
  // its padding does, so each small stream's bytes are checked as they are
  // read.
  for (uint32_t i = 0; i < count; i++) {
    int64_t available = 0;
    if (cfb_sector_part(file, file->mini_sectors[i], &available) == nullptr) return cfb_bad_mini_stream;
  }
  return cfb_done;
}

// A small stream: mini sectors of 64 bytes chained by the mini FAT, each
// inside the mini stream (MS-CFB 2.3, 2.4), which is loaded.
int cfb_read_mini(compound_file *file, const cfb_entry *e, char *out) {
  const uint32_t count = static_cast<uint32_t>((e->size + cfb_mini_sector_size - 1) / cfb_mini_sector_size);
  uint8_t *seen = cfb_visit_bits(file->mini_fat_count);
  uint32_t mini = e->start;
  int64_t done = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (mini >= file->mini_fat_count || !cfb_visit(seen, mini)) return cfb_bad_stream;
    const int64_t at = static_cast<int64_t>(mini) * cfb_mini_sector_size;
    const int64_t piece = e->size - done < cfb_mini_sector_size ? e->size - done : cfb_mini_sector_size;
    if (at + piece > file->mini_stream_size) return cfb_bad_stream;
    int64_t available = 0;
    const uint8_t *sector = cfb_sector_part(file, file->mini_sectors[at >> file->sector_shift], &available);
    const int64_t within = at & (file->sector_size - 1);
    if (within + piece > available) return cfb_bad_stream;  // the stream's own bytes are missing
    std::memcpy(out + done, sector + within, static_cast<size_t>(piece));
    done += piece;
    mini = file->mini_fat[mini];
  }
  return cfb_done;
}

// A stream of the mini cutoff or more: regular sectors chained by the FAT.
// The last sector may be cut short by the end of the file where the
// stream's bytes end before it.
int cfb_read_regular(const compound_file *file, const cfb_entry *e, char *out) {
  const uint32_t count = static_cast<uint32_t>((e->size + file->sector_size - 1) >> file->sector_shift);
  uint8_t *seen = cfb_visit_bits(file->sector_count);
  uint32_t sector = e->start;
  int64_t done = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (sector >= file->sector_count || sector >= file->fat_count || !cfb_visit(seen, sector)) return cfb_bad_stream;
    const int64_t piece = e->size - done < file->sector_size ? e->size - done : file->sector_size;
    const int64_t offset = (static_cast<int64_t>(sector) + 1) << file->sector_shift;
    if (offset + piece > file->file_size) return cfb_bad_stream;
    std::memcpy(out + done, file->bytes + offset, static_cast<size_t>(piece));
    done += piece;
    sector = file->fat[sector];
  }
  return cfb_done;
}

// Reads a stream entry's bytes into one arena buffer of size + 1 bytes,
// the last a NUL. An index that is no stream reads as absent.
int cfb_read_stream(compound_file *file, int32_t index, part_buffer *out) {
  out->bytes = nullptr;
  out->length = 0;
  if (index < 0 || index >= file->entry_count || file->entries[index].type != cfb_stream) return cfb_absent;
  const cfb_entry *e = &file->entries[index];
  // No chain in the file holds more than the file's sectors do.
  const int64_t capacity = static_cast<int64_t>(file->sector_count) << file->sector_shift;
  if (e->size > capacity) return cfb_bad_stream;
  // The mini stream's tables are kept for the file's later reads, so they
  // are made before anything is given back.
  const bool small = e->size > 0 && e->size < file->mini_cutoff;
  if (small && file->mini_state == 0) file->mini_state = cfb_load_mini_stream(file);
  if (small && file->mini_state != cfb_done) return file->mini_state;
  // The walk's bookkeeping is given back once it is done, and the buffer
  // too where the stream cannot be read, so a caller that reads stream
  // after stream of a damaged file holds no more than what it was given.
  const arena_mark before = arena_position();
  char *bytes = static_cast<char *>(arena_alloc(static_cast<uint64_t>(e->size) + 1));
  const arena_mark walk = arena_position();
  // An empty stream has no chain to follow, in either place.
  int outcome = cfb_done;
  if (small) outcome = cfb_read_mini(file, e, bytes);
  else if (e->size > 0) outcome = cfb_read_regular(file, e, bytes);
  if (outcome != cfb_done) {
    arena_rewind(before);
    return outcome;
  }
  arena_rewind(walk);
  bytes[e->size] = '\0';
  out->bytes = bytes;
  out->length = e->size;
  return cfb_done;
}

int cfb_read_named_stream(compound_file *file, const char *name, part_buffer *out) {
  out->bytes = nullptr;
  out->length = 0;
  int32_t index = -1;
  const int found = cfb_find_stream(file, name, &index);
  if (found != cfb_done) return found;
  return cfb_read_stream(file, index, out);
}

const char *cfb_outcome_text(int outcome) {
  switch (outcome) {
    case cfb_done: return "read";
    case cfb_absent: return "no such stream";
    case cfb_not_compound: return "not a compound file";
    case cfb_truncated: return "the file ends inside its header";
    case cfb_bad_header: return "the compound file's header is damaged";
    case cfb_bad_fat: return "the compound file's sector table is damaged";
    case cfb_bad_directory: return "the compound file's directory is damaged";
    case cfb_bad_mini_fat: return "the compound file's mini sector table is damaged";
    case cfb_bad_mini_stream: return "the compound file's mini stream is damaged";
    case cfb_bad_stream: return "a stream of the compound file is damaged";
    default: return "unknown outcome";
  }
}

}  // namespace
