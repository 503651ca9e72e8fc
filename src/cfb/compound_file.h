// The Compound File Binary container (OLE2, MS-CFB), read from a file image
// held in memory: the container of legacy .xls workbooks ("Workbook",
// "Book") and of password-protected xlsx packages ("EncryptionInfo",
// "EncryptedPackage"). Only the root storage's children are looked at;
// every chain the file declares is checked before it is followed, so a
// damaged or hostile file ends in a negative outcome, and no allocation is
// larger than the file justifies. The file's last sector may end before
// its padding does (some writers leave it so): what it lacks is read as
// absent, and a stream is damaged only where its own bytes are missing.
#ifndef QUON_CFB_COMPOUND_FILE_H
#define QUON_CFB_COMPOUND_FILE_H

#include <cstdint>

#include "quon.h"

namespace {

// How a compound-file step ended: done, nothing there, or what is damaged.
enum cfb_outcome {
  cfb_done = 1,
  cfb_absent = 0,              // no such stream among the root's children
  cfb_not_compound = -1,       // no compound-file signature
  cfb_truncated = -2,          // the file ends inside its header
  cfb_bad_header = -3,         // version, byte order, sector sizes or cutoff not as MS-CFB defines them
  cfb_bad_fat = -4,            // the FAT's sectors (header DIFAT, DIFAT chain) lie outside the file or loop
  cfb_bad_directory = -5,      // directory chain, root entry or the root's sibling tree is damaged
  cfb_bad_mini_fat = -6,       // the mini FAT's chain leaves the file or loops
  cfb_bad_mini_stream = -7,    // the root entry's chain cannot hold the mini stream it claims
  cfb_bad_stream = -8,         // a stream's chain loops, leaves the file, or is too short for its size
};

// Every compound file begins with these bytes.
const uint8_t cfb_signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Directory object types (MS-CFB 2.6.1).
enum cfb_object_type { cfb_unused = 0, cfb_storage = 1, cfb_stream = 2, cfb_root = 5 };

// A directory entry's name is at most 31 UTF-16 code units; as UTF-8 that
// is at most 93 bytes (a surrogate pair, two units, is four bytes).
const int cfb_name_size = 96;

// One directory entry as read from the file.
struct cfb_entry {
  char name[cfb_name_size];  // UTF-8, NUL-terminated (an unpaired surrogate becomes U+FFFD)
  uint16_t name16[32];       // the name's UTF-16 code units, as stored
  int32_t name16_length;     // code units in name16, terminator excluded
  int32_t type;              // a cfb_object_type (other values are kept as found)
  uint32_t left;             // sibling tree: left and right siblings, first child
  uint32_t right;            // (0xFFFFFFFF: none)
  uint32_t child;
  uint32_t start;            // first sector (mini sector for a small stream)
  int64_t size;              // stream size in bytes (version 3: the low 32 bits only)
};

// An opened compound file. The image is the caller's and must outlive it;
// the tables are arena memory.
struct compound_file {
  const uint8_t *bytes;         // the whole file
  int64_t file_size;            // bytes at bytes
  int32_t major_version;        // 3 (512-byte sectors) or 4 (4096-byte sectors)
  uint32_t sector_shift;        // 9 or 12
  uint32_t sector_size;         // 1 << sector_shift
  uint32_t mini_cutoff;         // streams smaller than this live in the mini stream (4096)
  uint32_t sector_count;        // sectors after the header, a partial last one included
  uint32_t *fat;                // next sector of each sector
  uint32_t fat_count;           // entries in fat
  uint32_t first_mini_fat;      // first sector of the mini FAT chain
  cfb_entry *entries;           // the directory
  int32_t entry_count;          // entries in the directory
  int32_t *children;            // the root's children (entry indices), in tree order
  int32_t child_count;          // entries in children
  // The mini stream, read when a small stream is first wanted.
  int32_t mini_state;           // 0 not yet read, 1 ready, else the cfb_outcome that stopped it
  uint32_t *mini_fat;           // next mini sector of each mini sector
  uint32_t mini_fat_count;      // entries in mini_fat
  uint32_t *mini_sectors;       // the root's chain: regular sectors holding the mini stream, in order
  int64_t mini_stream_size;     // bytes of the mini stream
};

// No read of the package calls these yet (the legacy workbook reader and
// the encrypted-package check will), so they are marked as possibly unused
// where the package compiles them.
[[maybe_unused]] int cfb_open(compound_file *file, const char *bytes, int64_t size);
[[maybe_unused]] int cfb_find_stream(const compound_file *file, const char *name, int32_t *index);
[[maybe_unused]] int cfb_read_stream(compound_file *file, int32_t index, part_buffer *out);
[[maybe_unused]] int cfb_read_named_stream(compound_file *file, const char *name, part_buffer *out);
[[maybe_unused]] const char *cfb_outcome_text(int outcome);

}  // namespace

#endif
