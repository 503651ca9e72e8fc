// The legacy format's record: a compound file or bare BIFF stream whose
// globals hold all that every sheet needs, each sheet's records read from
// the workbook stream. A compound file may instead be a password-protected
// package, which the open decrypts for the package formats to read.
#include <cstring>

#include "api/cell_formats.h"
#include "api/errors.h"
#include "api/host.h"
#include "api/reader.h"
#include "runtime/progress.h"
#include "runtime/timing.h"
#include "runtime/arena.h"
#include "xls/cell_formats.h"
#include "xls/sheet.h"
#include "xls/workbook.h"
#include "xlsx/markup/scan.h"
#include "xlsx/package/part_reader.h"
#include "xlsx/workbook/details.h"
#include "xlsx/workbook/theme.h"

namespace {

// The globals may hold a code page's converter open, even when the open
// raises: close_xls closes it on every path.
int open_xls(void *data, workbook_open *open) {
  legacy_workbook *legacy = static_cast<legacy_workbook *>(data);
  const workbook_source *source = open->source;
  const int outcome = open_legacy_workbook(source->image != nullptr ? nullptr : source->file, source->image,
                                           source->image_size, open->model, legacy);
  if (outcome == legacy_encrypted_package) {
    progress_step(step_decrypting);
    decrypt_workbook(open->path, legacy, open->password, open->source);
    progress_step(step_opening);
    // Its package is read as any other, whatever its bytes say: a
    // package decrypts once.
    open->decrypted = 1;
    open->next = &xlsx_format;
    return format_handed_on;
  }
  if (outcome != legacy_xls) raise_legacy_failure(open->path, outcome, legacy);
  warn_missing_code_page(open->path, legacy);
  return format_opened;
}

// A .xls sheet is found by its offset in the workbook stream, which the
// sheet list holds: nothing to look up before the sheets are read.
void prepare_xls(void *, const workbook_open *, const sheet_requests *) {}

void read_sheet_records(void *data, const sheet_read *read) {
  legacy_workbook *legacy = static_cast<legacy_workbook *>(data);
  reset_column_list(read->list, read->pool);
  const int outcome = read_xls_sheet(legacy->stream, &legacy->globals, read->model, read->entry, read->list,
                                     read->window, read->used);
  if (outcome == xls_sheet_globals)
    host_error("'%s' is damaged: its sheet list says sheet '%s' starts where the workbook's globals do, "
             "whose records are not a worksheet", read->path, read->sheet_text);
  if (outcome != xls_done)
    host_error("'%s' is damaged: the records of sheet '%s' are not where its sheet list says they start",
             read->path, read->sheet_text);
  timing_mark("parse");
}

// The globals hold the defined names; a sheet's stated range is its
// DIMENSIONS record. A .xls workbook has no tables.
void add_xls_details(void *data, workbook_open *open) {
  legacy_workbook *legacy = static_cast<legacy_workbook *>(data);
  workbook_model *model = open->model;
  if (open->details & detail_dimensions)
    for (int64_t i = 0; i < model->sheet_count; i++)
      model->sheets[i].dimension = xls_sheet_dimension(legacy->stream, &legacy->globals, &model->sheets[i]);
}

// A workbook's own theme: the THEME record's package, opened from memory
// and closed on every path, and its theme part.
struct theme_package {
  xlsx_package package;
  part_buffer bytes;  // the package
  part_buffer theme;  // its theme part, or no bytes
  int found;          // 1: the part was read
};

void extract_xls_theme_part(void *data) {
  theme_package *theme = static_cast<theme_package *>(data);
  if (open_package_image(&theme->package, theme->bytes.bytes, theme->bytes.length) == open_ok)
    theme->found = extract_part(&theme->package, xls_theme_part, &theme->theme) == 1 &&
                   !is_utf16_xml(theme->theme.bytes, theme->theme.length);
}

void close_theme_package(void *data, bool) { close_package(&static_cast<theme_package *>(data)->package); }

// The globals' formats, and the colours of the workbook's theme: its own
// (a package inside the THEME record) or Excel 2007's default. A theme
// package that cannot be read leaves the theme's colours without a value,
// with a warning.
void read_xls_formats(void *state, const workbook_open *, formats_model *out, formats_source *source) {
  legacy_workbook *legacy = static_cast<legacy_workbook *>(state);
  source->part = nullptr;
  source->root = "BOF record";
  source->cut = "ends inside a record";
  source->lost_theme = nullptr;
  xls_theme found;
  find_xls_theme(legacy->stream, &found);
  theme_package *theme = static_cast<theme_package *>(arena_alloc(sizeof(theme_package)));
  std::memset(theme, 0, sizeof *theme);
  if (found.kind == xls_theme_package) {
    theme->bytes = found.package;
    host_guard(extract_xls_theme_part, theme, close_theme_package, theme);
    if (!theme->found) source->lost_theme = xls_theme_part;
  }
  text_span colors[theme_color_count];
  read_theme_colors(theme->found ? theme->theme : part_buffer{nullptr, 0}, colors);
  read_xls_cell_formats(legacy->stream, &legacy->globals, found.kind, colors, out);
}

void close_xls(void *data) { close_legacy_workbook(static_cast<legacy_workbook *>(data)); }

const format_reader xls_format = {sizeof(legacy_workbook), open_xls, prepare_xls, read_sheet_records, add_xls_details,
                                  close_xls, "the workbook stream", "IV", ".xls sheet", "the xls limit", "record"};

}  // namespace
