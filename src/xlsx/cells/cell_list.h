// The cells of a read of cells, as the parse finds them and the output
// takes them: a fixed record per cell, and the texts, formulas, rows,
// columns, comments and links of each sheet beside them. Everything lives
// in the read's memory pool, which outlives the per-sheet scratch of the
// arena (given back after each sheet) until the R vectors are made.
#ifndef QUON_XLSX_CELLS_CELL_LIST_H
#define QUON_XLSX_CELLS_CELL_LIST_H

#include <cstdint>

#include "quon.h"
#include "runtime/pool.h"

namespace {

// Items of one size in blocks of block_list_items, so that a list grows
// without copying what it holds and takes no more than it holds (and one
// block).
const int64_t block_list_items = 4096;

struct block_list {
  char **blocks;        // block_list_items items each
  int64_t block_count;  // blocks in use
  int64_t block_room;   // entries of blocks
  int64_t count;        // items
  uint64_t item_size;   // bytes per item
};

// Pool memory that must be had: a refusal ends the call (arena_exhausted).
void *keep_bytes(pool_cursor *memory, uint64_t size);
text_span keep_text(pool_cursor *memory, const char *bytes, int32_t length);
void init_block_list(block_list *list, uint64_t item_size);
void *push_item(block_list *list, pool_cursor *memory);
inline void *item_at(const block_list *list, int64_t i) {
  return list->blocks[i / block_list_items] + static_cast<uint64_t>(i % block_list_items) * list->item_size;
}

// What a cell holds.
enum held_kind {
  held_blank = 0,      // no value (a formula may still be there)
  held_number = 1,     // number: its value
  held_shared = 2,     // text from the shared strings: string is its item (-1: none the workbook has)
  held_boolean = 3,    // number is 1 or 0; NA where the value is neither
  held_error = 4,      // value is the error's text
  held_text = 5,       // a formula's text result, or a value that is no number: value is the text
  held_inline = 6,     // an inline string: value is its text, which is not the cell's content
  held_date_text = 7,  // an ISO 8601 date: number is its serial (NaN: none), value its text
};

// One cell. Row and column are 1-based; a cell that names no column takes
// the one after the row's last.
struct cell_record {
  int32_t row;
  int32_t col;
  int32_t style;    // the "s" attribute (0 where absent): a cellXfs index
  int32_t formula;  // index into the sheet's formulas; -1: none
  int32_t runs;     // inline string: index into the sheet's run lists; -1: plain text
  int32_t string;   // held_shared: the item, or -1
  int32_t note;     // index into the sheet's comments; -1: none
  int32_t link;     // index into the sheet's hyperlinks; -1: none
  uint8_t kind;     // a held_kind
  uint8_t boolean;  // held_boolean: 1 true, 0 false, 2 NA
  double number;    // held_number, held_date_text: the value
  text_span value;  // the value element's text, decoded; ptr null where there is none
};

// How a cell's formula is written.
enum formula_kind {
  formula_normal = 0,  // its own text
  formula_shared = 1,  // the first cell of a shared group: the text that the others shift
  formula_member = 2,  // another cell of a shared group: no text of its own
  formula_array = 3,   // an array formula over ref, held by its first cell
  formula_table = 4,   // a data table over ref
};

struct formula_record {
  text_span text;  // decoded; empty for members
  text_span ref;   // the range, as written; ptr null where none
  int32_t group;   // shared groups: the "si" number; -1 otherwise
  int32_t kind;    // a formula_kind
};

// A row tag's height and outline level.
struct row_record {
  int32_t row;
  int32_t level;   // outlineLevel (0 where absent)
  double height;   // ht; NaN where absent
};

// A col element: columns min..max.
struct column_record {
  int32_t first;
  int32_t last;
  int32_t level;   // outlineLevel; -1 where absent
  double width;    // NaN where absent
};

// A comment, or a hyperlink over an area, of the sheet.
struct note_record {
  int32_t row;
  int32_t col;
  text_span text;
};

struct link_record {
  int32_t first_row, first_col, last_row, last_col;
  text_span target;    // external links: the relationship's target (copied once the part's relationships are read)
  text_span location;  // a place in the workbook, or the target's fragment
  text_span rid;       // the relationship id, until the target is found
};

// One run of rich text, as its rPr element sets its font (every field
// missing where the run has none).
struct text_run {
  text_span text;        // decoded
  int8_t has_font;       // 1: an rPr element (its booleans are then false where absent)
  int8_t bold;           // -1: not set
  int8_t italic;
  int8_t strike;
  int32_t theme;         // the color's theme; -1: none
  int32_t indexed;       // its indexed colour; -1: none
  int32_t family;        // -1: none
  double size;           // NaN: none
  double tint;           // NaN: none
  text_span underline;   // "single" for a bare <u/>; ptr null: none
  text_span vert_align;
  text_span rgb;         // the color's ARGB, as written or from the palette
  text_span font;        // rFont
  text_span scheme;
};

struct run_list {
  text_run *runs;
  int32_t count;
};

// A shared string item's runs, for the items that have any.
struct rich_item {
  int32_t item;
  run_list runs;
};

// What damage the parse of a sheet read past, for its warnings.
struct sheet_damage {
  int64_t truncated_row;       // the part ends inside row (0: it ends whole)
  int64_t cells_past_limit;    // cells beyond XFD or the last row, left out
  int64_t oversized_row;       // a cell of more markup than the parse holds starts in this row (0: none)
  int32_t form;                // the part's part_form
};

struct sheet_cells {
  int64_t sheet;                // the model's sheet
  block_list cells;             // cell_record
  block_list formulas;          // formula_record
  block_list rows;              // row_record, rows with a height or level
  block_list columns;           // column_record
  block_list notes;             // note_record, comments by cell
  block_list links;             // link_record
  block_list run_lists;         // run_list of the inline strings
  double default_height;        // sheetFormatPr defaultRowHeight (15 where absent)
  double default_width;         // defaultColWidth (8.38 where absent)
  int64_t *order;               // the cells by row, then column (null: already so)
  sheet_damage damage;
};

void init_sheet_cells(sheet_cells *sheet, int64_t index);
void order_cells(sheet_cells *sheet, pool_cursor *memory);
void attach_notes(sheet_cells *sheet, pool_cursor *memory);
void attach_links(sheet_cells *sheet);
inline const cell_record *sheet_cell(const sheet_cells *sheet, int64_t i) {
  const int64_t k = sheet->order != nullptr ? sheet->order[i] : i;
  return static_cast<const cell_record *>(item_at(&sheet->cells, k));
}

}  // namespace

#endif
