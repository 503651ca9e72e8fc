// The package part reader: the ZIP central directory read by libzip from
// the file, small parts inflated straight into buffers of
// their final size and checked against their CRC-32 (worksheet parts are
// streamed instead: part_stream.h).
#ifndef QUON_XLSX_PACKAGE_PART_READER_H
#define QUON_XLSX_PACKAGE_PART_READER_H

#include <cstdint>

#include <zip.h>

#include "model/workbook.h"
#include "xlsx/markup/scan.h"
#include "xlsx/package/inflate.h"
#include "quon.h"

namespace {

struct string_item_hook;

// Part names live in fixed slots: at most 511 bytes and a NUL.
const int part_path_size = 512;

// How open_package ended: open, or why not: what the file could not be
// opened as, and, where its first bytes tell, what it is instead.
enum open_result {
  open_ok = 1,
  open_not_regular = -1,     // a directory, named pipe, device or socket
  open_ole2 = -2,            // an OLE2 compound file: encrypted xlsx or legacy .xls
  open_unreadable = -3,      // the file cannot be opened or read (open_errno says why)
  open_empty = -4,           // no bytes at all
  open_text = -5,            // plain text: CSV, tab-separated values and the like
  open_markup = -6,          // markup: an HTML page (a web server's error page), XML
  open_damaged_zip = -7,     // begins as a ZIP archive, but its directory cannot be read
  open_not_zip = -8,         // binary content that is no ZIP archive
  open_biff = -9,            // a bare BIFF stream: a legacy workbook with no container
};

// The opened xlsx package of one call. The first three fields belong to the
// part reader; the rest are filled by the read pipeline and the loaders,
// which put what the parts say of the workbook in the caller's model.
struct xlsx_package {
  zip_t *zip;                          // central-directory reader; null when closed
  int64_t file_size;                   // bytes in the file (stored bytes cannot be more)
  int32_t open_errno;                  // errno of a failed open or first read (open_unreadable)
  inflate_stream *inflater;            // shared inflater (arena), calling thread only
  part_buffer workbook;                // the workbook part
  part_buffer relationships;           // its relationships part (null bytes when absent)
  char workbook_path[part_path_size];  // the workbook part's name (xl/workbook.xml unless the package says otherwise)
  char relationships_path[part_path_size];    // its relationships part's name
  char shared_strings_path[part_path_size];   // shared strings part's name
  char styles_path[part_path_size];           // styles part's name
  tag_prefix workbook_prefix;          // element prefix of the workbook part
  workbook_model *model;               // what the workbook's parts say, filled by the loaders
  const char *failed_metadata_part;    // shared strings or styles part that failed
  int32_t failed_metadata_result;      // why it failed (an extract_result)
  const char *cut_record_part;        // a binary part whose last record runs past its end (the part is whole)
  const char *utf16_part;              // a part quon reads that is XML in UTF-16, or null
  char oversized_part[part_path_size]; // a part to be held whole that claims more than quon holds; "" when none
  int64_t oversized_part_size;         // its claimed size
  int32_t shared_strings_outcome;      // how loading the shared strings ended (strings_outcome)
  const string_item_hook *item_hook;   // what else a read of cells takes of each string item; null for a read of values
};

// Where a workbook's bytes are: a file, or memory (a raw vector).
struct workbook_source {
  const char *path;    // how messages name the workbook, in the session's encoding: the file, unless image is set
  const char *image;   // the workbook's bytes, or null
  int64_t image_size;  // bytes at image
  const char *file;    // the file's name as platform_open_file takes it (runtime/platform.h); unused with image
};

// An entry as the central directory describes it, with its stored bytes
// copied out of the archive (data is null until they are).
struct zip_entry {
  const char *data;    // compressed bytes in arena memory
  uint64_t comp_size;  // bytes at data
  uint64_t size;       // claimed uncompressed size
  uint32_t crc;        // claimed CRC-32 of the uncompressed bytes
  int32_t method;      // compression method (0 stored, 8 deflate, other: unsupported)
};

bool same_part_name(const char *entry, const char *name);
int stat_entry(xlsx_package *package, const char *name, zip_uint64_t *index, zip_entry *out);
bool usable_entry(const zip_entry *entry);
int open_package(xlsx_package *package, const char *path);
int open_package_image(xlsx_package *package, const char *bytes, int64_t size);
// What the first n bytes of a file show it is, as an open_result: a
// compound file or bare BIFF stream (open_ole2, open_biff), or what a file
// that opens as no ZIP archive is instead.
int classify_content(const unsigned char *head, int64_t n);
int open_source(xlsx_package *package, const workbook_source *source);
void close_package(xlsx_package *package);
// What extract_part finds: the part read, no such part, or why it cannot
// be read.
enum extract_result { extract_done = 1, extract_absent = 0, extract_damaged = -1, extract_crc_mismatch = -2 };

int extract_part(xlsx_package *package, const char *name, part_buffer *out);
int extract_part_bytes(xlsx_package *package, const char *name, part_buffer *out);
part_buffer utf16_part_as_utf8(part_buffer part);
int64_t claimed_part_size(xlsx_package *package, const char *name);
// What worksheet_part_state finds.
enum part_state { part_absent = 0, part_present = 1, part_damaged = -1 };

int worksheet_part_state(xlsx_package *package, const char *name);

}  // namespace

#endif
