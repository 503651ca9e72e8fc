#include "xls/globals.h"

#include <cstring>

#include "columns/cell_text.h"
#include "columns/column_store.h"
#include "runtime/arena.h"

namespace {

// Record types of the globals (OpenOffice.org's "Excel File Format"
// notes and MS-XLS 2.3).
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

// The record at *position: 1 with the record (position moves past it), 0 at
// the stream's end, xls_damaged where the record runs past the end.
int next_xls_record(part_buffer stream, int64_t *position, xls_record *out) {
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

// Windows-1252's characters at 0x80..0x9F; the rest of its bytes are
// Latin-1's. The five bytes it leaves undefined keep their C1 code points,
// as Windows converts them.
const uint16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// count characters at p as UTF-8 in arena memory: UTF-16LE code units
// (wide, an unpaired surrogate becoming U+FFFD), or bytes that are the low
// bytes of UTF-16 code units (BIFF8's compressed strings: Latin-1), or
// Windows-1252 bytes (BIFF5's strings; other code pages are converted by
// the sheet reader's caller, which knows them).
text_span xls_text(const uint8_t *p, int32_t count, int wide, bool cp1252) {
  char *out = static_cast<char *>(arena_alloc(static_cast<uint64_t>(count) * 3 + 1));
  int32_t o = 0;
  uint32_t pending = 0;
  for (int32_t i = 0; i < count; i++) {
    if (wide) {
      o += put_utf16_unit(read_le16(p + 2 * i), &pending, out + o);
      continue;
    }
    uint32_t c = p[i];
    if (cp1252 && c >= 0x80 && c < 0xA0) c = cp1252_high[c - 0x80];
    o += encode_utf8(c, out + o);
  }
  o += end_utf16(&pending, out + o);
  out[o] = '\0';
  return text_span{out, o};
}

// A BOUNDSHEET record into the sheet list: the stream position of the
// sheet's BOF, its visibility, its kind, and its name (BIFF8: a short
// string with its own flags; BIFF5: a byte count and bytes).
int read_boundsheet(const xls_record &record, int32_t version, sheet_entry *out) {
  if (record.length < 8) return xls_damaged;
  const uint8_t *d = record.data;
  out->offset = read_le32(d);
  out->visibility = (d[4] & 3) == 1 ? sheet_hidden : (d[4] & 3) == 2 ? sheet_very_hidden : sheet_visible;
  switch (d[5]) {
    case 0: out->kind = sheet_worksheet; break;  // a dialog sheet too; its own BOF tells them apart
    case 1: out->kind = sheet_macrosheet; break;
    case 2: out->kind = sheet_chartsheet; break;
    default: out->kind = sheet_unknown; break;   // a Visual Basic module
  }
  out->locator = text_span{nullptr, 0};
  const int32_t count = d[6];
  if (version == biff8) {
    const int wide = d[7] & 1;
    if (8 + static_cast<int64_t>(count) * (wide ? 2 : 1) > record.length) return xls_damaged;
    out->name = xls_text(d + 8, count, wide, false);
  } else {
    if (7 + count > record.length) return xls_damaged;
    out->name = xls_text(d + 7, count, 0, true);
  }
  return 1;
}

// The shared strings' bytes: the SST record's data and the CONTINUE
// records after it, read as one sequence. Only a string's characters care
// where a record ends: the next record starts with a byte that says
// whether the rest of them are one or two bytes wide.
struct sst_reader {
  const xls_record *segments;
  int32_t segment_count;
  int32_t segment;   // the segment being read
  int32_t offset;    // bytes of it read
};

inline int64_t segment_left(const sst_reader *r) {
  return r->segment < r->segment_count ? r->segments[r->segment].length - r->offset : 0;
}

// The next segment with bytes in it, or false at the end.
bool next_segment(sst_reader *r) {
  while (r->segment < r->segment_count && segment_left(r) == 0) {
    r->segment++;
    r->offset = 0;
  }
  return r->segment < r->segment_count;
}

// n bytes into out (null: skipped), across segments; false where they run out.
bool sst_bytes(sst_reader *r, int64_t n, uint8_t *out) {
  while (n > 0) {
    if (!next_segment(r)) return false;
    const int64_t left = segment_left(r);
    const int64_t take = n < left ? n : left;
    if (out != nullptr) {
      std::memcpy(out, r->segments[r->segment].data + r->offset, static_cast<size_t>(take));
      out += take;
    }
    r->offset += static_cast<int32_t>(take);
    n -= take;
  }
  return true;
}

// count characters as UTF-8 into out (room for 3 bytes a character, an
// astral one taking two code units): their width may change at each
// record boundary, where a flag byte gives the new one. A code unit is
// never split by a boundary.
bool sst_chars(sst_reader *r, int32_t count, int wide, char *out, int32_t *length) {
  int32_t o = 0;
  uint32_t pending_high = 0;  // a high surrogate waiting for its low half
  for (int32_t done = 0; done < count;) {
    if (segment_left(r) == 0) {
      // Characters that go on in the next record: its first byte gives
      // their width (also where the string's header ended the last one).
      if (!next_segment(r)) return false;
      wide = r->segments[r->segment].data[r->offset] & 1;
      r->offset++;
      continue;
    }
    const int64_t unit = wide ? 2 : 1;
    int64_t fit = segment_left(r) / unit;
    if (fit == 0) return false;  // a code unit split by a record boundary
    if (fit > count - done) fit = count - done;
    const uint8_t *p = r->segments[r->segment].data + r->offset;
    for (int64_t i = 0; i < fit; i++) {
      if (wide) o += put_utf16_unit(read_le16(p + 2 * i), &pending_high, out + o);
      else o += encode_utf8(p[i], out + o);
    }
    r->offset += static_cast<int32_t>(fit * unit);
    done += static_cast<int32_t>(fit);
  }
  o += end_utf16(&pending_high, out + o);
  out[o] = '\0';
  *length = o;
  return true;
}

// The SST record and its CONTINUE records (position is past the SST) into
// the model's shared strings, each marked where it is an NA text: a
// character count, flags (wide, rich runs, phonetic data), the counts of
// those, the characters, then the runs and the phonetic data, skipped.
int read_sst(part_buffer stream, int64_t *position, const xls_record &sst, workbook_model *model, int64_t *claimed) {
  if (sst.length < 8) return xls_damaged;
  // The CONTINUE records that follow belong to it.
  int32_t count = 1;
  int64_t total = sst.length;
  for (int64_t at = *position;;) {
    xls_record next;
    if (next_xls_record(stream, &at, &next) != 1 || next.type != record_continue) break;
    count++;
    total += next.length;
  }
  xls_record *segments = static_cast<xls_record *>(arena_alloc(sizeof(xls_record) * static_cast<uint64_t>(count)));
  segments[0] = sst;
  for (int32_t i = 1; i < count; i++) next_xls_record(stream, position, &segments[i]);
  sst_reader reader = {segments, count, 0, 8};
  // Each string takes at least three bytes: the count that it claims is
  // believed no further than the bytes can hold.
  const int64_t unique = static_cast<int32_t>(read_le32(sst.data + 4));
  *claimed = unique;
  int64_t capacity = unique < 0 ? 0 : unique;
  if (capacity > total / 3 + 1) capacity = total / 3 + 1;
  model->shared_strings = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(capacity)));
  model->shared_string_na = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(capacity)));
  model->shared_string_count = 0;
  for (int64_t k = 0; k < capacity; k++) {
    uint8_t head[3];
    if (!sst_bytes(&reader, 3, head)) break;  // fewer strings than claimed: those there are kept
    const int32_t chars = read_le16(head);
    const uint8_t flags = head[2];
    uint8_t counts[6];
    int32_t runs = 0;
    int64_t phonetic = 0;
    if ((flags & 0x08) != 0) {
      if (!sst_bytes(&reader, 2, counts)) return xls_damaged;
      runs = read_le16(counts);
    }
    if ((flags & 0x04) != 0) {
      if (!sst_bytes(&reader, 4, counts)) return xls_damaged;
      phonetic = static_cast<int32_t>(read_le32(counts));
      if (phonetic < 0) return xls_damaged;
    }
    char *text = static_cast<char *>(arena_alloc(static_cast<uint64_t>(chars) * 3 + 4));
    int32_t length = 0;
    if (!sst_chars(&reader, chars, flags & 1, text, &length)) return xls_damaged;
    if (!sst_bytes(&reader, static_cast<int64_t>(runs) * 4 + phonetic, nullptr)) return xls_damaged;
    const text_span item = {text, length};
    const text_span trimmed = trim_span(item);
    model->shared_strings[model->shared_string_count] = item;
    model->shared_string_na[model->shared_string_count] = static_cast<uint8_t>(is_na_text(&model->na, trimmed.ptr, trimmed.len));
    model->shared_string_count++;
  }
  return 1;
}

// Reads the globals, from the stream's first BOF to its EOF, into the model
// (its sheet list, shared strings and date system). Returns xls_done, or
// why not.
int read_xls_globals(part_buffer stream, workbook_model *model, xls_globals *out) {
  std::memset(out, 0, sizeof *out);
  out->codepage = 1252;
  out->claimed_strings = -1;
  model->sheets = nullptr;
  model->sheet_count = 0;
  model->shared_strings = nullptr;
  model->shared_string_na = nullptr;
  model->shared_string_count = 0;
  model->date1904 = 0;
  int64_t position = 0;
  xls_record record;
  int found = next_xls_record(stream, &position, &record);
  if (found != 1) return found == 0 ? xls_not_biff : found;
  switch (record.type) {
    case record_bof: break;
    case record_bof_biff2: out->old_biff = 2; return xls_old_biff;
    case record_bof_biff3: out->old_biff = 3; return xls_old_biff;
    case record_bof_biff4: out->old_biff = 4; return xls_old_biff;
    default: return xls_not_biff;
  }
  if (record.length < 4) return xls_damaged;
  // BIFF7 writes 0x0500 as BIFF5 does; anything else that a BOF of this
  // type carries is read as BIFF8, whose records later versions kept.
  out->version = read_le16(record.data) == biff5 ? biff5 : biff8;

  // A sheet record takes at least 12 bytes with its header: the stream
  // bounds how many there can be.
  const int64_t most_sheets = stream.length / 12 + 1;
  model->sheets = static_cast<sheet_entry *>(arena_alloc(sizeof(sheet_entry) * static_cast<uint64_t>(most_sheets)));
  while ((found = next_xls_record(stream, &position, &record)) == 1) {
    switch (record.type) {
      case record_eof: return xls_done;
      case record_filepass: return xls_encrypted;
      case record_datemode:
        if (record.length >= 2) model->date1904 = read_le16(record.data) == 1;
        break;
      case record_codepage:
        if (record.length >= 2) out->codepage = read_le16(record.data);
        break;
      case record_sst: {
        if (out->version != biff8) break;
        const int read = read_sst(stream, &position, record, model, &out->claimed_strings);
        if (read != 1) return read;
        break;
      }
      case record_boundsheet: {
        if (model->sheet_count >= most_sheets) return xls_damaged;
        sheet_entry &entry = model->sheets[model->sheet_count];
        const int read = read_boundsheet(record, out->version, &entry);
        if (read != 1) return read;
        model->sheet_count++;
        break;
      }
      default: break;
    }
  }
  // A globals substream without its EOF: cut short.
  return found == 0 ? xls_damaged : found;
}

}  // namespace
