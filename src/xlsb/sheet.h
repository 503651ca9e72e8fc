// The records of an .xlsb worksheet part (xl/worksheets/sheet1.bin) into
// the sheet's column stores, through a store_writer, as the xlsx parser
// fills them: what comes before the cells (hidden columns, the default of
// unlisted rows, whether the part holds cells by design), the rows and
// their cells between BrtBeginSheetData and BrtEndSheetData, and the
// merged areas after them. A parser reads any range of whole records; the
// ways of feeding it a part (chunk by chunk, or in slices on several
// threads) are in parse.cpp.
#ifndef QUON_XLSB_SHEET_H
#define QUON_XLSB_SHEET_H

#include <cstdint>

#include "columns/column_store.h"
#include "columns/hidden.h"
#include "columns/store_writer.h"
#include "model/workbook.h"
#include "quon.h"
#include "xlsx/package/part_reader.h"

namespace {

// Where a parser is in the part.
enum xlsb_phase { xlsb_before_cells = 0, xlsb_in_cells = 1, xlsb_after_cells = 2 };

struct xlsb_sheet_parser {
  store_writer writer;             // where the cells go
  int32_t first_row;               // the read window
  int32_t end_row;
  int32_t first_col;
  int32_t end_col;
  hidden_marks *marks;             // where hidden rows and columns are marked; null: they are read
  int32_t merged_areas;            // 1: the merged areas after the cells are kept (in the writer)
  int32_t phase;                   // an xlsb_phase
  int32_t form;                    // what the part is (a part_form): set by its first records
  int32_t records_seen;            // 1 once a record was read (the part is not empty)
  int64_t row_index;               // the current row's index (BrtRowHdr's rw); 0 before any
  int64_t r;                       // its position in the stores
  int32_t storing_row;             // the current row lies in the window
  int32_t row_count;               // row headers read, for the interrupt check
  int64_t range_min_row;           // out: smallest row index of a row header in the range; -1 none
  int64_t range_max_row;           // out: largest one
  int32_t rows_out_of_order;       // out: a row header in the range came before a row it follows
  int32_t last_row_number;         // out: number of the last row whose header was read; 0 none
  int64_t over_limit_row;          // out: a row number beyond 1,048,576, which stops the read; 0 none
  int64_t cells_past_last_column;  // out: cells of the rows read whose column lies past XFD
  int64_t texts_cut_short;         // out: texts whose character count runs past their record
  int32_t failed;                  // out: the range stopped (memory refused, the read is ending)
};

// How parsing a range of records ended.
enum xlsb_range_outcome {
  range_done = 1,      // every record of the range was read
  range_cut = 0,       // the range ends inside a record: *at is where it starts
  range_damaged = -1,  // a malformed record header: *at is where it starts
  range_stopped = -2,  // a row beyond the limit, or the parser failed
};

void init_xlsb_parser(xlsb_sheet_parser *ps, column_list *list, const sheet_window *window,
                      const workbook_model *model, uint8_t *used);
void start_xlsb_range(xlsb_sheet_parser *ps, int32_t phase);
int parse_xlsb_range(xlsb_sheet_parser *ps, const uint8_t **at, const uint8_t *end);
int32_t xlsb_truncated_row_at(int32_t phase, bool ended_inside_record, int64_t row_index, int32_t last_row_number);
int32_t xlsb_truncated_row(const xlsb_sheet_parser *ps, bool ended_inside_record);
void merge_xlsb_parser(column_list *list, const xlsb_sheet_parser *ps, uint8_t *used, int32_t used_count);

text_span xlsb_dimension_in(const uint8_t *p, const uint8_t *end);
text_span xlsb_sheet_dimension(xlsx_package *package, const char *part);

}  // namespace

#endif
