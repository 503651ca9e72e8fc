// The workbook globals of a legacy .xls workbook stream (BIFF8, and BIFF5/7
// from Excel 5 and 95): the record layer, and the records before the first
// sheet that fill the workbook model: the sheet list (BOUNDSHEET), the
// shared strings (SST and its CONTINUE records, BIFF8), the cell formats
// whose number format shows a date (XF, FORMAT), the date system
// (DATEMODE) and the code page of BIFF5 byte strings (CODEPAGE). A stream
// that is encrypted (FILEPASS) or of an older BIFF says so.
#ifndef QUON_XLS_GLOBALS_H
#define QUON_XLS_GLOBALS_H

#include <cstdint>

#include "columns/cell_text.h"
#include "model/workbook.h"
#include "xls/code_page.h"
#include "quon.h"

namespace {

// How reading the globals ended.
enum xls_outcome {
  xls_done = 1,
  xls_not_biff = -1,     // the stream does not start with a BOF record
  xls_old_biff = -2,     // BIFF2, BIFF3 or BIFF4: a format quon does not read
  xls_encrypted = -3,    // a FILEPASS record: the workbook is password-protected
  xls_damaged = -4,      // a record runs past the stream's end, or a sheet or string record is cut short
};

// Record types of the globals, and those every substream has
// (OpenOffice.org's "Excel File Format" notes and MS-XLS 2.3).
const uint16_t record_bof = 0x0809;          // BIFF5 and later
const uint16_t record_bof_biff2 = 0x0009;
const uint16_t record_bof_biff3 = 0x0209;
const uint16_t record_bof_biff4 = 0x0409;
const uint16_t record_eof = 0x000A;
const uint16_t record_filepass = 0x002F;
const uint16_t record_datemode = 0x0022;
const uint16_t record_codepage = 0x0042;
const uint16_t record_boundsheet = 0x0085;
const uint16_t record_sst = 0x00FC;
const uint16_t record_continue = 0x003C;
const uint16_t record_format = 0x041E;
const uint16_t record_xf = 0x00E0;
const uint16_t record_font = 0x0031;
const uint16_t record_style = 0x0293;
const uint16_t record_palette = 0x0092;
const uint16_t record_xfext = 0x087D;
const uint16_t record_styleext = 0x0892;
const uint16_t record_theme = 0x0896;
const uint16_t record_continuefrt12 = 0x087F;

// BIFF versions, as the BOF record gives them.
enum xls_version { biff5 = 0x0500, biff8 = 0x0600 };

// One record: its type and its data, inside the stream.
struct xls_record {
  uint16_t type;
  uint16_t length;
  const uint8_t *data;
};

// The record at *position: 1 with the record (position moves past it), 0 at
// the stream's end, xls_damaged where the record runs past the end. Every
// cell of a sheet is a record: the walk is inlined wherever it runs.
QUON_HOT int next_xls_record(part_buffer stream, int64_t *position, xls_record *out) {
  const int64_t at = *position;
  if (at >= stream.length) return 0;
  if (stream.length - at < 4) return xls_damaged;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(stream.bytes) + at;
  out->type = read_le16(p);
  out->length = read_le16(p + 2);
  if (stream.length - at - 4 < out->length) return xls_damaged;
  out->data = p + 4;
  *position = at + 4 + out->length;
  return 1;
}

// A record and the CONTINUE records after it, read as one sequence of
// bytes (the shared strings, a formula's long text).
struct continued_reader {
  const xls_record *segments;
  int32_t segment_count;
  int32_t segment;   // the segment being read
  int32_t offset;    // bytes of it read
};

struct xls_globals {
  int32_t version;     // biff5 or biff8
  int32_t codepage;    // CODEPAGE's value (1200 for BIFF8's UTF-16), 1252 when absent
  int32_t old_biff;    // for xls_old_biff: 2, 3 or 4
  int64_t claimed_strings;  // the SST's count of unique strings (-1: no SST)
  int64_t *sheet_starts;    // the sheets' offsets, ascending: where each sheet's records run to, for the progress display
  int64_t sheet_start_count;
  code_page_converter converter;  // BIFF5 byte strings' code page, where it is not Windows-1252
};

int64_t read_continued(part_buffer stream, int64_t *position, const xls_record &first, continued_reader *out);
bool continued_bytes(continued_reader *r, int64_t n, uint8_t *out);
bool continued_chars(continued_reader *r, int32_t count, int wide, char *out, int32_t *length);
int32_t put_xls_chars(const uint8_t *p, int32_t count, int wide, xls_globals *bytes_page, char *out);
text_span xls_text(const uint8_t *p, int32_t count, int wide, xls_globals *bytes_page);
bool read_format_record(const xls_record &record, xls_globals *globals, int32_t *id, text_span *code);

// The model's NA set must be filled before the globals are read: the
// shared strings are marked against it as they are decoded.
// A workbook whose BIFF5 strings are in a code page other than
// Windows-1252 holds its converter open in the globals until
// close_xls_globals, which its owner calls on every path out (an R error
// included).
[[maybe_unused]] int read_xls_globals(part_buffer stream, workbook_model *model, xls_globals *out);
[[maybe_unused]] void close_xls_globals(xls_globals *globals);

}  // namespace

#endif
