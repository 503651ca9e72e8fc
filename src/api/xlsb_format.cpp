// The binary workbook's record (.xlsb): the package of an xlsx workbook,
// with the same relationships, whose workbook, shared strings, styles,
// worksheet and table parts are streams of records (xlsb/). The package's
// own steps are xlsx's (api/xlsx_format.cpp).
#include <cstring>

#include "api/cell_formats.h"
#include "api/errors.h"
#include "api/host.h"
#include "api/package_format.h"
#include "api/r_text.h"
#include "api/reader.h"
#include "xlsb/cell_formats.h"
#include "xlsb/parse.h"
#include "xlsb/sheet.h"
#include "xlsb/strings.h"
#include "xlsb/styles.h"
#include "xlsb/tables.h"
#include "xlsb/workbook.h"
#include "xlsx/package/part_reader.h"
#include "xlsx/workbook/details.h"
#include "xlsx/workbook/metadata.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// Each sheet's kind, from the Type of the relationship that names its
// part, as the xlsx sheet list reads it.
void find_sheet_kinds(const xlsx_package *package, workbook_model *model) {
  const relationship_index relationships = index_relationships(package->relationships);
  const bool have_part = package->relationships.bytes != nullptr;
  for (int64_t i = 0; i < model->sheet_count; i++)
    model->sheets[i].kind = sheet_kind_of(&relationships, have_part, model->sheets[i].locator);
}

// The workbook part (held whole: a few records per sheet and name) and its
// relationships, then the sheet list, and the defined names where a
// listing asks for them, which the same records hold.
int open_xlsb(void *data, workbook_open *open) {
  xlsx_package *package = open_package_state(data, open);
  const char *path = open->path;
  check_workbook_part(path, package, extract_xlsb_workbook(package));
  open_relationships(package, open);
  if (read_xlsb_workbook(package->workbook, open->model, (open->details & detail_names) != 0) != xlsb_part_read)
    raise_cut_record(path, package->workbook_path);
  find_sheet_kinds(package, open->model);
  return format_opened;
}

// The shared strings, streamed, and the styles' date flags; the date
// system came with the workbook part. A part that cannot be read is left
// in the package for prepare_package to raise, as xlsx's are, and so is
// one whose records run past its end.
void load_xlsb_metadata(xlsx_package *package) {
  const int32_t strings = load_xlsb_shared_strings(package, package->shared_strings_path);
  package->shared_strings_outcome = strings;
  if (strings == strings_damaged || strings == strings_crc_mismatch) {
    package->failed_metadata_part = package->shared_strings_path;
    package->failed_metadata_result = strings == strings_crc_mismatch ? extract_crc_mismatch : extract_damaged;
    return;
  }
  if (strings == strings_cut_record) package->cut_record_part = package->shared_strings_path;
  part_buffer styles = {nullptr, 0};
  const int found = extract_xlsb_part(package, package->styles_path, &styles);
  if (found < 0) {
    package->failed_metadata_part = package->styles_path;
    package->failed_metadata_result = found;
    return;
  }
  if (read_xlsb_date_styles(found == 1 ? styles : part_buffer{nullptr, 0}, package->model) != xlsb_part_read &&
      package->cut_record_part == nullptr)
    package->cut_record_part = package->styles_path;
}

void prepare_xlsb(void *data, const workbook_open *open, const sheet_requests *requests) {
  prepare_package(data, open, requests, load_xlsb_metadata);
}

const part_form_words xlsb_form_words = {"has no BrtBeginSheetData record, so no cells",
                                         "does not begin with a worksheet's records"};

int32_t parse_xlsb_part(xlsx_package *package, const char *part_name, part_stream *stream, const sheet_entry *,
                        column_list *list, const sheet_window *window, uint8_t *used, memory_pool *pool, int workers) {
  return parse_xlsb_sheet(package, part_name, stream, list, window, used, pool, workers);
}

void read_xlsb_part(void *data, const sheet_read *read) {
  read_package_sheet(data, read, parse_xlsb_part, &xlsb_form_words);
}

const detail_parsers xlsb_detail_parsers = {xlsb_sheet_dimension, read_xlsb_tables};

void add_xlsb_details(void *data, workbook_open *open) {
  xlsx_package *package = &static_cast<package_state *>(data)->package;
  const int details = open->details;
  if (details & (detail_dimensions | detail_tables))
    read_sheet_details(package, open->model, details & detail_dimensions, details & detail_tables, &xlsb_detail_parsers);
}

// The styles part's records, and the theme part (XML, as xlsx's).
void read_xlsb_formats(void *state, const workbook_open *open, formats_model *out, formats_source *source) {
  xlsx_package *package = &static_cast<package_state *>(state)->package;
  *source = formats_source{package->styles_path, "BrtBeginStyleSheet record", "ends before its BrtEndStyleSheet record",
                           nullptr};
  read_package_formats(package, open->path, extract_xlsb_part, false, read_xlsb_cell_formats, out, source);
}

const format_reader xlsb_format = {sizeof(package_state), open_xlsb, prepare_xlsb, read_xlsb_part, add_xlsb_details,
                                   close_package_state, "its worksheet part", "XFD", "sheet", "the xlsb limit",
                                   "record"};

}  // namespace
