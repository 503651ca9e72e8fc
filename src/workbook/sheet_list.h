// The sheet list of xl/workbook.xml and the path of each sheet's worksheet
// part, found through xl/_rels/workbook.xml.rels.
#ifndef QUON_WORKBOOK_SHEET_LIST_H
#define QUON_WORKBOOK_SHEET_LIST_H

#include <cstdint>

#include "quon.h"

namespace {

// One "<sheet" element: the raw values of its "name" and "r:id" attributes.
struct sheet_element {
  text_span name;  // raw "name" value (entities not decoded); empty when absent
  text_span rid;   // raw "r:id" value; empty when absent
};

// Worksheet part paths live in fixed slots: at most 511 bytes and a NUL.
const int part_path_size = 512;
// Relationship ids longer than 63 bytes are ignored.
const int relationship_id_size = 64;

int64_t count_sheets(part_buffer workbook);
const char *next_sheet(const char *position, const char *end, sheet_element *out);
int find_sheet(part_buffer workbook, int64_t number, const char *name, int64_t *ordinal,
               sheet_element *out);
void resolve_sheet_path(part_buffer relationships, const char *relationship_id, int64_t ordinal,
                        char *part_path);

}  // namespace

#endif
