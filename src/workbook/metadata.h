// Loading of the workbook-wide parts: shared strings, styles and date
// system.
#ifndef QUON_WORKBOOK_METADATA_H
#define QUON_WORKBOOK_METADATA_H

#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

#include "package/part_reader.h"
#include "quon.h"
#include "workbook/sheet_list.h"

namespace {

// What load_workbook_metadata receives and reports.
struct metadata_load {
  xlsx_package *package;              // the opened package
  const char *failed_part;            // in/out: first part that could not be extracted (a missing
                                      // first worksheet part, set by the caller, comes first)
  int32_t failed_corrupt;             // out: 1 when that part is corrupt
};

void load_shared_strings(xlsx_package *package, const part_buffer *part);
void load_workbook_metadata(metadata_load *load);

}  // namespace

#endif
