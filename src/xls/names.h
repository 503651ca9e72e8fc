// The defined names of a BIFF8 workbook (NAME records), with what each
// refers to written as the xlsx format writes it ("Sheet1!$A$1:$C$10"). A
// .xls name holds its formula compiled to tokens (MS-XLS 2.5.198); the forms
// a name's formula takes when it names cells or a constant are written out,
// and any other formula is left unwritten (an empty formula text), since a
// name for a computation names no cells to read.
#ifndef QUON_XLS_NAMES_H
#define QUON_XLS_NAMES_H

#include <cstdint>

#include "formula/decode.h"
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

// A name's formula (cce bytes of tokens at p) as text, in arena memory;
// null where it is anything but references, constants and their unions
// (a name for a computation names no cells to read), or cannot be
// decoded. `scratch` is room of formula_text_room bytes that the caller
// keeps for every name.
text_span render_formula(const uint8_t *p, int32_t size, const formula_layout *layout,
                         const formula_resolver *resolver, formula_buffer *scratch);
formula_buffer name_scratch();

const char *builtin_name(uint32_t code);

// Decodes the kept names into model->names, once the sheet list is whole.
// Damaged records are passed over: a name is never worth failing a read.
void read_xls_names(const xls_name_records *kept, workbook_model *model);

}  // namespace

#endif
