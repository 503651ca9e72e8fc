// Loading of the workbook-wide parts: shared strings, styles and date
// system, and the worksheet parts of the second and later requested sheets.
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
  char (*part_paths)[part_path_size]; // worksheet part path per requested sheet
  part_buffer *part_buffers;          // where each worksheet part is extracted
  int64_t sheet_count;                // requested sheets (0 is allowed)
  const char *failed_part;            // out: first part that could not be extracted
  int32_t failed_corrupt;             // out: 1 when that part is corrupt
};

void load_shared_strings(xlsx_package *package, const part_buffer *part);
SEXP load_workbook_metadata(void *data);

}  // namespace

#endif
