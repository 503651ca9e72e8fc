#include "api/pipeline.h"

#include <cstdlib>
#include <cstring>

#include "api/character_fill.h"
#include "api/convert_cells.h"
#include "api/deferred_strings.h"
#include "api/errors.h"
#include "api/host.h"
#include "api/output.h"
#include "api/reader.h"
#include "api/r_text.h"
#include "api/result.h"
#include "columns/deferred_texts.h"
#include "columns/extent.h"
#include "columns/hidden.h"
#include "columns/kernels.h"
#include "columns/merged.h"
#include "columns/number.h"
#include "columns/typing.h"
#include "runtime/arena.h"
#include "runtime/progress.h"
#include "runtime/threads.h"
#include "runtime/timing.h"
#include "xlsx/markup/scan.h"
#include "xlsx/markup/text.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// Conversion threads per sheet, at most (R's thread fills the character
// columns beside them).
const int max_conversion_threads = max_threads - 1;

// Everything a read holds across its steps; lives in read_sheets' frame.
struct read_call {
  workbook_source source;              // the file, or the workbook in memory
  const char *path;                    // how messages name the workbook (source.path)
  const char *password;                // UTF-8, or null: opens a password-protected xlsx
  SEXP sheet;                          // NULL, names or numbers
  SEXP col_names;                      // TRUE / FALSE / NA or names
  SEXP col_types;                      // NULL, codes, or R's function that gives them by column name
  SEXP na;                             // NA texts
  int trim;                            // 1: trim white space
  const sheet_window *window;          // rows and columns to read
  int fill_merged;                     // 1: every cell of a merged area takes its top-left cell's value
  int hidden_rows;                     // 1: hidden rows are left out
  int hidden_cols;                     // 1: hidden columns are left out
  workbook_model model;                // the workbook: sheets, shared strings, styles, NA texts
  format_session format;               // its format, opened
  int64_t request_count;               // requested sheets
  text_span *sheet_names;              // sheet name per request (decoded, UTF-8)
  int64_t *sheet_indices;              // the model's sheet per request
  memory_pool pool;                    // a sheet's row blocks and copied texts, given back after each sheet
  int several;                         // 1 when the caller asked for a list of sheets: errors name the sheet
};

// Argument checks that need no file: the messages callers rely on come first,
// then the type checks that keep the vector accessors below from reading
// memory of another type.
void check_read_arguments(SEXP sheet, SEXP col_names, SEXP col_types, SEXP na) {
  if (TYPEOF(na) != STRSXP) host_error("'na' must be a character vector");
  if (TYPEOF(col_names) != STRSXP && !(TYPEOF(col_names) == LGLSXP && XLENGTH(col_names) == 1))
    host_error("'col_names' must be TRUE, FALSE or a character vector");
  if (sheet != R_NilValue && TYPEOF(sheet) != STRSXP && TYPEOF(sheet) != INTSXP)
    host_error("'sheet' must be NULL, a character vector or an integer vector");
  if (col_types != R_NilValue && TYPEOF(col_types) != INTSXP && TYPEOF(col_types) != CLOSXP)
    host_error("'col_types' must be NULL or an integer vector");
}

// The NA texts as UTF-8 copies in scratch memory, with the values of those
// that are numbers as a number cell's value is (so "0x10" or "inf" match
// only texts).
void build_na_set(na_set *set, SEXP na) {
  std::memset(set, 0, sizeof *set);
  set->min_length = INT32_MAX;
  const R_xlen_t n = XLENGTH(na);
  if (n == 0) return;
  set->texts = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(n)));
  set->numbers = static_cast<double *>(arena_alloc(sizeof(double) * static_cast<uint64_t>(n)));
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP element = STRING_ELT(na, i);
    if (element == NA_STRING) continue;
    const char *text = Rf_translateCharUTF8(element);
    const size_t length = std::strlen(text);
    // The empty text is NA whatever na says (is_na_text), so it needs no entry.
    if (length == 0 || length > INT32_MAX) continue;
    char *copy = static_cast<char *>(arena_alloc(length + 1));
    std::memcpy(copy, text, length + 1);
    const int32_t n32 = static_cast<int32_t>(length);
    set->texts[set->text_count++] = text_span{copy, n32};
    if (n32 < set->min_length) set->min_length = n32;
    if (n32 > set->max_length) set->max_length = n32;
    if (is_decimal_text(copy, n32)) set->numbers[set->number_count++] = std::strtod(copy, nullptr);
  }
}

// Lists the workbook's sheets after a request that names none of them, so
// that the user sees what to ask for. `name` is in the session's encoding.
[[noreturn]] void raise_sheet_not_found(const workbook_model *model, const char *path, const char *name, int64_t number) {
  const int64_t count = model->sheet_count;
  // R cuts messages at 1000 bytes (warning.length), path included.
  const size_t room = 600;
  char *list = R_alloc(room, 1);
  size_t used = 0;
  list[0] = '\0';
  int64_t listed = 0;
  for (; listed < count; listed++) {
    const char *label = sheet_label(model->sheets[listed].name);
    const size_t length = std::strlen(label);
    if (used + length + 8 > room - 32) break;
    used += static_cast<size_t>(std::snprintf(list + used, room - used, "%s'%s'", listed ? ", " : "", label));
  }
  if (listed < count)
    std::snprintf(list + used, room - used, "%sand %ld more", listed ? ", " : "", static_cast<long>(count - listed));
  const char *has = count == 0 ? "it has no sheets" : count == 1 ? "its only sheet is " : "its sheets are ";
  if (name != nullptr) host_error("sheet '%s' not found in '%s'; %s%s", name, path, has, list);
  host_error("sheet %ld not found in '%s'; %s%s", static_cast<long>(number), path, has, list);
}

// Every request becomes a sheet of the model, or the read fails with the
// first request that matches no sheet.
void resolve_requests(read_call *call) {
  const int64_t n = call->request_count;
  call->sheet_names = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(n)));
  call->sheet_indices = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * static_cast<uint64_t>(n)));
  // Many names asked of a long sheet list: each by a binary search of the
  // list in name order, rather than a walk of it.
  const int64_t *by_name = nullptr;
  if (TYPEOF(call->sheet) == STRSXP && n > 16) by_name = order_sheet_names(&call->model);
  for (int64_t i = 0; i < n; i++) {
    int64_t number = 0;
    const char *name = nullptr;
    if (call->sheet == R_NilValue) {
      number = i + 1;
    } else if (TYPEOF(call->sheet) == STRSXP) {
      name = Rf_translateCharUTF8(STRING_ELT(call->sheet, i));
    } else {
      number = INTEGER(call->sheet)[i];
    }
    const int64_t index = by_name != nullptr ? find_ordered_sheet(&call->model, by_name, name)
                                             : find_sheet_entry(&call->model, number, name);
    if (index < 0)
      raise_sheet_not_found(&call->model, call->path, name != nullptr ? Rf_translateChar(STRING_ELT(call->sheet, i)) : nullptr,
                            number);
    const sheet_entry &entry = call->model.sheets[index];
    call->sheet_names[i] = entry.name;
    call->sheet_indices[i] = index;
  }
}

// The sheets a read asks for, as wishes the format's open may stop at
// once it has met them: a few, by number or name. Null for every sheet,
// and for many (their list is then read whole anyway).
const sheet_wishes *read_wishes(SEXP sheet) {
  if (sheet == R_NilValue || XLENGTH(sheet) == 0 || XLENGTH(sheet) > 16) return nullptr;
  const int64_t n = XLENGTH(sheet);
  sheet_wishes *wishes = static_cast<sheet_wishes *>(arena_alloc(sizeof(sheet_wishes)));
  int64_t *numbers = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * static_cast<uint64_t>(n)));
  const char **names = static_cast<const char **>(arena_alloc(sizeof(const char *) * static_cast<uint64_t>(n)));
  for (int64_t i = 0; i < n; i++) {
    if (TYPEOF(sheet) == STRSXP) {
      numbers[i] = 0;
      names[i] = Rf_translateCharUTF8(STRING_ELT(sheet, i));
    } else {
      numbers[i] = INTEGER(sheet)[i];
      names[i] = nullptr;
      // A number no sheet has is looked for in the whole list, which its message shows.
      if (numbers[i] < 1) return nullptr;
    }
  }
  *wishes = sheet_wishes{n, numbers, names};
  return wishes;
}

// Opens the workbook in its format and reads what every sheet needs. Every
// request is resolved, and the format finds each requested sheet, before
// any sheet is read: a read fails on a missing sheet or part first, in the
// order of the requests.
void open_workbook(read_call *call) {
  note_reading(call->path, nullptr);
  progress_step(step_opening);
  build_na_set(&call->model.na, call->na);
  workbook_open open = {call->path, &call->source, call->password, &call->model, 0, 0, 0, nullptr,
                        read_wishes(call->sheet)};
  open_format(&call->format, &open);
  call->request_count = call->sheet == R_NilValue ? call->model.sheet_count : XLENGTH(call->sheet);
  if (call->request_count > 0) resolve_requests(call);
  const sheet_requests requests = {call->request_count, call->sheet_indices, call->sheet_names};
  call->format.reader->prepare(call->format.state, &open, &requests);
}

// Kernel jobs on up to min(W - 1, 7, J) threads over contiguous blocks of
// jobs; the calling thread meanwhile fills the character columns. A block
// whose thread does not start runs here at once.
void dispatch_kernels(sheet_columns *columns, int workers, int64_t row_count, thread_list *threads,
                      conversion_range *ranges) {
  const int32_t jobs = columns->job_count;
  if (row_count >= 1 && workers != 1 && jobs >= 1) {
    int32_t t = workers - 1;
    if (t > max_conversion_threads) t = max_conversion_threads;
    if (t > jobs) t = jobs;
    for (int32_t i = 0; i < t; i++) {
      ranges[i] = conversion_range{columns->jobs, static_cast<int32_t>(static_cast<int64_t>(i) * jobs / t),
                                   static_cast<int32_t>(static_cast<int64_t>(i + 1) * jobs / t), 0};
      if (pthread_create(&threads->handles[threads->count], nullptr, run_conversion_range, &ranges[i]) == 0) {
        threads->done[threads->count++] = &ranges[i].done;
      } else {
        run_conversion_range(&ranges[i]);
      }
    }
    return;
  }
  for (int32_t i = 0; i < jobs; i++) run_conversion_job(&columns->jobs[i]);
}

// The conversion of a sheet's columns: the kernels on worker threads and
// the character fill on this one. The threads start inside the guard that
// joins them, so that whatever unwinds the call passes through it.
struct column_conversion {
  sheet_columns *columns;
  int workers;
  int64_t row_count;
  thread_list *threads;
  conversion_range *ranges;
  const character_fill_job *fill;
};

void run_column_conversion(void *data) {
  const column_conversion *step = static_cast<const column_conversion *>(data);
  dispatch_kernels(step->columns, step->workers, step->row_count, step->threads, step->ranges);
  fill_character_columns(step->fill);
}

// The shared strings this sheet used and no earlier sheet made, with
// `used` cleared for the next sheet. Where the sheet's stores span fewer
// cell positions than the table has strings (many small sheets beside a
// large table), its shared cells are walked; else the whole table is: a
// sheet costs the lesser of the two, and a workbook of many sheets no
// more than its sheets and its table. (A walk leaves a mark whose cell a
// later record of the same cell replaced; it costs a string made early.)
void make_shared_strings(const workbook_model *model, const column_list *list, uint8_t *used, uint8_t *done,
                         SEXP cache, int trim) {
  const int32_t count = model->shared_string_count;
  const uint64_t rows = list->max_row >= list->min_row ? static_cast<uint64_t>(list->max_row - list->min_row + 1) : 0;
  if (rows * static_cast<uint64_t>(list->count) < static_cast<uint64_t>(count)) {
    for (int32_t c = 0; c < list->count; c++) {
      if ((c & 63) == 63) poll_interrupt();  // 64 columns are at most 64 million cells
      const column_store *store = &list->stores[c];
      for (int64_t r = list->min_row; r <= list->max_row; r = block_end(r)) {
        const row_block *block = block_of(store, r);
        if (block == nullptr) continue;
        const int64_t stop = block_end(r) < list->max_row + 1 ? block_end(r) : list->max_row + 1;
        for (int64_t k = r - block->first_row; k < stop - block->first_row; k++) {
          if (block->kinds[k] != kind_shared) continue;
          const double v = block_values(block)[k];
          if (!(v >= 0 && v < count)) continue;
          const int32_t i = static_cast<int32_t>(v);
          if (used[i] && !done[i]) make_shared_string(model, i, done, cache, trim);
          used[i] = 0;
        }
      }
    }
    return;
  }
  for (int32_t i = 0; i < count; i++) {
    if ((i & 65535) == 65535) poll_interrupt();
    if (used[i] && !done[i]) make_shared_string(model, i, done, cache, trim);
  }
  std::memset(used, 0, static_cast<size_t>(count));
}

// What the parse saw of damage that it read past: a worksheet part cut off
// before its end, and cells pointing at shared strings that do not exist.
// Both cost data silently otherwise.
void raise_damage_warnings(const column_list *list, SEXP sheet_name, const format_reader *reader) {
  const char *name = Rf_translateChar(sheet_name);
  if (list->truncated_row != 0)
    r_warning("sheet '%s' is truncated: %s ends in row %ld; only the cells up to there are read", name,
               reader->cut_part, static_cast<long>(list->truncated_row));
  const int64_t n = list->missing_strings;
  if (n > 0)
    r_warning("sheet '%s': %lld cell%s point%s at shared strings the workbook lacks and became NA", name,
               static_cast<long long>(n), n == 1 ? "" : "s", n == 1 ? "s" : "");
  const int64_t unfilled = list->merged_unfilled;
  if (unfilled > 0)
    r_warning("sheet '%s': %lld merged area%s too large to fill %s left as stored: a sheet's fill writes at most "
               "%llu cells, or as many as the sheet holds", name, static_cast<long long>(unfilled),
               unfilled == 1 ? "" : "s", unfilled == 1 ? "was" : "were",
               static_cast<unsigned long long>(merged_fill_budget));
  const int64_t cut = list->texts_cut_short;
  if (cut == 1)
    r_warning("sheet '%s': 1 text runs past the end of its record; it keeps the characters its record holds", name);
  else if (cut > 1)
    r_warning("sheet '%s': %lld texts run past the end of their records; each keeps the characters its record holds",
               name, static_cast<long long>(cut));
  const int64_t past = list->cells_past_last_column;
  if (past > 0)
    r_warning("sheet '%s': %lld cell%s with a reference past column %s, the last a %s has, %s left out", name,
               static_cast<long long>(past), past == 1 ? "" : "s", reader->last_column, reader->sheet_noun,
               past == 1 ? "was" : "were");
}

// col_types by name, once the sheet's range is known: the header row's
// names go to R's function of them. Which columns are kept is not known
// before, so given names must be one per column of the range.
const int32_t *named_column_types(const read_call *call, const column_list *list, const sheet_extent *extent,
                                  const sheet_window *window, SEXP col_names, SEXP cache, uint8_t *done,
                                  const char *sheet_phrase) {
  if (TYPEOF(col_names) == STRSXP && XLENGTH(col_names) != extent->column_count)
    host_error("'col_names' has length %lld but %s has %d column%s; with 'col_types' by name, give one name per "
               "column", static_cast<long long>(XLENGTH(col_names)), sheet_phrase, extent->column_count,
               extent->column_count == 1 ? "" : "s");
  const naming_context header = {list, extent, window, col_names, R_NilValue, cache,
                                 call->model.shared_string_count, call->trim, ""};
  SEXP names = PROTECT(header_names(&header, &call->model, done));
  const int32_t *codes = decode_named_col_types(call->col_types, names, extent->column_count, sheet_phrase);
  UNPROTECT(1);
  return codes;
}

// Names given for every column of a range whose hidden columns were left
// out (a table's own names, read by the table's name) lose the names of
// those columns; any other names are taken as they are given.
SEXP visible_names(SEXP col_names, const sheet_window *visible, const sheet_window *given, const column_list *list) {
  if (TYPEOF(col_names) != STRSXP || given->fixed_cols != fixed_both) return col_names;
  const int64_t width = static_cast<int64_t>(given->end_col) - given->first_col;
  if (XLENGTH(col_names) != width || width == static_cast<int64_t>(visible->end_col) - visible->first_col)
    return col_names;
  SEXP kept = PROTECT(Rf_allocVector(STRSXP, list->sheet_col_count));
  for (int32_t k = 0; k < list->sheet_col_count; k++) SET_STRING_ELT(kept, k, STRING_ELT(col_names, list->sheet_cols[k]));
  UNPROTECT(1);
  return kept;
}

// A read that leaves hidden rows or columns out has the parse mark them
// (window->hidden). Its `skip` counts the rows the sheet shows: the parse
// then starts at the sheet's first row, and the rows skipped go with the
// hidden ones. Returns that count.
int64_t mark_hidden_cells(const read_call *call, sheet_window *window) {
  if (!call->hidden_rows && !call->hidden_cols) return 0;
  window->hidden = make_hidden_marks(call->hidden_rows, call->hidden_cols);
  if (!call->hidden_rows || window->fixed_rows != 0) return 0;
  const int64_t skip = window->first_row;
  window->first_row = 0;
  return skip;
}

// Hidden rows and columns out of the parsed sheet, before anything is
// taken of its cells: the header row, skip and n_max, and the range's rows
// and columns are then those the sheet shows. Returns the names to give;
// messages about the sheet's width then say what it is without its hidden
// columns (*sheet_phrase).
SEXP leave_hidden_out(const read_call *call, column_list *list, sheet_window *window, int64_t skip, uint8_t *used,
                      const char **sheet_phrase) {
  *window = drop_hidden_cells(list, window, skip, used, call->model.shared_string_count);
  timing_mark("hidden");
  if (list->sheet_cols == nullptr) return call->col_names;
  const size_t size = std::strlen(*sheet_phrase) + 32;
  char *phrase = R_alloc(size, 1);
  std::snprintf(phrase, size, "%s without its hidden columns", *sheet_phrase);
  *sheet_phrase = phrase;
  return visible_names(call->col_names, window, call->window, list);
}

// `used` (one flag per shared string, all clear) marks the strings the
// sheet's cells use, and is clear again when it returns.
SEXP read_one_sheet(read_call *call, int64_t i, SEXP cache, uint8_t *done, uint8_t *used, SEXP sheet_name) {
  // How errors about the sheet's shape refer to it: a list of sheets needs
  // its name. Messages show it in the session's encoding.
  const char *sheet_text = Rf_translateChar(sheet_name);
  // Its warnings start with the same name, "sheet 'name': ".
  const char *sheet_phrase = "the sheet";
  const char *sheet_prefix = "";
  if (call->several) {
    const size_t size = std::strlen(sheet_text) + 16;
    char *phrase = R_alloc(size, 1);
    std::snprintf(phrase, size, "sheet '%s'", sheet_text);
    sheet_phrase = phrase;
    char *prefix = R_alloc(size, 1);
    std::snprintf(prefix, size, "sheet '%s': ", sheet_text);
    sheet_prefix = prefix;
  }
  progress_sheet(static_cast<int32_t>(i + 1), static_cast<int32_t>(call->request_count), sheet_text);
  const int header = TYPEOF(call->col_names) != STRSXP && Rf_asLogical(call->col_names) == 1;
  const int32_t string_count = call->model.shared_string_count;

  column_list list;
  sheet_window window = *call->window;
  const int64_t skip = mark_hidden_cells(call, &window);
  const sheet_window parse_window = merged_parse_window(&window, call->fill_merged);
  const sheet_read read = {call->path, &call->model, i, &call->model.sheets[call->sheet_indices[i]], sheet_text,
                           &list, &parse_window, used, &call->pool};
  call->format.reader->read_sheet(call->format.state, &read);
  progress_step(step_converting);
  const format_reader *reader = call->format.reader;
  if (list.oversized_row != 0) {
    // A row's markup, or a cell's where the parse holds one cell at a time.
    const char *piece = reader->markup_piece;
    const bool row = std::strcmp(piece, "row") == 0;
    host_error("'%s': row %lld of sheet '%s' holds %s%s%smore than %llu MiB of markup, the most quon reads in one %s; "
               "no spreadsheet application writes such a %s", call->path, static_cast<long long>(list.oversized_row),
               sheet_text, row ? "" : "a ", row ? "" : piece, row ? "" : " of ",
               static_cast<unsigned long long>(row_markup_limit >> 20), piece, piece);
  }
  if (list.over_limit_row != 0) {
    // The number as the part writes it; one too large for 64 bits is said
    // to be so.
    char number[40];
    if (list.over_limit_row > 0) std::snprintf(number, sizeof number, "%lld", static_cast<long long>(list.over_limit_row));
    else std::snprintf(number, sizeof number, "above %lld", static_cast<long long>(INT64_MAX));
    host_error("row number %s%s%s%s exceeds %s of %d", number, call->several ? " of sheet '" : "",
               call->several ? sheet_text : "", call->several ? "'" : "", reader->row_limit, row_number_limit);
  }
  if (call->fill_merged) {
    fill_merged_cells(&list, &window);
    timing_mark("merged");
  }
  SEXP col_names = PROTECT(window.hidden != nullptr
                                ? leave_hidden_out(call, &list, &window, skip, used, &sheet_phrase)
                                : call->col_names);
  sheet_extent extent;
  compute_extent(&list, &window, header, &extent);
  const int32_t *codes = TYPEOF(call->col_types) == CLOSXP
                             ? named_column_types(call, &list, &extent, &window, col_names, cache, done, sheet_phrase)
                             : decode_col_types(call->col_types, extent.column_count, sheet_phrase);
  sheet_columns columns;
  type_columns(&list, &extent, codes, call->model.date1904, &window, sheet_text, &call->pool, &columns);
  SEXP output = PROTECT(Rf_allocVector(VECSXP, columns.count));
  deferral defer = {deferral_setting(), &list, &extent, &call->model, done, call->trim, 0, 0};
  defer_character_columns(&defer, &columns, output);
  make_column_vectors(&columns, extent.row_count, output);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, columns.count));
  timing_mark("typing");
  // The column vectors come before the strings: the collections R runs as
  // its heap grows for them then find a small heap and string cache,
  // rather than every string of the sheet. Deferred columns make their own
  // strings when asked: only what the rest of the read uses is made here.
  if (used != nullptr && defer.deferred_count > 0)
    mark_needed_strings(&list, &extent, &columns, string_count, used);
  if (used != nullptr) make_shared_strings(&call->model, &list, used, done, cache, call->trim);
  timing_mark("strings");
  // Names come one per column of the range, or one per kept column.
  if (TYPEOF(col_names) == STRSXP && XLENGTH(col_names) != extent.column_count && XLENGTH(col_names) != columns.count) {
    if (columns.count == extent.column_count)
      host_error("'col_names' has length %lld but %s has %d column%s", static_cast<long long>(XLENGTH(col_names)),
                 sheet_phrase, extent.column_count, extent.column_count == 1 ? "" : "s");
    host_error("'col_names' has length %lld but %s has %d column%s (%d not skipped)",
               static_cast<long long>(XLENGTH(col_names)), sheet_phrase, extent.column_count,
               extent.column_count == 1 ? "" : "s", columns.count);
  }

  pthread_t handles[max_conversion_threads];
  int32_t *done_flags[max_conversion_threads];
  conversion_range ranges[max_conversion_threads];
  thread_list threads = {handles, 0, done_flags};
  character_fill_job fill = {output, cache, &list, extent.left_col, columns.source_index,
                             columns.character_columns, columns.character_count, columns.texts, extent.data_start,
                             extent.row_end, string_count, call->trim, &threads,
                             next_fill_failure};
  next_fill_failure = -1;
  column_conversion conversion_step = {
      &columns,
      conversion_worker_count(static_cast<uint64_t>(extent.row_count) * static_cast<uint64_t>(extent.column_count) * 8,
                              list.parse_kept_up ? 0 : list.parse_threads),
      extent.row_count, &threads, ranges, &fill};
  host_guard(run_column_conversion, &conversion_step, join_threads, &threads);
  timing_mark("kernels+fill");

  SEXP date_class = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(date_class, 0, Rf_mkChar("POSIXct"));
  SET_STRING_ELT(date_class, 1, Rf_mkChar("POSIXt"));
  SEXP time_zone = PROTECT(Rf_mkString("UTC"));
  const cell_conversion conversion = {&call->model, &list, &extent, output, cache, call->trim, date_class, time_zone};
  convert_main_thread_columns(&conversion, &columns);
  timing_mark("convert");
  SEXP tzone = Rf_install("tzone");
  for (int32_t d = 0; d < columns.date_count; d++) {
    SEXP column = VECTOR_ELT(output, columns.date_columns[d]);
    Rf_setAttrib(column, R_ClassSymbol, date_class);
    Rf_setAttrib(column, tzone, time_zone);
  }
  const naming_context naming = {&list, &extent, &window, col_names, names, cache, string_count,
                                 call->trim, sheet_prefix};
  name_columns(&naming, &columns);
  raise_damage_warnings(&list, sheet_name, call->format.reader);
  raise_coercion_warnings(&naming, &columns);
  Rf_setAttrib(output, R_NamesSymbol, names);
  timing_mark("finish");
  UNPROTECT(5);
  return output;
}

// Every sheet in request order, one at a time: a sheet's scratch memory is
// given back before the next one is read. Runs under R_UnwindProtect, so
// that any R error closes the package first.
SEXP read_all_sheets(void *data) {
  read_call *call = static_cast<read_call *>(data);
  timing_mark(nullptr);
  open_workbook(call);
  timing_mark("open");
  const int32_t string_count = call->model.shared_string_count;
  SEXP cache = PROTECT(Rf_allocVector(STRSXP, string_count));
  uint8_t *done = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(string_count)));
  std::memset(done, 0, static_cast<size_t>(string_count));
  // One set of marks for the whole read, which each sheet leaves clear: a
  // sheet need not clear a table's worth of them.
  uint8_t *used = nullptr;
  if (string_count > 0) {
    used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(string_count)));
    std::memset(used, 0, static_cast<size_t>(string_count));
  }
  const R_xlen_t n = static_cast<R_xlen_t>(call->request_count);
  SEXP result = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    const text_span name = call->sheet_names[i];
    SET_STRING_ELT(names, i, make_string(name.ptr, name.len));
  }
  Rf_setAttrib(result, R_NamesSymbol, names);
  for (R_xlen_t i = 0; i < n; i++) {
    const arena_mark mark = arena_position();
    SET_VECTOR_ELT(result, i, read_one_sheet(call, i, cache, done, used, STRING_ELT(names, i)));
    pool_release(&call->pool);
    arena_rewind(mark);
  }
  UNPROTECT(3);
  return result;
}

void close_call_package(void *data, Rboolean jump) {
  read_call *call = static_cast<read_call *>(data);
  if (jump) end_open_streams();
  close_format(&call->format);
  pool_release(&call->pool);
  if (call->pool.lock_ready) pthread_mutex_destroy(&call->pool.lock);
}

SEXP read_sheets(const workbook_source *source, const char *password, SEXP sheet, SEXP col_names, int trim, SEXP col_types,
                 SEXP na, const sheet_window *window, int flags, int several) {
  check_read_arguments(sheet, col_names, col_types, na);
  read_call call;
  std::memset(&call, 0, sizeof call);
  call.source = *source;
  call.password = password;
  call.path = source->path;
  call.sheet = sheet;
  call.col_names = col_names;
  call.col_types = col_types;
  call.na = na;
  call.trim = trim;
  call.window = window;
  call.fill_merged = (flags & read_flag_fill_merged) != 0;
  call.hidden_rows = (flags & read_flag_hidden_rows) != 0;
  call.hidden_cols = (flags & read_flag_hidden_cols) != 0;
  call.several = several;
  pool_init(&call.pool);
  arena_trim();

  SEXP token = PROTECT(R_MakeUnwindCont());
  SEXP result = R_UnwindProtect(read_all_sheets, &call, close_call_package, &call, token);
  UNPROTECT(1);
  return result;
}

}  // namespace
