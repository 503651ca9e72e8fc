// The workbook as every format describes it: its sheets, shared strings,
// date styles and date system, with the NA texts of the read. A format
// module fills it from the file (xlsx/workbook/ for xlsx); the parse's
// stores, typing and the conversion read it, and nothing of the format.
#ifndef QUON_MODEL_WORKBOOK_H
#define QUON_MODEL_WORKBOOK_H

#include <cstdint>

#include "quon.h"

namespace {

// What a sheet is; sheet_unknown where the format did not say (xlsx says it
// through the relationship that names the sheet's part).
enum sheet_kind {
  sheet_unknown = 0,
  sheet_worksheet = 1,
  sheet_chartsheet = 2,
  sheet_dialogsheet = 3,
  sheet_macrosheet = 4,
};

enum sheet_visibility { sheet_visible = 0, sheet_hidden = 1, sheet_very_hidden = 2 };

// One sheet of the workbook's list, in the workbook's order.
struct sheet_entry {
  text_span name;      // decoded, UTF-8 (bytes as the file has them: invalid ones are repaired at output)
  int32_t kind;        // a sheet_kind
  int32_t visibility;  // a sheet_visibility
  text_span locator;   // how the format finds the sheet's cells (xlsx: the raw relationship id)
  int64_t offset;      // (xls) where the sheet's records start in the workbook stream
  text_span dimension; // the used range the file states ("A1:C10"), decoded; ptr null where it states none
};

// A defined name: a name for a range, a formula or a constant, for the
// whole workbook or one sheet.
struct defined_name {
  text_span name;      // decoded
  int64_t scope;       // index of the sheet whose name it is; -1 for the workbook's
  text_span formula;   // what it refers to, as written, decoded ("Sheet1!$A$1:$C$10", "0.05", "#REF!")
  int32_t hidden;      // 1 where the file hides it from users
  int64_t area_sheet;  // the sheet of the one area the formula names; -1 where it names none (find_name_areas)
  text_span area;      // that area without "$" ("A1:C10", "B:D"); ptr null where none
};

// A table: a named range of a worksheet with its own column names.
struct table_entry {
  text_span name;       // the name formulas use (displayName), decoded
  int64_t sheet;        // index of its sheet
  text_span ref;        // its range, header and totals rows included ("A1:C10")
  int32_t header_rows;  // 0 or 1
  int32_t totals_rows;  // 0 or more
  text_span *columns;   // its column names, decoded, in order
  int32_t column_count;
};

struct workbook_model {
  sheet_entry *sheets;           // the sheet list
  int64_t sheet_count;           // entries in sheets
  text_span *shared_strings;     // decoded shared strings, in the file's order
  uint8_t *shared_string_na;     // 1 where a shared string is an NA text
  int32_t shared_string_count;   // entries in shared_strings
  uint8_t *date_styles;          // one date flag per cell style
  int32_t date_style_count;      // entries in date_styles
  int32_t date1904;              // 1 for the 1904 date system
  na_set na;                     // the read's NA texts
  defined_name *names;           // defined names, where asked for (null otherwise)
  int64_t name_count;
  table_entry *tables;           // tables, where asked for (null otherwise)
  int64_t table_count;
  int64_t tables_too_large;      // table parts left out: more markup before their column list ends than quon reads
};

// The sheets a read asks for, as the call gives them, before the sheet
// list is known: a format whose list costs a pass over every sheet (an
// OpenDocument spreadsheet's, whose one part holds them all) stops once
// it has found them. Null: every sheet, as a listing needs them.
struct sheet_wishes {
  int64_t count;
  const int64_t *numbers;  // a sheet's number from 1, or 0 where the wish is a name
  const char *const *names;  // its UTF-8 name, where numbers[i] is 0
};

int64_t find_sheet_entry(const workbook_model *model, int64_t number, const char *name);
// The sheet list's positions in the order of their names (bytes, then
// position), in arena memory: many requests by name then cost a binary
// search each, as find_ordered_sheet makes them, with find_sheet_entry's
// answers.
// Byte order of texts, the shorter first where one begins the other.
bool span_less(text_span a, text_span b);
int64_t *order_sheet_names(const workbook_model *model);
int64_t find_ordered_sheet(const workbook_model *model, const int64_t *order, text_span name);
int64_t find_ordered_sheet(const workbook_model *model, const int64_t *order, const char *name);
bool is_builtin_date_format(int32_t id);
int is_date_format_code(text_span code);

}  // namespace

#endif
