// One table of an OpenDocument spreadsheet into the sheet's column stores,
// through a store_writer, as the xlsx parser fills them: its columns'
// visibility, its rows and their cells (every value type, texts as the
// cell shows them), merged areas, and the repetition of rows and cells
// (table:number-rows-repeated, table:number-columns-repeated) without
// expanding what holds nothing. The parser reads the document's markup a
// range at a time as ods_walk hands it over (parse.cpp), holding at most
// one tag or one cell from one range to the next.
#ifndef QUON_ODS_SHEET_H
#define QUON_ODS_SHEET_H

#include <cstdint>

#include "columns/column_store.h"
#include "columns/hidden.h"
#include "columns/store_writer.h"
#include "model/workbook.h"
#include "ods/markup.h"
#include "ods/text.h"
#include "quon.h"

namespace {

// Where the parse is in the document.
enum ods_sheet_phase {
  ods_before_root = 0,  // before the root element, whose declarations give the prefixes
  ods_seeking = 1,      // passing over what comes before the table asked for
  ods_in_table = 2,     // inside it
  ods_after_table = 3,  // past its end (or stopped): nothing more is read
};

// A cell of the current row that holds a value or a merged area, kept
// for the row's later rows where it stands for several
// (table:number-rows-repeated).
struct ods_run {
  int64_t col;        // sheet column of its first cell
  int64_t count;      // its cells (table:number-columns-repeated), up to the sheet's last column
  double value;       // a number, date serial or truth value
  text_span text;     // a text's bytes, which stay where they are for the whole read
  int32_t kind;       // the cell_kind each of its cells stores; kind_empty: a merged area alone
  int32_t in_room;    // 1: its text lies in the writer's text room, which its first stored cell takes
  int32_t span_rows;  // table:number-rows-spanned (1: none)
  int32_t span_cols;  // table:number-columns-spanned
};

// A namespace's prefix as its first bytes, for a compare of one word: the
// bytes and a mask of the prefix's own (len at most 8; longer prefixes are
// compared as bytes).
struct prefix_head {
  uint64_t word;
  uint64_t mask;
};

struct ods_sheet_parser {
  store_writer writer;             // where the cells go
  int32_t first_row;               // the read window
  int32_t end_row;
  int32_t first_col;
  int32_t end_col;
  hidden_marks *marks;             // where hidden rows and columns are marked; null: they are read
  int32_t merged_areas;            // 1: merged areas are kept (in the writer)
  ods_prefixes prefixes;           // the document's prefixes, from its root element
  prefix_head heads[ns_count];     // their first bytes
  table_marks table_tags;          // the tags a seek over other tables looks out for
  prefixed_tag cell_open;          // "<table:table-cell"
  prefixed_tag covered_open;       // "<table:covered-table-cell"
  prefixed_tag cell_close;         // "</table:table-cell"
  prefixed_tag covered_close;      // "</table:covered-table-cell"
  int32_t phase;                   // an ods_sheet_phase
  int32_t form;                    // what the document turned out to hold (a part_form)
  int32_t seen_markup;             // 1 once a byte other than white space was seen (the document is not empty)
  int64_t target;                  // the tables to pass over before the one asked for
  int64_t offset;                  // stream offset of its start tag, where known (-1: not known)
  int64_t depth;                   // table elements open: while seeking, all; in the table, sub-tables
  int64_t skip_depth;              // elements open in one whose content is passed over (0: none)
  int32_t in_row;                  // a row element is open
  int64_t next_row;                // the sheet row the next row element starts at
  int64_t row;                     // the current row element's first sheet row
  int64_t rows;                    // the sheet rows it stands for, up to the sheet's last
  int64_t col;                     // the sheet column of the row's next cell
  int64_t column_defs;             // the sheet column of the next table-column element
  int64_t window_first;            // of the current row's rows, the first in the read window
  int64_t window_end;              // and one past the last (window_first == window_end: none)
  int32_t store_first;             // its first row lies in the window: cells are stored as they are read
  int32_t keep_runs;               // later rows of it lie in the window: cells are kept as runs for them
  int64_t row_past;                // cells with a value past the last column in one of its rows
  ods_run *runs;                   // the row's runs (arena), run_capacity entries
  int64_t run_count;
  int64_t run_capacity;
  int32_t last_row_number;         // out: number of the last sheet row a row element stood for; 0 none
  int32_t truncated_row;           // out: the row in which the document ended inside the table; 0 none
  int64_t over_limit_row;          // out: a row past the sheet's last that holds a value; 0 none
  int64_t cells_past_last_column;  // out: cells with a value past the last column, in rows of the window
  int64_t cell_searched;           // of a cell carried to the next range: bytes of it already searched for its end
  int64_t cell_depth;              // and the cells of sub-tables open where that search stopped
  int64_t run_cells;               // cells of the row's kept runs inside the window
  int64_t asked_cells;             // cells the stores were asked to hold so far
  double usable;                   // the memory the session may use (0: not asked yet; -1: unknown)
  int64_t *team_cells;             // in a parse in slices: the cells every thread's parser asked for (atomic)
  int64_t cells_untold;            // cells asked for since this parser last added to team_cells
  int32_t stop_at_table;           // 1: the parse stops at the table's start tag, for another to go on from
  int32_t halted;                  // on a worker thread: the read is ending, or memory was refused
  uint32_t polls;                  // rows and cells read, for the interrupt check
  text_builder text;               // a cell's text as it is built
};

// The sheet's limits: OpenDocument's are the application's, and quon
// reads as many rows and columns as it reads of any workbook.
const int64_t ods_row_limit = 1048576;

void init_ods_parser(ods_sheet_parser *ps, column_list *list, const sheet_window *window,
                     const workbook_model *model, int64_t table, int64_t offset);
void seek_with_prefixes(ods_sheet_parser *ps, const ods_prefixes *prefixes);
int64_t add_capped(int64_t a, int64_t b);
void read_line_attributes(const ods_sheet_parser *ps, const char *from, const char *end, bool row, int64_t *repeat,
                          bool *hidden);
const char *scan_sheet_range(void *state, ods_walk *walk, const char *p, const char *end, bool last);
void finish_ods_parse(ods_sheet_parser *ps, const ods_walk *walk, column_list *list, uint8_t *used);

}  // namespace

#endif
