#include "xls/globals.h"

#include <algorithm>
#include <cstring>

#include "columns/cell_text.h"
#include "columns/column_store.h"
#include "runtime/arena.h"
#include "xls/names.h"

namespace {

// Windows-1252's characters at 0x80..0x9F; the rest of its bytes are
// Latin-1's. The five bytes it leaves undefined keep their C1 code points,
// as Windows converts them.
const uint16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// count characters at p as UTF-8 into out (room for 3 bytes a character
// and a terminator): UTF-16LE code units (wide, an unpaired surrogate
// becoming U+FFFD), or bytes that are the low bytes of UTF-16 code units
// (BIFF8's compressed strings: Latin-1), or, given the globals that say
// their code page (bytes_page), BIFF5's byte strings: Windows-1252 unless
// the workbook names another. Returns the bytes written, terminator
// excluded.
int32_t put_xls_chars(const uint8_t *p, int32_t count, int wide, xls_globals *bytes_page, char *out) {
  if (bytes_page != nullptr && bytes_page->converter.handle != nullptr)
    return convert_code_page(&bytes_page->converter, p, count, out);
  const bool cp1252 = bytes_page != nullptr;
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
  return o;
}

// The same, in arena memory.
text_span xls_text(const uint8_t *p, int32_t count, int wide, xls_globals *bytes_page) {
  char *out = static_cast<char *>(arena_alloc(static_cast<uint64_t>(count) * 3 + 1));
  return text_span{out, put_xls_chars(p, count, wide, bytes_page, out)};
}

// A BOUNDSHEET record into the sheet list: the stream position of the
// sheet's BOF, its visibility, its kind, and its name (BIFF8: a short
// string with its own flags; BIFF5: a byte count and bytes).
int read_boundsheet(const xls_record &record, xls_globals *globals, sheet_entry *out) {
  const int32_t version = globals->version;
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
  out->dimension = text_span{nullptr, 0};
  const int32_t count = d[6];
  if (version == biff8) {
    const int wide = d[7] & 1;
    if (8 + static_cast<int64_t>(count) * (wide ? 2 : 1) > record.length) return xls_damaged;
    out->name = xls_text(d + 8, count, wide, nullptr);
  } else {
    if (7 + count > record.length) return xls_damaged;
    out->name = xls_text(d + 7, count, 0, globals);
  }
  return 1;
}

// Only a string's characters care where a record ends: the next record
// starts with a byte that says whether the rest of them are one or two
// bytes wide.
int64_t segment_left(const continued_reader *r) {
  return r->segment < r->segment_count ? r->segments[r->segment].length - r->offset : 0;
}

// The next segment with bytes in it, or false at the end.
bool next_segment(continued_reader *r) {
  while (r->segment < r->segment_count && segment_left(r) == 0) {
    r->segment++;
    r->offset = 0;
  }
  return r->segment < r->segment_count;
}

// n bytes into out (null: skipped), across segments; false where they run out.
bool continued_bytes(continued_reader *r, int64_t n, uint8_t *out) {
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
// never split by a boundary. False where the records end first (or split
// a code unit); out and *length then hold the characters before that.
bool continued_chars(continued_reader *r, int32_t count, int wide, char *out, int32_t *length) {
  int32_t o = 0;
  uint32_t pending_high = 0;  // a high surrogate waiting for its low half
  bool whole = true;
  for (int32_t done = 0; done < count;) {
    if (segment_left(r) == 0) {
      // Characters that go on in the next record: its first byte gives
      // their width (also where the string's header ended the last one).
      if (!next_segment(r)) {
        whole = false;
        break;
      }
      wide = r->segments[r->segment].data[r->offset] & 1;
      r->offset++;
      continue;
    }
    const int64_t unit = wide ? 2 : 1;
    int64_t fit = segment_left(r) / unit;
    if (fit == 0) {  // a code unit split by a record boundary
      whole = false;
      break;
    }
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
  return whole;
}

// A record and the CONTINUE records after it (position is past the
// record, and moves past them), as one sequence of bytes. Returns their
// total length.
int64_t read_continued(part_buffer stream, int64_t *position, const xls_record &first, continued_reader *out) {
  int32_t count = 1;
  int64_t total = first.length;
  for (int64_t at = *position;;) {
    xls_record next;
    if (next_xls_record(stream, &at, &next) != 1 || next.type != record_continue) break;
    count++;
    total += next.length;
  }
  xls_record *segments = static_cast<xls_record *>(arena_alloc(sizeof(xls_record) * static_cast<uint64_t>(count)));
  segments[0] = first;
  for (int32_t i = 1; i < count; i++) next_xls_record(stream, position, &segments[i]);
  *out = continued_reader{segments, count, 0, 0};
  return total;
}

// Room for one more shared string: the arrays double when full (the old
// copies stay in the arena: at most as much again).
void grow_shared_strings(workbook_model *model, int64_t *capacity) {
  if (model->shared_string_count < *capacity) return;
  const int64_t grown = *capacity > 0 ? *capacity * 2 : 64;
  text_span *strings = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(grown)));
  uint8_t *na = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(grown)));
  const size_t count = static_cast<size_t>(model->shared_string_count);
  if (count > 0) {
    std::memcpy(strings, model->shared_strings, sizeof(text_span) * count);
    std::memcpy(na, model->shared_string_na, count);
  }
  model->shared_strings = strings;
  model->shared_string_na = na;
  *capacity = grown;
}

// One string of the table into *out: a character count, flags (wide, rich
// runs, phonetic data), the counts of those, the characters, then the runs
// and the phonetic data, skipped. 0 where the records end before its
// header, xls_damaged where they end inside it.
int read_sst_string(continued_reader *reader, text_span *out) {
  uint8_t head[3];
  if (!continued_bytes(reader, 3, head)) return 0;
  const int32_t chars = read_le16(head);
  const uint8_t flags = head[2];
  uint8_t counts[6];
  int32_t runs = 0;
  int64_t phonetic = 0;
  if ((flags & 0x08) != 0) {
    if (!continued_bytes(reader, 2, counts)) return xls_damaged;
    runs = read_le16(counts);
  }
  if ((flags & 0x04) != 0) {
    if (!continued_bytes(reader, 4, counts)) return xls_damaged;
    phonetic = static_cast<int32_t>(read_le32(counts));
    if (phonetic < 0) return xls_damaged;
  }
  char *text = static_cast<char *>(arena_alloc(static_cast<uint64_t>(chars) * 3 + 4));
  int32_t length = 0;
  if (!continued_chars(reader, chars, flags & 1, text, &length)) return xls_damaged;
  if (!continued_bytes(reader, static_cast<int64_t>(runs) * 4 + phonetic, nullptr)) return xls_damaged;
  *out = text_span{text, length};
  return 1;
}

// The SST record and its CONTINUE records (position is past the SST) into
// the model's shared strings, each marked where it is an NA text. The
// strings are those the records hold: fewer than the table's count of
// unique strings says are kept as they are; more are read too (some
// writers count too few), though past that count a string cut short is
// taken for what follows the table, not for damage.
int read_sst(part_buffer stream, int64_t *position, const xls_record &sst, workbook_model *model, int64_t *claimed) {
  if (sst.length < 8) return xls_damaged;
  continued_reader reader;
  const int64_t total = read_continued(stream, position, sst, &reader);
  reader.offset = 8;
  const int64_t unique = static_cast<int32_t>(read_le32(sst.data + 4));
  *claimed = unique;
  // Each string takes at least three bytes: the count is believed no
  // further than the bytes can hold.
  int64_t capacity = unique < 0 ? 0 : unique;
  if (capacity > total / 3 + 1) capacity = total / 3 + 1;
  model->shared_strings = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(capacity)));
  model->shared_string_na = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(capacity)));
  model->shared_string_count = 0;
  // Cells index strings with 32 bits, and the model counts them so.
  while (model->shared_string_count < INT32_MAX) {
    text_span item;
    const int read = read_sst_string(&reader, &item);
    if (read == 0) break;
    if (read != 1) {
      if (model->shared_string_count < unique) return read;
      break;
    }
    grow_shared_strings(model, &capacity);
    const text_span trimmed = trim_span(item);
    model->shared_strings[model->shared_string_count] = item;
    model->shared_string_na[model->shared_string_count] = static_cast<uint8_t>(is_na_text(&model->na, trimmed.ptr, trimmed.len));
    model->shared_string_count++;
  }
  return 1;
}

// The number formats and cell formats (XF) of the globals, for the date
// styles: one flag per XF, in the order cells refer to them by.
struct xls_styles {
  int32_t *xf_formats;    // number format id of each XF
  int32_t xf_count;
  int32_t xf_capacity;
  int32_t *date_formats;  // ids of custom formats whose code shows a date
  int32_t date_format_count;
  int32_t date_format_capacity;
};

// Appends to an arena array that doubles when full (the old copy stays in
// the arena: at most as much again).
void append_id(int32_t **items, int32_t *count, int32_t *capacity, int32_t value) {
  if (*count == *capacity) {
    const int32_t grown = *capacity > 0 ? *capacity * 2 : 64;
    int32_t *fresh = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(grown)));
    if (*count > 0) std::memcpy(fresh, *items, sizeof(int32_t) * static_cast<size_t>(*count));
    *items = fresh;
    *capacity = grown;
  }
  (*items)[(*count)++] = value;
}

// A FORMAT record: its id, and its code (BIFF8: a string with its own
// flags; BIFF5: a byte count and bytes). False for a record too short for
// them.
bool read_format_record(const xls_record &record, xls_globals *globals, int32_t *id, text_span *code) {
  const uint8_t *d = record.data;
  if (record.length < 3) return false;
  *id = read_le16(d);
  if (globals->version == biff8) {
    if (record.length < 5) return false;
    const int32_t count = read_le16(d + 2);
    const int wide = d[4] & 1;
    if (5 + static_cast<int64_t>(count) * (wide ? 2 : 1) > record.length) return false;
    *code = xls_text(d + 5, count, wide, nullptr);
  } else {
    const int32_t count = d[2];
    if (3 + count > record.length) return false;
    *code = xls_text(d + 3, count, 0, globals);
  }
  return true;
}

// Only the ASCII letters of the code matter to the date rule.
void read_format(const xls_record &record, xls_globals *globals, xls_styles *styles) {
  int32_t id;
  text_span code;
  if (read_format_record(record, globals, &id, &code) && is_date_format_code(code))
    append_id(&styles->date_formats, &styles->date_format_count, &styles->date_format_capacity, id);
}

// The flags the cells' XF indices look up: 1 where the XF's number format
// shows a date.
void make_date_styles(xls_styles *styles, workbook_model *model) {
  int32_t *dates = styles->date_formats;
  const int32_t date_count = styles->date_format_count;
  // Sorted, so that each XF costs a binary search however many formats
  // the workbook defines.
  std::sort(dates, dates + date_count);
  uint8_t *flags = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(styles->xf_count) + 1));
  for (int32_t i = 0; i < styles->xf_count; i++) {
    const int32_t id = styles->xf_formats[i];
    flags[i] = is_builtin_date_format(id) || std::binary_search(dates, dates + date_count, id);
  }
  model->date_styles = flags;
  model->date_style_count = styles->xf_count;
}

// The sheets' offsets in stream order, so that a sheet finds where the
// next one starts by a binary search, however long the list.
void sort_sheet_starts(const workbook_model *model, xls_globals *out) {
  const int64_t n = model->sheet_count;
  out->sheet_starts = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * static_cast<uint64_t>(n + 1)));
  for (int64_t i = 0; i < n; i++) out->sheet_starts[i] = model->sheets[i].offset;
  std::sort(out->sheet_starts, out->sheet_starts + n);
  out->sheet_start_count = n;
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
  model->date_styles = nullptr;
  model->date_style_count = 0;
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
  xls_styles styles;
  std::memset(&styles, 0, sizeof styles);
  xls_name_records names;
  std::memset(&names, 0, sizeof names);
  model->names = nullptr;
  model->name_count = 0;
  while ((found = next_xls_record(stream, &position, &record)) == 1) {
    switch (record.type) {
      case record_eof:
        make_date_styles(&styles, model);
        sort_sheet_starts(model, out);
        // BIFF5 compiles a name's references differently; its names are
        // not read.
        if (out->version == biff8) read_xls_names(&names, model);
        return xls_done;
      case record_name:
      case record_supbook:
      case record_externsheet:
        keep_name_record(&names, record);
        break;
      case record_format:
        read_format(record, out, &styles);
        break;
      case record_xf:
        // Every XF takes its place in the index, a short one without a format.
        append_id(&styles.xf_formats, &styles.xf_count, &styles.xf_capacity,
                  record.length >= 4 ? read_le16(record.data + 2) : 0);
        break;
      case record_filepass: return xls_encrypted;
      case record_datemode:
        if (record.length >= 2) model->date1904 = read_le16(record.data) == 1;
        break;
      case record_codepage:
        if (record.length < 2) break;
        out->codepage = read_le16(record.data);
        // BIFF8 strings are UTF-16 whatever the code page says.
        if (out->version == biff5 && out->converter.handle == nullptr && !out->converter.missing)
          open_code_page(out->codepage, &out->converter);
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
        const int read = read_boundsheet(record, out, &entry);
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

void close_xls_globals(xls_globals *globals) { close_code_page(&globals->converter); }

}  // namespace
