// The xlsx format's record: a ZIP package whose workbook, relationships,
// shared strings and styles parts are read into the model, and whose
// worksheet parts stream into the stores as they inflate. The binary
// workbook's record (api/xlsb_format.cpp) is the same package with parts
// of records: it shares the steps here that only the package decides.
#include <cstdio>
#include <cstring>

#include "api/cell_formats.h"
#include "api/errors.h"
#include "api/host.h"
#include "api/package_format.h"
#include "api/r_text.h"
#include "api/reader.h"
#include "runtime/arena.h"
#include "runtime/progress.h"
#include "runtime/threads.h"
#include "runtime/timing.h"
#include "xlsx/markup/text.h"
#include "xlsx/package/package_kind.h"
#include "xlsx/package/part_reader.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/sheet/parse_sheet.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/workbook/cell_formats.h"
#include "xlsx/workbook/details.h"
#include "xlsx/workbook/metadata.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// The workbook part's relationships. A listing reads on without them,
// since they tell only each sheet's kind, as it always has; a read needs
// them to find the sheets' parts.
void open_relationships(xlsx_package *package, const workbook_open *open) {
  const char *path = open->path;
  const int relationships = extract_workbook_relationships(package);
  const bool unusable = relationships < 0 || is_utf16_xml(package->relationships.bytes, package->relationships.length);
  if (unusable && open->listing) {
    package->relationships = part_buffer{nullptr, 0};
  } else if (relationships < 0) {
    raise_oversized_part(path, package);
    raise_part_failure(path, package->relationships_path, part_failure_of(relationships), nullptr);
  } else if (unusable) {
    raise_utf16_part(path, package->relationships_path);
  }
}

// Opens the package for its format's state, or raises why the file is none.
xlsx_package *open_package_state(void *data, const workbook_open *open) {
  xlsx_package *package = &static_cast<package_state *>(data)->package;
  package->model = open->model;
  const int opened = open_source(package, open->source);
  if (opened != open_ok) raise_open_failure(open->path, opened, package->open_errno);
  return package;
}

// A workbook part that could not be extracted (extract_part's result).
void check_workbook_part(const char *path, const xlsx_package *package, int workbook) {
  if (workbook < 0) raise_oversized_part(path, package);
  if (workbook < 0) raise_part_failure(path, package->workbook_path, part_failure_of(workbook), nullptr);
  if (workbook == 0) raise_no_workbook(path, package->workbook_path);
}

// The workbook part and its relationships, then the sheet list. A package
// whose workbook part is a binary one is the binary format's, and an
// OpenDocument spreadsheet (its mimetype says so) the OpenDocument format's.
int open_xlsx(void *data, workbook_open *open) {
  xlsx_package *package = open_package_state(data, open);
  const char *path = open->path;
  const int workbook = extract_workbook_part(package);
  const int kind = misread_package_kind(package, workbook);
  if (kind == package_xlsb || kind == package_ods) {
    open->next = kind == package_xlsb ? &xlsb_format : &ods_format;
    return format_handed_on;
  }
  if (kind != package_unknown) raise_package_kind(path, kind);
  check_workbook_part(path, package, workbook);
  if (is_utf16_xml(package->workbook.bytes, package->workbook.length)) raise_utf16_part(path, package->workbook_path);
  open_relationships(package, open);
  workbook_names names;
  read_workbook_names(package->workbook, &names);
  package->workbook_prefix = names.prefix;
  read_sheet_list(package, &names, open->model);
  return format_opened;
}

// Every requested sheet's part is looked up before any sheet is parsed, so
// that a read fails on a missing part in the order of the requests; the
// shared strings and styles are loaded (by the format's `load`) between
// the first and the rest.
void prepare_package(void *data, const workbook_open *open, const sheet_requests *requests,
                     void (*load)(xlsx_package *package)) {
  package_state *state = static_cast<package_state *>(data);
  xlsx_package *package = &state->package;
  const char *path = open->path;
  const int64_t n = requests->count;
  int first_state = part_present;
  if (n > 0) {
    state->part_paths = static_cast<char(*)[part_path_size]>(arena_alloc(static_cast<uint64_t>(part_path_size) * n));
    // Each sheet's relationship by a search of them in Id order.
    const relationship_index relationships = index_relationships(package->relationships);
    for (int64_t i = 0; i < n; i++) {
      const int64_t index = requests->indices[i];
      sheet_part_name(package, &relationships, open->model->sheets[index].locator, index + 1, state->part_paths[i]);
    }
    first_state = worksheet_part_state(package, state->part_paths[0]);
  }
  note_reading(path, package->shared_strings_path);
  progress_step(step_strings);
  load(package);
  progress_step(step_opening);
  note_reading(path, nullptr);
  if (first_state != part_present)
    raise_part_failure(path, state->part_paths[0], first_state == part_absent ? part_missing : part_unreadable,
                       sheet_label(requests->names[0]));
  if (package->failed_metadata_part != nullptr) {
    raise_oversized_part(path, package);
    raise_part_failure(path, package->failed_metadata_part, part_failure_of(package->failed_metadata_result), nullptr);
  }
  if (package->cut_record_part != nullptr) raise_cut_record(path, package->cut_record_part);
  if (package->utf16_part != nullptr) raise_utf16_part(path, package->utf16_part);
  if (package->shared_strings_outcome == strings_oversized_item)
    host_error("'%s': part '%s' holds a string item of more than %d MiB of markup, the most quon reads in one item; "
             "no spreadsheet application writes such an item", path, message_text(package->shared_strings_path),
             static_cast<int>(item_markup_limit >> 20));
  if (package->shared_strings_outcome == strings_beyond_memory)
    host_error("'%s': the shared strings (part '%s') hold more text than this session can keep in memory "
             "(it may use %.1f GiB)", path, message_text(package->shared_strings_path),
             usable_memory() / (1024.0 * 1024.0 * 1024.0));
  for (int64_t i = 1; i < n; i++) {
    const int part = worksheet_part_state(package, state->part_paths[i]);
    if (part != part_present)
      raise_part_failure(path, state->part_paths[i], part == part_absent ? part_missing : part_unreadable,
                         sheet_label(requests->names[i]));
  }
}

void prepare_xlsx(void *data, const workbook_open *open, const sheet_requests *requests) {
  prepare_package(data, open, requests, load_workbook_metadata);
}

// A worksheet part that holds no cells by damage, not by design, would read
// as an empty sheet without a word; this says what it is instead.
void raise_part_form(const char *path, const char *part, const char *sheet, int32_t form, const part_form_words *words) {
  const char *what = nullptr;
  if (form >= form_no_sheet_data) part = message_text(part);
  switch (form) {
    case form_no_sheet_data: what = words->no_cells; break;
    case form_empty: what = "is empty"; break;
    case form_not_xml: what = words->foreign; break;
    case form_utf16:
      host_error("'%s': part '%s' of sheet '%s' %s", path, part, sheet, utf16_phrase);
    default: return;
  }
  host_error("'%s' is damaged: part '%s' of sheet '%s' %s", path, part, sheet, what);
}

// What run_parse hands to the format's parse.
struct sheet_parse {
  part_parser parse;
  xlsx_package *package;
  const char *part_name;
  part_stream *stream;
  const sheet_entry *entry;
  column_list *list;
  const sheet_window *window;
  uint8_t *used;
  memory_pool *pool;
  int workers;
  int opened;     // out: open_part_stream's result
  int32_t state;  // out: the part's stream_state
};

// Opens the part's stream and parses it. The stream opens inside the
// guard, so that whatever unwinds the call once it is open closes it.
void run_parse(void *data) {
  sheet_parse *parse = static_cast<sheet_parse *>(data);
  parse->opened = open_part_stream(parse->package, parse->part_name, parse->stream);
  if (parse->opened != 1) return;
  parse->state = parse->parse(parse->package, parse->part_name, parse->stream, parse->entry, parse->list,
                              parse->window, parse->used, parse->pool, parse->workers);
}

// The sheet's worksheet part, streamed into its stores. The part streams
// in as it is parsed; the parse runs under a guard whose cleanup stops and
// joins the inflating thread: an interrupt seen on this thread (or an R
// error) unwinds through it.
void read_package_sheet(void *data, const sheet_read *read, part_parser parser, const part_form_words *words) {
  package_state *state = static_cast<package_state *>(data);
  const char *part = state->part_paths[read->request];
  note_reading(read->path, part);
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  sheet_parse parse = {parser, &state->package, part, &stream, read->entry, read->list, read->window, read->used,
                       read->pool, worker_count(UINT64_MAX), 0, stream_complete};
  host_guard(run_parse, &parse, part_stream_cleanup, &stream);
  close_part_stream(&stream);
  if (parse.opened != 1)
    raise_part_failure(read->path, part, parse.opened == 0 ? part_missing : part_unreadable, read->sheet_text);
  note_reading(read->path, nullptr);
  timing_mark("parse");
  if (parse.state != stream_complete)
    raise_part_failure(read->path, part, parse.state == stream_crc_mismatch ? part_bad_crc : part_unreadable,
                       read->sheet_text);
  // A record whose size runs past the part's end is damage that no cut-off
  // download makes (the part's stream was whole): a writer's fault, or
  // a hostile file.
  if (read->list->record_cut)
    host_error("'%s' is damaged: a record of part '%s' of sheet '%s' runs past the part's end", read->path,
               message_text(part), read->sheet_text);
  // A sheet whose relationship names no part at all reads as empty, as a
  // chartsheet does.
  if (part[0] != '\0') raise_part_form(read->path, part, read->sheet_text, read->list->form, words);
}

const part_form_words xlsx_form_words = {"has no sheetData element, so no cells", "is not XML"};

int32_t parse_xlsx_part(xlsx_package *package, const char *part_name, part_stream *stream, const sheet_entry *,
                        column_list *list, const sheet_window *window, uint8_t *used, memory_pool *pool, int workers) {
  return parse_sheet(package, part_name, stream, list, window, used, pool, workers);
}

void read_xlsx_sheet(void *data, const sheet_read *read) {
  read_package_sheet(data, read, parse_xlsx_part, &xlsx_form_words);
}

void add_xlsx_details(void *data, workbook_open *open) {
  xlsx_package *package = &static_cast<package_state *>(data)->package;
  const int details = open->details;
  if (details & detail_names) read_defined_names(package->workbook, open->model);
  if (details & (detail_dimensions | detail_tables))
    read_sheet_details(package, open->model, details & detail_dimensions, details & detail_tables);
}

// The theme part by its relationship, else where writers put it (its name
// into theme_path): false where it is there but cannot be read, and theme
// is then none, as it is where there is no such part.
bool extract_theme_part(xlsx_package *package, char *theme_path, part_buffer *theme) {
  text_span target;
  if (!find_relationship(package->relationships, nullptr, theme_type, &target) ||
      !resolve_part_name(package->workbook_path, target, theme_path))
    std::snprintf(theme_path, part_path_size, "%s", default_theme_part);
  *theme = part_buffer{nullptr, 0};
  const int found = extract_markup_part(package, theme_path, theme);
  if (found == 1 && !is_utf16_xml(theme->bytes, theme->length)) return true;
  *theme = part_buffer{nullptr, 0};
  return found == 0;
}

// The theme part, whose colours the formats name (extract_theme_part);
// no bytes where the package has none, or one that cannot be read
// (source->lost_theme names it then).
part_buffer package_theme_part(xlsx_package *package, formats_source *source) {
  char *theme_path = static_cast<char *>(arena_alloc(part_path_size));
  part_buffer theme;
  if (!extract_theme_part(package, theme_path, &theme)) source->lost_theme = theme_path;
  return theme;
}

// A package's styles part, held whole by its format's `extract`, and the
// theme part whose colours its formats name, read by `read` into the
// formats model. A package without a styles part has the formats a new
// workbook has; one that cannot be read ends the call, as a read's would,
// and so does markup in UTF-16 (which the markup's reader does not read).
void read_package_formats(xlsx_package *package, const char *path, part_extractor extract, bool markup,
                          formats_reader read, formats_model *out, formats_source *source) {
  note_reading(path, package->styles_path);
  part_buffer styles = {nullptr, 0};
  const int found = extract(package, package->styles_path, &styles);
  if (found < 0) {
    raise_oversized_part(path, package);
    raise_part_failure(path, package->styles_path, part_failure_of(found), nullptr);
  }
  if (markup && found == 1 && is_utf16_xml(styles.bytes, styles.length)) raise_utf16_part(path, package->styles_path);
  read(found == 1 ? styles : part_buffer{nullptr, 0}, package_theme_part(package, source), out);
  note_reading(path, nullptr);
}

void read_xlsx_cell_formats(void *state, const workbook_open *open, formats_model *out, formats_source *source) {
  xlsx_package *package = &static_cast<package_state *>(state)->package;
  *source = formats_source{package->styles_path, "styleSheet element", "ends inside an element", nullptr};
  read_package_formats(package, open->path, extract_markup_part, true, read_cell_formats, out, source);
}

void close_package_state(void *data) { close_package(&static_cast<package_state *>(data)->package); }

const format_reader xlsx_format = {sizeof(package_state), open_xlsx, prepare_xlsx, read_xlsx_sheet, add_xlsx_details,
                                   close_package_state, "its worksheet part", "XFD", "sheet", "the xlsx limit",
                                   "row"};

}  // namespace
