// The parse context of one byte range of a worksheet part.
#ifndef QUON_SHEET_SHEET_PARSER_H
#define QUON_SHEET_SHEET_PARSER_H

#include <cstdint>

#include "quon.h"
#include "sheet/column_store.h"

namespace {

// The worksheet's element names as its prefix spells them, made once per
// sheet and shared by every range.
struct sheet_tags {
  tag_prefix prefix;           // the part's element prefix (len 0: none)
  prefixed_tag row;            // "<row"
  prefixed_tag cell_end;       // "</c>"
  prefixed_tag value_end;      // "</v>"
  prefixed_tag formula_end;    // "</f>"
  prefixed_tag inline_string;  // "<is"
  prefixed_tag dimension;      // "<dimension"
  prefixed_tag sheet_data_end; // "</sheetData"
};

struct sheet_parser {
  const char *start;                // first byte of the range
  const char *end;                  // end of the range (exclusive): where the next range's first row tag is
  const char *part_end;             // end of the part: the bound of scans inside a row
  const sheet_tags *tags;           // element names with the part's prefix
  const tag_prefix *prefix;         // &tags->prefix
  column_list *columns;             // the sheet's stores, shared by all ranges
  const uint8_t *date_styles;       // date flag per cell style
  int32_t date_style_count;         // entries in date_styles
  const uint8_t *shared_string_na;  // NA flag per shared string
  int32_t shared_string_count;      // entries in shared_string_na
  const na_set *na;                 // the call's NA texts and numbers
  uint8_t *shared_string_used;      // out: 1 for every shared string a cell refers to
  cell_counts *counts;              // 16384 counters indexed by column offset
  int64_t min_row;                  // out: smallest row position that got a cell
  int64_t max_row;                  // out: largest row position that got a cell
  int32_t range_first_row;          // first row index this range may hold
  int32_t range_end_row;            // row index bound (exclusive), negative: none
  int32_t first_row;                // the read window
  int32_t end_row;
  int32_t first_col;
  int32_t end_col;
  int32_t may_grow;                 // 1: may grow stores and allocate (serial parse)
  int32_t failed;                   // out: met something a fixed-size parse cannot store
  int32_t over_limit_row;           // out: row number above the format's limit
  int32_t on_calling_thread;        // 1: R's thread, which checks for interrupts as it goes
  int32_t done;                     // out: set (release) when a range thread ends
  int32_t last_row_number;          // out: number of the last row whose tag was read
  int32_t truncated_row;            // out: row number in which the part ended, 0 when none
  int64_t missing_strings;          // out: shared-string cells whose index the table lacks
};

// Highest row number a worksheet may hold.
const int32_t row_number_limit = 1048576;

// The store of column offset c, made to hold row position r (null when a
// fixed-size parse cannot); the growth is out of line.
QUON_HOT column_store *cell_store(sheet_parser *parser, int32_t c, int64_t r) {
  column_list *list = parser->columns;
  if (c < list->count) {
    column_store *store = &list->stores[c];
    if (r < store->capacity) return store;
  }
  return grow_cell_store(parser, c, r);
}

void make_sheet_tags(const char *bytes, int64_t length, sheet_tags *out);
void parse_sheet_range(sheet_parser *parser);
void read_dimension(const char *bytes, int64_t length, const sheet_tags *tags, int32_t *last_row,
                    int32_t *last_col);

}  // namespace

#endif
