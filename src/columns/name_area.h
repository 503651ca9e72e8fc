// The rectangle a defined name refers to, where it is one: its formula as
// written ("Sheet1!$A$1:$C$10", "'My sheet'!$B:$D", "Data!R2C3") read as a
// sheet of the workbook and one area on it, for the names listing and for
// reads by name. Format-neutral: xlsx names keep their formula's text, and
// .xls names are written out in the same form.
#ifndef QUON_COLUMNS_NAME_AREA_H
#define QUON_COLUMNS_NAME_AREA_H

#include <cstdint>

#include "model/workbook.h"
#include "quon.h"

namespace {

// The longest area written: "XFD1048576:XFD1048576".
const int name_area_room = 24;

// One reference end: a column, a row or both (0 where it leaves one open),
// and whether it was written R<row>C<col>.
struct area_end {
  int64_t column;
  int64_t row;
  bool r1c1;
};

bool parse_area_end(const char *start, const char *end, area_end *out);
bool parse_area(const char *start, const char *end, area_end *first, area_end *last);
int write_area(const area_end &first, const area_end &last, char *out);
void find_name_areas(workbook_model *model);

}  // namespace

#endif
