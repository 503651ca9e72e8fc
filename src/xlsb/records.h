// The record layer of the .xlsb format's binary parts (workbook, shared
// strings, styles, worksheets, tables): each part is a sequence of records,
// each a type, a size and that many bytes; and the little-endian structures
// the records hold (wide strings, RK numbers, cell headers, areas). Every
// reader is bounded by the range it is given and never reads past it.
#ifndef QUON_XLSB_RECORDS_H
#define QUON_XLSB_RECORDS_H

#include <cstdint>

#include "columns/cell_text.h"
#include "quon.h"

namespace {

// Record types of every part that quon reads (the format numbers them so).
enum xlsb_record_type : uint32_t {
  brt_row_hdr = 0,
  brt_cell_blank = 1,
  brt_cell_rk = 2,
  brt_cell_error = 3,
  brt_cell_bool = 4,
  brt_cell_real = 5,
  brt_cell_st = 6,
  brt_cell_isst = 7,
  brt_fmla_string = 8,
  brt_fmla_num = 9,
  brt_fmla_bool = 10,
  brt_fmla_error = 11,
  brt_sst_item = 19,
  brt_frt_begin = 35,
  brt_frt_end = 36,
  brt_ac_begin = 37,
  brt_ac_end = 38,
  brt_name = 39,
  brt_font = 43,
  brt_fmt = 44,
  brt_fill = 45,
  brt_border = 46,
  brt_xf = 47,
  brt_style = 48,
  brt_col_info = 60,
  brt_cell_rstring = 62,
  brt_begin_sheet = 129,
  brt_end_sheet = 130,
  brt_begin_sheet_data = 145,
  brt_end_sheet_data = 146,
  brt_ws_prop = 147,
  brt_ws_dim = 148,
  brt_wb_prop = 153,
  brt_bundle_sh = 156,
  brt_begin_sst = 159,
  brt_end_sst = 160,
  brt_begin_style_sheet = 278,
  brt_end_style_sheet = 279,
  brt_merge_cell = 176,
  brt_begin_merge_cells = 177,
  brt_end_merge_cells = 178,
  brt_begin_list = 343,
  brt_end_list = 344,
  brt_end_list_cols = 346,
  brt_begin_list_col = 347,
  brt_sup_book_src = 355,
  brt_sup_self = 357,
  brt_sup_same = 358,
  brt_extern_sheet = 362,
  brt_indexed_color = 475,
  brt_ws_fmt_info = 485,
  brt_begin_indexed_colors = 565,
  brt_end_indexed_colors = 566,
  brt_begin_fills = 603,
  brt_end_fills = 604,
  brt_begin_fonts = 611,
  brt_end_fonts = 612,
  brt_begin_borders = 613,
  brt_end_borders = 614,
  brt_begin_cell_xfs = 617,
  brt_end_cell_xfs = 618,
  brt_begin_styles = 619,
  brt_end_styles = 620,
  brt_begin_cell_style_xfs = 626,
  brt_end_cell_style_xfs = 627,
  brt_cs_prop = 651,
  brt_sup_addin = 667,
};

// One record, inside the bytes it was read from.
struct xlsb_record {
  uint32_t type;        // 0 to 16383: two bytes of seven bits at most
  uint32_t size;        // bytes at data: four bytes of seven bits at most
  const uint8_t *data;
};

// How reading the next record ended.
enum xlsb_step {
  xlsb_read = 1,         // a record (the position moved past it)
  xlsb_end = 0,          // no byte left
  xlsb_cut = -1,         // its header or its data runs past the range's end
  xlsb_bad_header = -2,  // a type of more than two bytes, or a size of more than four
};

// The record at *at, in [*at, end). The type is one or two bytes, the size
// one to four, seven bits each, low first; a byte's high bit says another
// follows. Nearly every record of a sheet is a cell of a one-byte type and
// size: that path is a few compares.
QUON_HOT int next_xlsb_record(const uint8_t **at, const uint8_t *end, xlsb_record *out) {
  const uint8_t *p = *at;
  if (p >= end) return xlsb_end;
  uint32_t type = *p++;
  if (type & 0x80) {
    if (p >= end) return xlsb_cut;
    if (*p & 0x80) return xlsb_bad_header;
    type = (type & 0x7F) | static_cast<uint32_t>(*p++) << 7;
  }
  if (p >= end) return xlsb_cut;
  uint32_t size = *p++;
  if (size & 0x80) {
    size &= 0x7F;
    for (int shift = 7;; shift += 7) {
      if (p >= end) return xlsb_cut;
      const uint32_t byte = *p++;
      size |= (byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
      if (shift == 21) return xlsb_bad_header;
    }
  }
  if (static_cast<uint64_t>(end - p) < size) return xlsb_cut;
  out->type = type;
  out->size = size;
  out->data = p;
  *at = p + size;
  return xlsb_read;
}

// An XLWideString: a count of UTF-16 code units, then the units. A
// nullable one (XLNullableWideString) has a count of 0xFFFFFFFF for none.
struct xlsb_wide_string {
  const uint8_t *units;  // count * 2 bytes, little-endian
  uint32_t count;        // code units
  bool null;             // a nullable string that is absent
};

const uint32_t xlsb_null_string = 0xFFFFFFFFu;

bool read_wide_string(const uint8_t **at, const uint8_t *end, xlsb_wide_string *out, bool nullable);
int32_t put_wide_chars(const xlsb_wide_string &s, char *out);
text_span wide_text(const xlsb_wide_string &s);

// A Cell, the first eight bytes of every cell record: its column, and its
// cell format's index (iStyleRef, 24 bits) in the styles part's BrtXF list.
struct xlsb_cell {
  uint32_t column;
  int32_t style;
};

inline xlsb_cell read_cell_header(const uint8_t *p) {
  return xlsb_cell{read_le32(p), static_cast<int32_t>(read_le32(p + 4) & 0xFFFFFF)};
}

// An RfX or UncheckedRfX: an area's first and last rows and columns,
// 0-based and inclusive, 32 bits each (signed: an unchecked one may hold
// anything).
struct xlsb_area {
  int64_t first_row;
  int64_t last_row;
  int64_t first_col;
  int64_t last_col;
};

inline xlsb_area read_area(const uint8_t *p) {
  return xlsb_area{static_cast<int32_t>(read_le32(p)), static_cast<int32_t>(read_le32(p + 4)),
                   static_cast<int32_t>(read_le32(p + 8)), static_cast<int32_t>(read_le32(p + 12))};
}

bool area_is_sound(const xlsb_area &area);
text_span area_text(const xlsb_area &area);

}  // namespace

#endif
