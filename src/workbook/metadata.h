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

void load_shared_strings(xlsx_package *package, const part_buffer *part);
// Loads the shared strings, styles and date system; a part that cannot be
// read is left in the package's failed_metadata_part.
void load_workbook_metadata(xlsx_package *package);

}  // namespace

#endif
