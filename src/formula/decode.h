// A formula stored parsed, as .xls (BIFF8) and .xlsb (BIFF12) cells, shared
// formulas, array formulas and defined names hold it (a token array in
// reverse Polish order: MS-XLS 2.5.198, MS-XLSB 2.2.2), decoded into the
// text an .xlsx of the same workbook holds in its <f> element: no leading
// "=", references in A1 notation, the application's own parentheses and
// spaces, "_xlfn." before the functions of later versions. Pure: no R, no
// arena, no allocation; it reads only the bytes it is given and writes only
// the buffer it is given.
#ifndef QUON_FORMULA_DECODE_H
#define QUON_FORMULA_DECODE_H

#include <cstdint>

#include "formula/text.h"
#include "quon.h"

namespace {

// What the tokens point at, as the caller's workbook names it. Each writer
// writes its text into `out` through put_text and put_sheet; a null writer
// refuses every token that needs it (formula_unresolved).
struct formula_resolver {
  // Entry `ixti` of the workbook's sheet table (EXTERNSHEET's XTI, or
  // BrtExternSheet's): its sheet or sheets and "!" ("Data!", "'My sheet'!",
  // "Jan:Mar!", "[1]Prices!"), returning sheet_named; "#REF!" alone where
  // they were deleted, returning sheet_deleted; sheet_none where it cannot
  // say.
  int (*put_sheets)(formula_buffer *out, const void *context, uint32_t ixti);
  // The defined name whose 1-based index a PtgName holds (the workbook's
  // NAME or BrtName records in order), as a formula writes it ("Rate",
  // "_xlfn.XLOOKUP"). False where there is none.
  bool (*put_name)(formula_buffer *out, const void *context, uint32_t index);
  // A PtgNameX: the name with 1-based `index` among those of the workbook
  // or add-in that entry `ixti` of the sheet table points into
  // ("_xlfn.IFERROR", "EDATE", "[1]!Rate", "Data!Local"). False where there
  // is none.
  bool (*put_external_name)(formula_buffer *out, const void *context, uint32_t ixti, uint32_t index);
  const void *context;
};

// A formula as it is stored, and the cell it is decoded for.
struct formula_tokens {
  const uint8_t *tokens;  // rgce
  int32_t size;           // its bytes (cce)
  const uint8_t *extra;   // rgcb: array constants and the like, in the order of the tokens that use them; null where none
  int32_t extra_size;
  int64_t row;            // the cell, 0-based: a shared formula's relative references (PtgRefN, PtgAreaN) are offsets from it
  int32_t col;
  bool sheetless_errors;  // a deleted reference on a sheet (PtgRefErr3d) is "#REF!" without its sheet, as the names' listings write it
};

// How decoding ended.
enum formula_outcome {
  formula_decoded = 1,
  formula_elsewhere = 0,          // PtgExp or PtgTbl: the formula is that of the cell the result names
  formula_unknown_token = -1,     // a token (or an attribute, or a constant's kind) not decoded here
  formula_cut = -2,               // a token or its extra data runs past the bytes
  formula_unbalanced = -3,        // an operator without its operands, or operands left over
  formula_unknown_function = -4,  // a function number the tables do not name, or a variable one called with a fixed count
  formula_too_long = -5,          // the text is longer than the buffer (or the stack deeper than any formula's)
  formula_unresolved = -6,        // a sheet, name or external name the resolver could not give
};

struct formula_result {
  int32_t outcome;  // as formula_text returns it
  int32_t offset;   // where the token that stopped it starts in the tokens (-1: none did)
  uint8_t token;    // that token's first byte
  // For formula_elsewhere: the cell whose formula this is (a shared or
  // array formula's first cell, or a data table's), and which it is.
  int64_t row;
  int32_t col;
  bool table;       // PtgTbl: a data table's; else PtgExp: a shared or array formula
  bool computes;    // a token beyond references, constants, unions and parentheses
};

// A formula's text is at most 8,192 characters in the application: as
// UTF-8, at most three bytes a UTF-16 unit.
const int32_t formula_text_room = 8192 * 3;

// Writes the text into out (from its start: out->length is reset) and
// returns a formula_outcome; result says where and why it stopped.
int formula_text(const formula_tokens *in, const formula_layout *layout, const formula_resolver *resolver,
                 formula_buffer *out, formula_result *result);

}  // namespace

#endif
