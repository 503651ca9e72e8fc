// xlsx_formats(): the cell formats of an opened workbook read into the
// formats model by the workbook's format, the model's damage told in
// warnings, and the model made into R's lists of vectors.
#ifndef QUON_API_CELL_FORMATS_H
#define QUON_API_CELL_FORMATS_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "api/reader.h"
#include "model/formats.h"

namespace {

// What a format's reading of its cell formats tells the warnings.
struct formats_source {
  const char *part;        // the part the formats were read from, for messages ("xl/styles.xml"); null: the workbook stream
  const char *root;        // what it must hold to hold formats ("styleSheet element")
  const char *cut;         // what a part cut short does ("ends inside an element")
  const char *lost_theme;  // a theme part that could not be read (its colours have no ARGB value), or null
};

// Each format that has cell formats reads them here; the others raise an
// error that names what the file is.
void read_session_formats(format_session *session, const workbook_open *open, formats_model *out,
                          formats_source *source);
void read_xlsx_cell_formats(void *state, const workbook_open *open, formats_model *out, formats_source *source);
void read_xlsb_formats(void *state, const workbook_open *open, formats_model *out, formats_source *source);
void read_xls_formats(void *state, const workbook_open *open, formats_model *out, formats_source *source);
// What the two package formats share: a package's styles part, held
// whole by the format's extractor, read with its theme part by the
// format's reader.
typedef int (*part_extractor)(xlsx_package *package, const char *name, part_buffer *out);
typedef void (*formats_reader)(part_buffer styles, part_buffer theme, formats_model *model);
void read_package_formats(xlsx_package *package, const char *path, part_extractor extract, bool markup,
                          formats_reader read, formats_model *out, formats_source *source);
void warn_format_damage(const char *path, const formats_model *model, const formats_source *source);
SEXP cell_formats_list(const formats_model *model);

}  // namespace

#endif
