#include "xlsb/tables.h"

#include <cstring>

#include "runtime/arena.h"
#include "runtime/host.h"
#include "xlsb/workbook.h"
#include "xlsb/records.h"

namespace {

// A wide string as UTF-8 in the host's scratch memory, which outlives the
// part's buffer.
text_span scratch_text(const xlsb_wide_string &s) {
  char *out = static_cast<char *>(host_scratch(static_cast<size_t>(s.count) * 3 + 1, 1));
  return text_span{out, put_wide_chars(s, out)};
}

// A BrtBeginList: rfxList (an RfX), lt, idList, crwHeader, crwTotals,
// flags, six table style formats and a connection id (4 bytes each), then
// stName (nullable), stDisplayName: the name formulas use, as xlsx's
// displayName.
bool read_list_begin(const xlsb_record &record, int64_t sheet, table_entry *out) {
  const uint8_t *end = record.data + record.size;
  if (record.size < 64) return false;
  const uint8_t *p = record.data + 64;
  xlsb_wide_string name;
  xlsb_wide_string display;
  if (!read_wide_string(&p, end, &name, true) || !read_wide_string(&p, end, &display, false)) return false;
  const xlsb_area area = read_area(record.data);
  const text_span ref = area_text(area);
  if (ref.ptr == nullptr) return false;
  *out = table_entry{text_span{nullptr, 0}, sheet, text_span{nullptr, 0}, 0, 0, nullptr, 0};
  out->name = scratch_text(display.count > 0 || name.null ? display : name);
  char *kept = static_cast<char *>(host_scratch(static_cast<size_t>(ref.len), 1));
  std::memcpy(kept, ref.ptr, static_cast<size_t>(ref.len));
  out->ref = text_span{kept, ref.len};
  out->header_rows = read_le32(record.data + 24) != 0;
  out->totals_rows = read_le32(record.data + 28) != 0;
  return out->name.len > 0;
}

// A BrtBeginListCol: idField, ilta, three formats and idqsif (4 bytes
// each), then stName and stCaption (both nullable): the column's name is
// its caption, as xlsx's tableColumn name, or its name where it has none.
text_span list_column_name(const xlsb_record &record) {
  const uint8_t *end = record.data + record.size;
  if (record.size < 24) return text_span{"", 0};
  const uint8_t *p = record.data + 24;
  xlsb_wide_string name;
  xlsb_wide_string caption;
  if (!read_wide_string(&p, end, &name, true)) return text_span{"", 0};
  if (read_wide_string(&p, end, &caption, true) && !caption.null) return scratch_text(caption);
  return name.null ? text_span{"", 0} : scratch_text(name);
}

bool read_xlsb_table(part_buffer part, int64_t sheet, table_entry *out) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(part.bytes);
  const uint8_t *end = p + (part.bytes != nullptr ? part.length : 0);
  bool begun = false;
  int64_t capacity = 0;
  xlsb_record record;
  int step;
  while ((step = next_xlsb_record(&p, end, &record)) == xlsb_read) {
    if (!begun) {
      if (record.type == brt_begin_list) {
        if (!read_list_begin(record, sheet, out)) return false;
        begun = true;
      }
      continue;
    }
    if (record.type == brt_end_list || record.type == brt_end_list_cols) return true;  // the columns are all read
    if (record.type != brt_begin_list_col) continue;
    if (out->column_count == capacity) {
      const int64_t more = capacity > 0 ? 2 * capacity : 8;
      text_span *grown = static_cast<text_span *>(host_scratch(static_cast<size_t>(more), sizeof(text_span)));
      if (out->column_count > 0) std::memcpy(grown, out->columns, sizeof(text_span) * static_cast<size_t>(out->column_count));
      out->columns = grown;
      capacity = more;
    }
    out->columns[out->column_count++] = list_column_name(record);
  }
  // A part whose records end (whole) after the table's are read as far as
  // they go, as a table part of xlsx read to its end.
  return begun && step == xlsb_end;
}

// The table parts the worksheets' relationships name, each held whole
// while it is read (a table part is a few records), in the order found.
void read_xlsb_tables(xlsx_package *package, const pending_table *tables, int64_t count, workbook_model *model) {
  int64_t capacity = 0;
  for (int64_t i = 0; i < count; i++) {
    const char *name = zip_get_name(package->zip, static_cast<zip_uint64_t>(tables[i].entry), ZIP_FL_ENC_RAW);
    if (name == nullptr) continue;
    const arena_mark mark = arena_position();
    part_buffer part = {nullptr, 0};
    table_entry entry;
    const bool read = extract_xlsb_part(package, name, &part) == 1 && read_xlsb_table(part, tables[i].sheet, &entry);
    arena_rewind(mark);
    if (!read) continue;
    model->tables = static_cast<table_entry *>(grow_items(model->tables, model->table_count, &capacity, sizeof(table_entry)));
    model->tables[model->table_count++] = entry;
  }
}

}  // namespace
