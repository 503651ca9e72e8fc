#include "api/cells.h"

#include <cstring>

#include "api/errors.h"
#include "api/host.h"
#include "api/package_format.h"
#include "api/pipeline.h"
#include "api/r_text.h"
#include "api/reader.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "xlsx/cells/cell_notes.h"
#include "xlsx/cells/sheet_cells.h"
#include "xlsx/package/inflate.h"
#include "xlsx/package/part_stream.h"
#include "xlsx/sheet/sheet_parser.h"
#include "xlsx/sheet/sheet_part.h"
#include "xlsx/workbook/metadata.h"
#include "xlsx/workbook/sheet_list.h"

namespace {

// Everything a read of cells holds across its steps; lives in read_cells'
// frame.
struct cells_call {
  workbook_source source;
  const char *path;           // how messages name the workbook
  const char *password;       // UTF-8, or null
  SEXP sheets;                // NULL, names or numbers
  int include_blank;
  workbook_model model;
  format_session format;
  memory_pool pool;           // the cells of every sheet, until the columns are made
  pool_cursor memory;
  rich_strings strings;       // the shared strings' runs
  string_item_hook hook;      // hands them over as the shared strings load
  cell_style_table styles;
  int64_t request_count;      // sheets read
  int64_t *indices;           // the model's sheet per request
  sheet_cells *cells;         // per request
};

// The workbook's format, as the message that refuses it names it.
const char *format_phrase(const format_reader *reader) {
  if (reader == &xls_format) return "a legacy .xls workbook";
  if (reader == &xlsb_format) return "an .xlsb workbook";
  return "an OpenDocument spreadsheet";
}

// Only worksheets (and macro sheets) hold cells.
bool holds_cells(const sheet_entry &entry) {
  return entry.kind != sheet_chartsheet && entry.kind != sheet_dialogsheet;
}

// The requested sheets as the model's, each once, in the order asked
// (every sheet that holds cells where none are named). A chartsheet asked
// for by name or number is left out, and said so.
void resolve_cell_sheets(cells_call *call) {
  const workbook_model *model = &call->model;
  const SEXP sheets = call->sheets;
  const int64_t asked = sheets == R_NilValue ? model->sheet_count : XLENGTH(sheets);
  call->indices = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * static_cast<uint64_t>(asked > 0 ? asked : 1)));
  uint8_t *taken = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(model->sheet_count > 0 ? model->sheet_count : 1)));
  std::memset(taken, 0, static_cast<size_t>(model->sheet_count > 0 ? model->sheet_count : 1));
  int64_t left_out = 0;
  const char *first_left_out = nullptr;
  call->request_count = 0;
  for (int64_t i = 0; i < asked; i++) {
    int64_t index = i;
    if (sheets != R_NilValue) {
      const char *name = TYPEOF(sheets) == STRSXP ? Rf_translateCharUTF8(STRING_ELT(sheets, i)) : nullptr;
      const int64_t number = TYPEOF(sheets) == INTSXP ? INTEGER(sheets)[i] : 0;
      index = find_sheet_entry(model, number, name);
      if (index < 0)
        raise_sheet_not_found(model, call->path, name != nullptr ? Rf_translateChar(STRING_ELT(sheets, i)) : nullptr,
                              number);
    }
    if (taken[index]) continue;
    taken[index] = 1;
    if (!holds_cells(model->sheets[index])) {
      if (sheets != R_NilValue && left_out++ == 0) first_left_out = sheet_label(model->sheets[index].name);
      continue;
    }
    call->indices[call->request_count++] = index;
  }
  if (left_out == 1)
    r_warning("sheet '%s' of '%s' is a chartsheet, which holds no cells; it is left out", first_left_out, call->path);
  else if (left_out > 1)
    r_warning("%lld of the sheets asked for in '%s' are chartsheets, which hold no cells (the first: '%s'); they are "
              "left out", static_cast<long long>(left_out), call->path, first_left_out);
}

// What run_cells_parse hands on.
struct cells_parse {
  xlsx_package *package;
  const char *part;
  part_stream *stream;
  const workbook_model *model;
  sheet_cells *sheet;
  pool_cursor *memory;
  int opened;  // out: open_part_stream's result
};

// The part's stream opens inside the guard whose cleanup closes it (and
// joins its inflating thread) however the parse ends.
void run_cells_parse(void *data) {
  cells_parse *parse = static_cast<cells_parse *>(data);
  parse->opened = open_part_stream(parse->package, parse->part, parse->stream);
  if (parse->opened != 1) return;
  if (stream_wants_thread(parse->stream, worker_count(UINT64_MAX))) start_stream_thread(parse->stream);
  const chunk_source source = part_stream_source(parse->stream);
  parse_sheet_cells(&source, parse->model, parse->sheet, parse->memory);
}

const part_form_words cells_form_words = {"has no sheetData element, so no cells", "is not XML"};

// One sheet's part, comments and links into its cells; the arena's
// scratch of the sheet (its stream, its parts) is given back after it.
void read_cell_sheet(cells_call *call, int64_t request) {
  package_state *state = static_cast<package_state *>(call->format.state);
  const char *part = state->part_paths[request];
  sheet_cells *sheet = &call->cells[request];
  init_sheet_cells(sheet, call->indices[request]);
  if (part[0] == '\0') return;
  const char *sheet_text = sheet_label(call->model.sheets[sheet->sheet].name);
  const arena_mark mark = arena_position();
  note_reading(call->path, part);
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  cells_parse parse = {&state->package, part, &stream, &call->model, sheet, &call->memory, 0};
  host_guard(run_cells_parse, &parse, part_stream_cleanup, &stream);
  const int32_t stream_state = stream.state;
  close_part_stream(&stream);
  if (parse.opened != 1)
    raise_part_failure(call->path, part, parse.opened == 0 ? part_missing : part_unreadable, sheet_text);
  if (sheet->damage.oversized_row != 0)
    host_error("'%s': row %lld of sheet '%s' holds a cell of more than %llu MiB of markup, the most quon reads in one "
               "cell; no spreadsheet application writes such a cell", call->path,
               static_cast<long long>(sheet->damage.oversized_row), sheet_text,
               static_cast<unsigned long long>(cell_markup_limit >> 20));
  if (stream_state != stream_complete)
    raise_part_failure(call->path, part, stream_state == stream_crc_mismatch ? part_bad_crc : part_unreadable, sheet_text);
  raise_part_form(call->path, part, sheet_text, sheet->damage.form, &cells_form_words);
  read_sheet_notes(&state->package, part, sheet, &call->memory);
  order_cells(sheet, &call->memory);
  attach_notes(sheet, &call->memory);
  attach_links(sheet);
  note_reading(call->path, nullptr);
  arena_rewind(mark);
}

// The styles part again (the load kept only its date formats), and the
// theme (by its relationship, else where writers put it), for style names
// and colours.
void load_cell_styles(cells_call *call) {
  xlsx_package *package = &static_cast<package_state *>(call->format.state)->package;
  part_buffer styles = {nullptr, 0};
  if (extract_markup_part(package, package->styles_path, &styles) != 1 || is_utf16_xml(styles.bytes, styles.length))
    styles = part_buffer{nullptr, 0};
  read_cell_styles(styles, &call->styles);
  char theme_path[part_path_size];
  part_buffer theme;
  extract_theme_part(package, theme_path, &theme);
  read_cell_theme(theme, &call->styles);
}

SEXP read_cells_body(void *data) {
  cells_call *call = static_cast<cells_call *>(data);
  note_reading(call->path, nullptr);
  call->model.na.min_length = INT32_MAX;
  workbook_open open = {call->path, &call->source, call->password, &call->model, 0, 0, 0, nullptr, nullptr};
  open_format(&call->format, &open);
  if (call->format.reader != &xlsx_format)
    host_error("xlsx_cells() reads .xlsx workbooks for now, and '%s' is %s", call->path,
               format_phrase(call->format.reader));
  resolve_cell_sheets(call);
  xlsx_package *package = &static_cast<package_state *>(call->format.state)->package;
  init_block_list(&call->strings.items, sizeof(rich_item));
  call->strings.memory = &call->memory;
  call->hook = string_item_hook{keep_rich_item, &call->strings};
  package->item_hook = &call->hook;
  text_span *names = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(call->request_count + 1)));
  for (int64_t i = 0; i < call->request_count; i++) names[i] = call->model.sheets[call->indices[i]].name;
  const sheet_requests requests = {call->request_count, call->indices, names};
  prepare_package(call->format.state, &open, &requests, load_workbook_metadata);
  package->item_hook = nullptr;
  load_cell_styles(call);
  call->cells = static_cast<sheet_cells *>(keep_bytes(&call->memory, sizeof(sheet_cells) * static_cast<uint64_t>(call->request_count + 1)));
  for (int64_t i = 0; i < call->request_count; i++) read_cell_sheet(call, i);
  const cells_output out = {&call->model, call->cells, call->request_count, &call->strings, &call->styles,
                            call->include_blank};
  return make_cell_columns(&out);
}

void close_cells_call(void *data, Rboolean jump) {
  cells_call *call = static_cast<cells_call *>(data);
  if (jump) end_open_streams();
  close_format(&call->format);
  pool_release(&call->pool);
  if (call->pool.lock_ready) pthread_mutex_destroy(&call->pool.lock);
}

SEXP read_cells(const workbook_source *source, const char *password, SEXP sheets, int include_blank) {
  if (sheets != R_NilValue && TYPEOF(sheets) != STRSXP && TYPEOF(sheets) != INTSXP)
    host_error("'sheets' must be NULL, a character vector or an integer vector");
  cells_call call;
  std::memset(&call, 0, sizeof call);
  call.source = *source;
  call.path = source->path;
  call.password = password;
  call.sheets = sheets;
  call.include_blank = include_blank;
  pool_init(&call.pool);
  call.memory = pool_cursor{&call.pool, nullptr, 0};
  arena_trim();
  SEXP token = PROTECT(R_MakeUnwindCont());
  SEXP result = R_UnwindProtect(read_cells_body, &call, close_cells_call, &call, token);
  UNPROTECT(1);
  return result;
}

}  // namespace
