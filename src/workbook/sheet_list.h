// The sheet list of xl/workbook.xml: the "<sheet" elements in document order.
#ifndef QUON_WORKBOOK_SHEET_LIST_H
#define QUON_WORKBOOK_SHEET_LIST_H

#include <cstdint>

#include "quon.h"

namespace {

// One "<sheet" element: the raw values of its "name" and "r:id" attributes.
struct sheet_element {
  text_span name;  // raw "name" value (entities not decoded); empty when absent
  text_span rid;   // raw "r:id" value; empty when absent
  const char *tag; // the "<" of the element
};

int64_t count_sheets(part_buffer workbook);
const char *next_sheet(const char *position, const char *end, sheet_element *out);

}  // namespace

#endif
