// The named ranges and named expressions of an OpenDocument spreadsheet
// (table:named-range, table:named-expression) with what each refers to
// written as the xlsx format writes a defined name's formula
// ("Sheet1!$A$1:$B$2", quoted sheet names as xlsx quotes them).
#ifndef QUON_ODS_NAMES_H
#define QUON_ODS_NAMES_H

#include <cstdint>

#include "quon.h"

namespace {

text_span range_formula(text_span address, text_span base);
text_span expression_formula(text_span expression, text_span base);

}  // namespace

#endif
