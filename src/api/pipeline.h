// The read pipeline behind C_read_xlsx and C_read_xlsx_all.
#ifndef QUON_API_PIPELINE_H
#define QUON_API_PIPELINE_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "quon.h"

namespace {

// Where the workbook's bytes are: a file, or memory (a raw vector).
struct workbook_source {
  const char *path;    // the file, native encoding; when image is set, how messages name the workbook
  const char *image;   // the workbook's bytes, or null
  int64_t image_size;  // bytes at image
};

// `several`: the caller reads a list of sheets, so errors name the sheet.
SEXP read_sheets(const workbook_source *source, SEXP sheet, SEXP col_names, int trim, SEXP col_types,
                 SEXP na, const sheet_window *window, int several);

}  // namespace

#endif
