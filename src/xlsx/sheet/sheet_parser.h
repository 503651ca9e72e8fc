// The parse context of a worksheet part, whole or chunk by chunk.
#ifndef QUON_XLSX_SHEET_SHEET_PARSER_H
#define QUON_XLSX_SHEET_SHEET_PARSER_H

#include <cstdint>

#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "quon.h"
#include "columns/hidden.h"
#include "columns/store_writer.h"

namespace {

// What a sheet part's first bytes show it to be. Only a worksheet (or a
// macro sheet) holds cells; a chartsheet or dialog sheet holds none and
// reads as an empty sheet; anything else is damage that must not read as
// an empty sheet.
enum part_form {
  form_unknown = 0,      // not looked at (the stream failed first)
  form_sheet_data = 1,   // XML with a sheetData element
  form_no_cells = 2,     // a chartsheet or dialog sheet: no sheetData by design
  form_no_sheet_data = 3,// XML whose root should hold a sheetData element, and does not
  form_empty = 4,        // no bytes but white space
  form_utf16 = 5,        // XML in UTF-16, which the byte scanners cannot read
  form_not_xml = 6,      // no markup at its start: random bytes, plain text
};

// The worksheet's element names as its prefix spells them, made once per
// sheet and shared by every range.
struct sheet_tags {
  tag_prefix prefix;           // the part's element prefix (len 0: none)
  prefixed_tag row;            // "<row"
  prefixed_tag cell_end;       // "</c>"
  prefixed_tag value_end;      // "</v>"
  prefixed_tag formula_end;    // "</f>"
  prefixed_tag inline_string;  // "<is"
  int32_t form;                // a part_form, set once the sheetData tag is in view or the part ended
};

struct sheet_parser {
  const char *start;                // first byte of the range
  const char *end;                  // end of the range (exclusive): the cut, or the part's end
  const sheet_tags *tags;           // element names with the part's prefix
  const tag_prefix *prefix;         // &tags->prefix
  store_writer writer;              // where the cells go: the sheet's stores, shared by all ranges
  int32_t first_row;                // the read window
  int32_t end_row;
  int32_t first_col;
  int32_t end_col;
  int32_t failed;                   // out: a chunk that cannot be parsed on its own (a cut inside a row),
                                    // or a range that stopped (the read is ending, its memory was refused)
  int64_t over_limit_row;           // out: row number above the format's limit (-1: above INT64_MAX)
  int32_t last_row_number;          // out: number of the last row whose tag was read
  int32_t truncated_row;            // out: row number in which the part ended, 0 when none
  int64_t cells_past_last_column;   // out: cells of the rows read whose reference lies past XFD
  int64_t previous_row;             // row index of the last row tag read (rows without "r" follow it)
  uint32_t rows_read;               // row tags read, for the interrupt check
  int32_t chunked;                  // 1: the range ends at a cut in a streamed part, not at its end
  int64_t range_min_row;            // out: smallest row index of a row tag in the range; -1 none
  int64_t range_max_row;            // out: largest one
  int32_t range_first_unnumbered;   // out: the range's first row tag has no usable row number
  const char *open_construct;       // out: a comment, CDATA section or processing instruction between rows that the range does not close
  const char *sheet_data_closed;    // out: the end tag of sheetData, where the range stopped; null when not met
  int32_t ran_out_in_row;           // out: a chunked range ended inside a row, taken as the row's end
  int32_t merged_areas;             // 1: the merged areas after sheetData are read (into the writer)
  hidden_marks *row_marks;          // where each row tag marks its row shown or hidden; null: not asked for
  line_end_finder line_ends;        // the CRs of the range, for the texts that hold one
};

// Highest row number a worksheet may hold.
const int32_t row_number_limit = 1048576;

// The most markup one row may take: far above anything a spreadsheet
// application writes (a cell holds at most 32,767 characters, and a row of
// 16,384 such cells is no sheet anyone keeps), it bounds what a streamed
// parse holds at once whatever the part's bytes are.
const uint64_t row_markup_limit = uint64_t{64} << 20;

const char *make_sheet_tags(const char *bytes, int64_t length, sheet_tags *out);
void make_prefixed_tags(sheet_tags *out);
void parse_sheet_range(sheet_parser *parser);

}  // namespace

#endif
