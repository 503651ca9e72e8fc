// The defined names of a BIFF8 workbook (NAME records), with what each
// refers to written as the xlsx format writes it ("Sheet1!$A$1:$C$10"). A
// .xls name holds its formula compiled to tokens (MS-XLS 2.5.198); the forms
// a name's formula takes when it names cells or a constant are written out,
// and any other formula is left unwritten (an empty formula text), since a
// name for a computation names no cells to read.
#ifndef QUON_XLS_NAMES_H
#define QUON_XLS_NAMES_H

#include <cstdint>

#include "model/workbook.h"
#include "xls/globals.h"
#include "quon.h"

namespace {

const uint16_t record_name = 0x0018;
const uint16_t record_externsheet = 0x0017;
const uint16_t record_supbook = 0x01AE;

// The globals' records a name's formula needs, kept while the globals are
// read: the NAME records, the workbooks that references point into
// (SUPBOOK, in order) and the table of sheet ranges (EXTERNSHEET).
struct xls_name_records {
  xls_record *names;
  int64_t name_count;
  int64_t name_capacity;
  xls_record *books;
  int64_t book_count;
  int64_t book_capacity;
  xls_record sheet_table;  // EXTERNSHEET; data null where the globals have none
};

void keep_name_record(xls_name_records *kept, const xls_record &record);

// What the writers of a name's formula build: text in arena memory;
// `failed` once something could not be written (an unknown token, no
// room): the formula is then left unwritten.
struct formula_text {
  char *bytes;
  int32_t length;
  int32_t capacity;
  bool failed;
};

// What put_sheets wrote.
enum sheet_written { sheet_none = 0, sheet_named = 1, sheet_deleted = 2 };

// How a format lays out the tokens of a name's formula: BIFF8 and the
// .xlsb format share the tokens and their numbers, and differ in the width
// of rows, in the sheet's last row and column, and in how a string
// constant is stored.
struct formula_layout {
  int32_t row_bytes;      // 2 (.xls) or 4 (.xlsb)
  uint32_t last_row;      // 0-based: 0xFFFF or 0xFFFFF
  uint32_t last_col;      // 0-based: 0xFF or 0x3FFF
  int32_t wide_strings;   // 1: a string is a 16-bit count and UTF-16 units (.xlsb); 0: a count byte, a flag byte
  // Writes the sheet (or sheets) that entry ixti of the workbook's sheet
  // table names, and "!"; "#REF!" where they were deleted. Returns a
  // sheet_written (sheet_none: a reference into another workbook).
  int (*put_sheets)(formula_text *out, const void *context, uint32_t ixti);
  const void *context;
};

void put_text(formula_text *out, const char *text, int32_t n);
void put_sheet(formula_text *out, text_span name);
text_span render_formula(const uint8_t *p, int32_t size, const formula_layout *layout);

const char *builtin_name(uint32_t code);

// Decodes the kept names into model->names, once the sheet list is whole.
// Damaged records are passed over: a name is never worth failing a read.
void read_xls_names(const xls_name_records *kept, workbook_model *model);

}  // namespace

#endif
