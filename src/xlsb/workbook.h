// The workbook part of an .xlsb package (xl/workbook.bin): its sheet list
// (BrtBundleSh), its date system (BrtWbProp) and, where a listing asks for
// them, its defined names (BrtName), whose formulas are written as the xlsx
// format writes them, through the sheet table (BrtExternSheet) and the
// workbooks it points into (BrtSupSelf and the like).
#ifndef QUON_XLSB_WORKBOOK_H
#define QUON_XLSB_WORKBOOK_H

#include <cstdint>

#include "model/workbook.h"
#include "xlsx/package/part_reader.h"
#include "quon.h"

namespace {

// How reading one of the workbook-wide binary parts ended.
enum xlsb_part_outcome {
  xlsb_part_read = 1,
  xlsb_part_damaged = -1,  // a record runs past the part's end, or one that must be whole is cut short
};

// Fills the model's sheet list (name, visibility, and the relationship id
// of its part as its locator; kind sheet_unknown: the relationship's type
// says what a sheet is), its date system, and, with `names`, its defined
// names. Returns xlsb_part_read, or xlsb_part_damaged (the sheets before
// the damage are kept).
int read_xlsb_workbook(part_buffer part, workbook_model *model, bool names);

// A binary part held whole (the workbook, the styles): extract_part's
// result, or -1 (extract_damaged) for a part that claims more than a part
// held whole may (package->oversized_part names it). The markup parts'
// extract_markup_part must not be used for these: it takes out what reads
// as an XML comment.
int extract_xlsb_part(xlsx_package *package, const char *name, part_buffer *out);
int extract_xlsb_workbook(xlsx_package *package);

}  // namespace

#endif
