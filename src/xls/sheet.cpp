#include "xls/sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "columns/cell_text.h"
#include "columns/hidden.h"
#include "columns/merged.h"
#include "columns/store_writer.h"
#include "runtime/arena.h"
#include "runtime/progress.h"
#include "runtime/threads.h"

namespace {

// Cell records of a sheet substream (MS-XLS 2.3; BIFF5/7 uses the same
// numbers and layouts, with byte strings).
const uint16_t record_number = 0x0203;
const uint16_t record_rk = 0x027E;
const uint16_t record_mulrk = 0x00BD;
const uint16_t record_label = 0x0204;
const uint16_t record_labelsst = 0x00FD;
const uint16_t record_rstring = 0x00D6;
const uint16_t record_boolerr = 0x0205;
const uint16_t record_formula = 0x0006;
// BIFF3 and BIFF4 numbered FORMULA 0x0406; some writers of BIFF8 still use
// that number for records of BIFF8's layout, which Excel reads.
const uint16_t record_formula_biff4 = 0x0406;
const uint16_t record_string = 0x0207;
const uint16_t record_mergedcells = 0x00E5;
// Records that say which rows and columns are hidden, for a read that
// leaves them out.
const uint16_t record_row = 0x0208;
const uint16_t record_colinfo = 0x007D;
const uint16_t record_defaultrowheight = 0x0225;

// Substream types a BOF record gives; worksheets (dialog sheets share their
// type) and Excel 4 macro sheets hold cells. Charts and modules read as
// empty: the numbers and texts in a chart's records are its series' cached
// values, not cells.
const uint16_t substream_globals = 0x0005;
const uint16_t substream_worksheet = 0x0010;
const uint16_t substream_macro_sheet = 0x0040;

const uint32_t xls_last_column = 0xFF;  // IV
const uint32_t xls_row_count = 65536;

// A MERGEDCELLS record: a count, then per area its first and last rows and
// columns, 16 bits each. A count beyond the record's length keeps the
// areas the record holds; Excel writes long lists as several records.
void read_merged_cells(store_writer *writer, const xls_record &record) {
  if (record.length < 2) return;
  int32_t count = read_le16(record.data);
  if (count > (record.length - 2) / 8) count = (record.length - 2) / 8;
  for (int32_t i = 0; i < count; i++) {
    const uint8_t *area = record.data + 2 + 8 * i;
    add_merged_area(writer, read_le16(area), read_le16(area + 2), read_le16(area + 4), read_le16(area + 6),
                    xls_row_count, xls_last_column + 1);
  }
}

struct xls_sheet_reader {
  store_writer writer;
  const sheet_window *window;
  hidden_marks *hidden;      // the window's marks of hidden rows and columns, or null
  part_buffer stream;
  int biff8;
  xls_globals *globals;      // BIFF5 texts' code page
  int64_t last_row;          // largest row number read (0-based); -1 while none
  int64_t cells_past_last_column;  // cells whose column lies past IV
  int64_t texts_cut_short;   // texts whose character count runs past their record
  // A formula whose result is text: the text is in the STRING record that
  // follows it, which fills this cell (when it lies in the window).
  int pending;
  int32_t pending_c;
  int64_t pending_r;
};

// A cell's place in the stores: false where it lies outside the window.
inline bool cell_place(xls_sheet_reader *s, uint32_t row, uint32_t column, int32_t *c, int64_t *r) {
  // A .xls sheet has 256 columns (A to IV); a cell past them is damage,
  // which would otherwise widen the sheet by thousands of empty columns.
  if (column > xls_last_column) {
    s->cells_past_last_column++;
    return false;
  }
  if (row > s->last_row) s->last_row = row;
  const sheet_window *w = s->window;
  if (row < static_cast<uint32_t>(w->first_row) || (w->end_row >= 0 && row >= static_cast<uint32_t>(w->end_row)))
    return false;
  if (column < static_cast<uint32_t>(w->first_col) || (w->end_col >= 0 && column >= static_cast<uint32_t>(w->end_col)))
    return false;
  const int64_t offset = static_cast<int64_t>(column) - w->first_col;
  if (offset >= max_columns) return false;
  *c = static_cast<int32_t>(offset);
  *r = static_cast<int64_t>(row) - w->first_row;
  return true;
}

// The string of a LABEL, RSTRING or STRING record, whose character count
// starts at byte `at` of its data, into a text cell. BIFF8: a flags byte
// follows the count, and characters that do not fit go on in CONTINUE
// records (position moves past them). BIFF5: bytes of the code page. A
// string whose count runs past its records keeps the characters they
// hold, and is counted for the sheet's warning.
void store_string(xls_sheet_reader *s, int64_t *position, const xls_record &record, int32_t at, int32_t c,
                  int64_t r) {
  if (record.length < at + 2) {
    s->texts_cut_short++;
    return store_na_cell(&s->writer, c, r);
  }
  const int32_t count = read_le16(record.data + at);
  if (s->biff8 && record.length < at + 3) {
    if (count > 0) s->texts_cut_short++;
    return store_na_cell(&s->writer, c, r);
  }
  char *room = text_room(&s->writer, static_cast<uint64_t>(count) * 3 + 4);
  if (room == nullptr) return;
  int32_t length = 0;
  if (!s->biff8) {
    const int32_t fit = record.length - at - 2;
    if (count > fit) s->texts_cut_short++;
    length = put_xls_chars(record.data + at + 2, count < fit ? count : fit, 0, s->globals, room);
  } else {
    const int wide = record.data[at + 2] & 1;
    if (at + 3 + static_cast<int64_t>(count) * (wide ? 2 : 1) <= record.length) {
      length = put_xls_chars(record.data + at + 3, count, wide, nullptr, room);
    } else {
      continued_reader reader;
      read_continued(s->stream, position, record, &reader);
      reader.offset = at + 3;
      if (!continued_chars(&reader, count, wide, room, &length)) s->texts_cut_short++;
    }
  }
  store_text_cell(&s->writer, c, r, text_span{room, length}, true, false);
}

// A FORMULA record's cached result: a number, or (its last two bytes all
// ones) a text in the STRING record that follows, a boolean, an error or
// an empty text.
void store_formula(xls_sheet_reader *s, const uint8_t *d, int32_t c, int64_t r) {
  const uint8_t *result = d + 6;
  const int32_t style = read_le16(d + 4);
  if (read_le16(result + 6) != 0xFFFF) return store_number_cell(&s->writer, c, r, style, read_le_double(result));
  switch (result[0]) {
    case 0:
      s->pending = 1;
      s->pending_c = c;
      s->pending_r = r;
      return;
    case 1: return store_boolean_cell(&s->writer, c, r, result[2] != 0);
    case 3: return store_text_cell(&s->writer, c, r, text_span{"", 0}, false, false);
    default: return store_na_cell(&s->writer, c, r);  // an error, or a result of no known kind
  }
}

// A record that hides rows or columns (MS-XLS 2.4.221 Row, 2.4.53
// ColInfo, 2.4.87 DefaultRowHeight; BIFF5/7 lays them out alike): a ROW
// record's row (bytes 0-1) is hidden where fDyZero, bit 5 of its flags at
// byte 12, is set; a COLINFO record's columns colFirst to colLast (bytes
// 0-3) where fHidden, bit 0 of its flags at byte 8, is; and every row
// without a ROW record and without cells where DEFAULTROWHEIGHT's fDyZero,
// bit 1 of its flags at byte 0, says empty rows have no height.
void mark_hidden_record(hidden_marks *marks, const xls_record &record) {
  const uint8_t *d = record.data;
  if (record.type == record_row && record.length >= 16) {
    if (marks->rows != nullptr) mark_row(marks, read_le16(d), (read_le16(d + 12) & 0x0020) != 0);
  } else if (record.type == record_colinfo && record.length >= 10) {
    if ((read_le16(d + 8) & 0x0001) != 0) mark_hidden_columns(marks, read_le16(d), read_le16(d + 2));
  } else if (record.type == record_defaultrowheight && record.length >= 2) {
    if (marks->rows != nullptr) marks->unlisted_hidden = (read_le16(d) & 0x0002) != 0;
  }
}

// One record of the sheet's own substream.
void read_cell_record(xls_sheet_reader *s, int64_t *position, const xls_record &record) {
  const uint8_t *d = record.data;
  const int32_t length = record.length;
  int32_t c;
  int64_t r;
  // A formula's text belongs to the STRING record right after it (past an
  // array or shared formula that it anchors); any other cell ends the wait.
  if (record.type == record_string) {
    if (s->pending) {
      s->pending = 0;
      store_string(s, position, record, 0, s->pending_c, s->pending_r);
    }
    return;
  }
  uint16_t type = record.type;
  switch (type) {
    case record_number:
    case record_rk:
    case record_label:
    case record_labelsst:
    case record_rstring:
    case record_boolerr:
    case record_formula:
    case record_mulrk:
      break;
    default:
      // Looked for only among the records that are no cells, so that the
      // cells' own dispatch pays nothing for them.
      if (type != record_formula_biff4) {
        if (s->hidden != nullptr) mark_hidden_record(s->hidden, record);
        return;
      }
      type = record_formula;
      break;
  }
  if (s->pending) {
    s->pending = 0;
    store_na_cell(&s->writer, s->pending_c, s->pending_r);
  }
  if (length < 6) return;
  const uint32_t row = read_le16(d);
  const uint32_t column = read_le16(d + 2);
  const int32_t style = read_le16(d + 4);
  switch (type) {
    case record_number:
      if (length >= 14 && cell_place(s, row, column, &c, &r)) store_number_cell(&s->writer, c, r, style, read_le_double(d + 6));
      return;
    case record_rk:
      if (length >= 10 && cell_place(s, row, column, &c, &r)) store_number_cell(&s->writer, c, r, style, rk_number(read_le32(d + 6)));
      return;
    case record_mulrk: {
      // Row, first column, then six bytes a cell (style, RK), then the last column.
      const int32_t cells = (length - 6) / 6;
      for (int32_t i = 0; i < cells; i++) {
        const uint8_t *cell = d + 4 + 6 * i;
        if (cell_place(s, row, column + static_cast<uint32_t>(i), &c, &r))
          store_number_cell(&s->writer, c, r, read_le16(cell), rk_number(read_le32(cell + 2)));
      }
      return;
    }
    case record_labelsst:
      if (length >= 10 && cell_place(s, row, column, &c, &r))
        store_shared_cell(&s->writer, c, r, static_cast<int32_t>(read_le32(d + 6) & 0x7FFFFFFF));
      return;
    case record_label:
    case record_rstring:
      if (cell_place(s, row, column, &c, &r)) store_string(s, position, record, 6, c, r);
      return;
    case record_boolerr:
      if (length < 8 || !cell_place(s, row, column, &c, &r)) return;
      if (d[7] == 0) store_boolean_cell(&s->writer, c, r, d[6] != 0);
      else store_na_cell(&s->writer, c, r);
      return;
    case record_formula:
      if (length >= 20 && cell_place(s, row, column, &c, &r)) store_formula(s, d, c, r);
      return;
    default: return;
  }
}

// Reads the cells of the sheet whose substream starts at sheet->offset
// into the list's stores (the caller resets them), within the window. Cells of
// substreams nested inside it (a chart embedded in the sheet) are not the
// sheet's. A stream that ends before the sheet's EOF keeps the cells read
// and says where it was cut (list->truncated_row). Returns xls_done, or
// xls_sheet_misplaced where no BOF lies at the offset, or
// xls_sheet_globals where the BOF there begins the workbook globals (a
// damaged sheet list, which would otherwise read as an empty sheet).
int read_xls_sheet(part_buffer stream, xls_globals *globals, const workbook_model *model,
                   const sheet_entry *sheet, column_list *list, const sheet_window *window, uint8_t *used) {
  int64_t position = sheet->offset;
  xls_record record;
  if (position < 0 || next_xls_record(stream, &position, &record) != 1 || record.type != record_bof ||
      record.length < 4)
    return xls_sheet_misplaced;
  const uint16_t type = read_le16(record.data + 2);
  if (type == substream_globals) return xls_sheet_globals;
  if (type != substream_worksheet && type != substream_macro_sheet) return xls_done;

  xls_sheet_reader *s = static_cast<xls_sheet_reader *>(arena_alloc(sizeof(xls_sheet_reader)));
  std::memset(s, 0, sizeof *s);
  // cell_place keeps every column offset within a .xls sheet's 256 columns.
  start_writer_columns(&s->writer, list, static_cast<int32_t>(xls_last_column) + 1);
  s->writer.date_styles = model->date_styles;
  s->writer.date_style_count = model->date_style_count;
  s->writer.shared_string_na = model->shared_string_na;
  s->writer.shared_string_count = model->shared_string_count;
  s->writer.na = &model->na;
  s->writer.shared_string_used = used;
  s->window = window;
  s->hidden = window->hidden;
  s->stream = stream;
  s->biff8 = globals->version == biff8;
  s->globals = globals;
  s->last_row = -1;

  // The sheet's records run to the next sheet's, or to the stream's end:
  // what the progress display measures.
  const int64_t start = sheet->offset;
  int64_t end = static_cast<int64_t>(stream.length);
  const int64_t *starts = globals->sheet_starts;
  const int64_t *starts_end = starts + (starts != nullptr ? globals->sheet_start_count : 0);
  const int64_t *next = std::upper_bound(starts, starts_end, start);
  if (next != starts_end && *next < end) end = *next;
  progress_expect(static_cast<uint64_t>(end > start ? end - start : 0));

  int depth = 1;
  int found;
  for (uint32_t records = 1; (found = next_xls_record(stream, &position, &record)) == 1; records++) {
    // Every 32768 records (a few milliseconds; longer where many NA texts
    // are compared with each cell): the host's look at an interrupt, which
    // may unwind the read, and at the progress display. Nothing here needs
    // closing.
    if ((records & 0x7FFF) == 0) {
      progress_reached(static_cast<uint64_t>(position - start));
      poll_interrupt();
    }
    if (record.type == record_bof) {
      depth++;
    } else if (record.type == record_eof) {
      if (--depth == 0) break;
    } else if (depth == 1 && record.type == record_mergedcells) {
      if (window->merged_areas) read_merged_cells(&s->writer, record);
    } else if (depth == 1) {
      read_cell_record(s, &position, record);
    }
  }
  if (s->pending) store_na_cell(&s->writer, s->pending_c, s->pending_r);
  merge_writer(list, &s->writer, used, model->shared_string_count);
  list->cells_past_last_column += s->cells_past_last_column;
  list->texts_cut_short += s->texts_cut_short;
  if (depth > 0) list->truncated_row = static_cast<int32_t>(s->last_row + 1 > 0 ? s->last_row + 1 : 1);
  return xls_done;
}

// The used range a worksheet's DIMENSIONS record states ("A1:C10"), which
// comes before its cells; null where the sheet has none, or states an
// empty one. BIFF8 counts rows in 32 bits, BIFF5 in 16; both give one past
// the last row and column.
text_span xls_sheet_dimension(part_buffer stream, const xls_globals *globals, const sheet_entry *sheet) {
  int64_t position = sheet->offset;
  xls_record record;
  if (position < 0 || next_xls_record(stream, &position, &record) != 1 || record.type != record_bof) return {nullptr, 0};
  const bool wide = globals->version == biff8;
  for (int records = 0; records < 4096 && next_xls_record(stream, &position, &record) == 1; records++) {
    if (record.type == record_eof || record.type == record_bof) break;
    if (record.type != 0x0200) continue;
    if (record.length < (wide ? 12 : 8)) break;
    const uint8_t *d = record.data;
    const int64_t first_row = wide ? read_le32(d) : read_le16(d);
    const int64_t end_row = wide ? read_le32(d + 4) : read_le16(d + 2);
    const int64_t first_col = read_le16(d + (wide ? 8 : 4));
    const int64_t end_col = read_le16(d + (wide ? 10 : 6));
    if (end_row <= first_row || end_col <= first_col || end_row > 65536 || end_col > 256) break;
    char *text = static_cast<char *>(arena_alloc(48));
    int n = column_letters(first_col + 1, text);
    n += std::snprintf(text + n, 48 - static_cast<size_t>(n), "%lld", static_cast<long long>(first_row + 1));
    if (end_row - first_row > 1 || end_col - first_col > 1) {
      text[n++] = ':';
      n += column_letters(end_col, text + n);
      n += std::snprintf(text + n, 48 - static_cast<size_t>(n), "%lld", static_cast<long long>(end_row));
    }
    return text_span{text, n};
  }
  return {nullptr, 0};
}

}  // namespace
