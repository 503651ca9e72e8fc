// Everything R sees of the library: the registered routines and their
// argument decoding.
#include <cstdlib>
#include <cstring>
#include <ctime>

#define R_NO_REMAP
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "api/cells.h"
#include "api/cell_formats.h"
#include "api/character_fill.h"
#include "api/deferred_strings.h"
#include "api/errors.h"
#include "api/output.h"
#include "api/host.h"
#include "api/pipeline.h"
#include "api/reader.h"
#include "api/r_text.h"
#include "columns/name_area.h"
#include "xlsx/package/inflate.h"
#include "xlsx/package/part_reader.h"
#include "runtime/arena.h"
#include "runtime/platform.h"
#include "runtime/pages.h"
#include "runtime/threads.h"
#include "runtime/timing.h"
#include "xlsx/workbook/details.h"

namespace {

// Set while an entry point runs. R runs condition handlers (a warning, or
// an error before it unwinds) inside the call that raised the condition; a
// handler that called back into the library would trim the arena under the
// suspended read, whose parts and threads still use it.
int library_busy = 0;

// When the last entry point returned or unwound (0: none yet).
double last_entry_end = 0;

// A read that unwinds (an error, or the user's interrupt) has joined its
// threads in the cleanups on the way; what remains is to end any inflater
// it left open and to give its scratch memory back, since the next read
// may be far off.
void end_entry(void *, Rboolean jump) {
  library_busy = 0;
  last_entry_end = timing_now();
  note_reading(nullptr, nullptr);
  end_progress();
  if (jump) {
    end_open_streams();
    arena_release();
  }
}

// A QUON_THREADS that is no thread count quon uses is named in a warning
// the first time a read meets it (again only when it changes), before the
// read starts: a warning turned into an error (options(warn = 2)) then
// leaves nothing behind. Bytes other than printable ASCII show as '?', so
// the message reads the same in every locale.
char thread_warning_value[72];
int thread_warning_given = 0;

void warn_thread_setting() {
  const char *text = std::getenv("QUON_THREADS");
  int count;
  const int setting = read_thread_setting(text, &count);
  if (setting != thread_invalid && setting != thread_too_many) return;
  char shown[72];
  size_t n = 0;
  for (; text[n] != '\0' && n < 64; n++) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    shown[n] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  if (text[n] != '\0') {
    std::memcpy(shown + n, "...", 3);
    n += 3;
  }
  shown[n] = '\0';
  if (thread_warning_given && std::strcmp(shown, thread_warning_value) == 0) return;
  std::memcpy(thread_warning_value, shown, n + 1);
  thread_warning_given = 1;
  if (setting == thread_too_many)
    r_warning("QUON_THREADS is \"%s\", more than the %d threads quon uses: reads use %d", shown, max_threads,
               max_threads);
  else
    r_warning("QUON_THREADS is \"%s\", not a whole number from 1 to %d: it is ignored, and reads use the "
               "default (for sheets above 4 MiB, up to one thread per processor and %d in all)", shown, max_threads, max_threads);
}

SEXP run_entry(SEXP (*body)(void *), void *arguments) {
  if (library_busy)
    host_error("quon cannot read a workbook while another read is in progress (called from a condition handler?)");
  SEXP token = PROTECT(R_MakeUnwindCont());
  library_busy = 1;
  keep_blocks();
  set_flag(&cancel_requested, 0);
  SEXP result = R_UnwindProtect(body, arguments, end_entry, nullptr, token);
  UNPROTECT(1);
  return result;
}

// A decrypted package handed back to R (detail_decrypted_package) keeps
// the name of the file it came from here, so that the read that follows
// names that file in its messages.
const char decrypted_from[] = "quon_path";

// The file name, in the session's encoding for messages and as the
// platform opens files (UTF-8 where its file names hold any character), or
// the bytes of a raw vector. A non-string or empty `path` would otherwise
// be read past its end.
workbook_source decode_source(SEXP path) {
  if (TYPEOF(path) == RAWSXP) {
    SEXP name = Rf_getAttrib(path, Rf_install(decrypted_from));
    const bool named = TYPEOF(name) == STRSXP && XLENGTH(name) == 1 && STRING_ELT(name, 0) != NA_STRING;
    return workbook_source{named ? Rf_translateChar(STRING_ELT(name, 0)) : "raw vector",
                           reinterpret_cast<const char *>(RAW(path)), static_cast<int64_t>(XLENGTH(path)), nullptr};
  }
  if (TYPEOF(path) != STRSXP || XLENGTH(path) < 1) host_error("'path' must be a character string or a raw vector");
  SEXP name = STRING_ELT(path, 0);
  const char *native = Rf_translateChar(name);
  return workbook_source{native, nullptr, 0, platform_utf8_file_names ? Rf_translateCharUTF8(name) : native};
}

// Nine integers: the window, then the read's flags (read_flag bits, into
// *flags; the entry point starts the progress display here).
void decode_window(sheet_window *window, int *flags, SEXP value) {
  if (TYPEOF(value) != INTSXP || XLENGTH(value) != 9) host_error("invalid window");
  const int *v = INTEGER(value);
  if (v[8] == NA_INTEGER || v[8] < 0 || v[8] > read_flag_all) host_error("invalid window");
  *flags = v[8];
  window->first_row = v[0];
  window->end_row = v[1];
  window->first_col = v[2];
  window->end_col = v[3];
  window->fixed_rows = v[4];
  window->fixed_cols = v[5];
  window->max_rows = v[6];
  window->guess_rows = v[7];
  if (v[8] & read_flag_progress) start_progress();
}

// A listing's opening of the workbook, and the details it asks for, run
// under a guard whose cleanup closes the workbook however the step ends.
// Nothing after needs the format's state, but the memory it read into.
struct listing_open {
  workbook_open open;
  format_session format;
};

void open_for_listing(void *data) {
  listing_open *listing = static_cast<listing_open *>(data);
  open_format(&listing->format, &listing->open);
  if (listing->open.details) listing->format.reader->add_details(listing->format.state, &listing->open);
}

void listing_cleanup(void *data, bool jump) {
  if (jump) end_open_streams();
  close_format(static_cast<format_session *>(data));
}

// The name of every sheet, in the workbook's order.
SEXP sheet_name_vector(const workbook_model *model) {
  const int64_t n = model->sheet_count;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(n)));
  for (int64_t i = 0; i < n; i++) {
    const text_span name = model->sheets[i].name;
    SET_STRING_ELT(names, static_cast<R_xlen_t>(i), make_string(name.ptr, name.len));
  }
  UNPROTECT(1);
  return names;
}

// The password argument: NULL, or one string (R has made it UTF-8).
const char *decode_password(SEXP password) {
  if (password == R_NilValue) return nullptr;
  if (TYPEOF(password) != STRSXP || XLENGTH(password) != 1 || STRING_ELT(password, 0) == NA_STRING)
    host_error("'password' must be NULL or a single string");
  return Rf_translateCharUTF8(STRING_ELT(password, 0));
}

// With the details of a password-protected workbook, its decrypted package
// as a raw vector (the details' "package"; NULL for any other workbook):
// a read of a named range resolves the name from the details and then
// reads this, so that the package is decrypted once.
const int detail_decrypted_package = 8;

struct sheet_names_arguments {
  SEXP path, password;
  int details;       // detail_* bits; 0: the sheet names alone
  int keep_package;  // detail_decrypted_package was asked for
};

SEXP string_or_na(text_span text) { return text.ptr == nullptr ? NA_STRING : make_string(text.ptr, text.len); }

SEXP named_list(const char *const *names, int count) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; i++) SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  Rf_setAttrib(list, R_NamesSymbol, labels);
  UNPROTECT(2);
  return list;
}

// What the workbook says of itself, as three lists of columns: its sheets
// (name, kind, visibility, dimension), its defined names (name, scope,
// formula, hidden, and the sheet and area where the formula is one area on
// one sheet) and its tables (name, sheet, ref, header_rows,
// totals_rows, columns). A format that has no such thing leaves it empty.
// Then `package`: NULL, or where `decrypted` is given, its bytes, named by
// the file they came from.
SEXP workbook_details(workbook_model *model, const workbook_source *decrypted) {
  find_name_areas(model);
  static const char *const parts[] = {"sheets", "names", "tables", "package"};
  static const char *const sheet_fields[] = {"name", "kind", "visibility", "dimension"};
  static const char *const name_fields[] = {"name", "scope", "formula", "hidden", "sheet", "range"};
  static const char *const table_fields[] = {"name", "sheet", "ref", "header_rows", "totals_rows", "columns"};
  static const char *const kinds[] = {nullptr, "worksheet", "chartsheet", "dialog sheet", "macro sheet"};
  static const char *const visibilities[] = {"visible", "hidden", "very hidden"};
  SEXP out = PROTECT(named_list(parts, 4));

  const R_xlen_t sheet_count = static_cast<R_xlen_t>(model->sheet_count);
  SEXP sheets = named_list(sheet_fields, 4);
  SET_VECTOR_ELT(out, 0, sheets);
  for (int f = 0; f < 4; f++) SET_VECTOR_ELT(sheets, f, Rf_allocVector(STRSXP, sheet_count));
  for (R_xlen_t i = 0; i < sheet_count; i++) {
    const sheet_entry &entry = model->sheets[i];
    SET_STRING_ELT(VECTOR_ELT(sheets, 0), i, make_string(entry.name.ptr, entry.name.len));
    const char *kind = entry.kind > 0 && entry.kind <= sheet_macrosheet ? kinds[entry.kind] : nullptr;
    SET_STRING_ELT(VECTOR_ELT(sheets, 1), i, kind != nullptr ? Rf_mkChar(kind) : NA_STRING);
    SET_STRING_ELT(VECTOR_ELT(sheets, 2), i, Rf_mkChar(visibilities[entry.visibility >= 0 && entry.visibility <= 2 ? entry.visibility : 0]));
    SET_STRING_ELT(VECTOR_ELT(sheets, 3), i, string_or_na(entry.dimension));
  }

  const R_xlen_t name_count = static_cast<R_xlen_t>(model->name_count);
  SEXP names = named_list(name_fields, 6);
  SET_VECTOR_ELT(out, 1, names);
  for (int f = 0; f < 6; f++) SET_VECTOR_ELT(names, f, Rf_allocVector(f == 3 ? LGLSXP : STRSXP, name_count));
  for (R_xlen_t i = 0; i < name_count; i++) {
    const defined_name &name = model->names[i];
    SET_STRING_ELT(VECTOR_ELT(names, 0), i, make_string(name.name.ptr, name.name.len));
    const text_span scope = name.scope >= 0 ? model->sheets[name.scope].name : text_span{nullptr, 0};
    SET_STRING_ELT(VECTOR_ELT(names, 1), i, string_or_na(scope));
    SET_STRING_ELT(VECTOR_ELT(names, 2), i, string_or_na(name.formula));
    LOGICAL(VECTOR_ELT(names, 3))[i] = name.hidden;
    const text_span sheet = name.area_sheet >= 0 ? model->sheets[name.area_sheet].name : text_span{nullptr, 0};
    SET_STRING_ELT(VECTOR_ELT(names, 4), i, string_or_na(sheet));
    SET_STRING_ELT(VECTOR_ELT(names, 5), i, string_or_na(name.area));
  }

  const R_xlen_t table_count = static_cast<R_xlen_t>(model->table_count);
  SEXP tables = named_list(table_fields, 6);
  SET_VECTOR_ELT(out, 2, tables);
  for (int f = 0; f < 3; f++) SET_VECTOR_ELT(tables, f, Rf_allocVector(STRSXP, table_count));
  SET_VECTOR_ELT(tables, 3, Rf_allocVector(INTSXP, table_count));
  SET_VECTOR_ELT(tables, 4, Rf_allocVector(INTSXP, table_count));
  SET_VECTOR_ELT(tables, 5, Rf_allocVector(VECSXP, table_count));
  for (R_xlen_t i = 0; i < table_count; i++) {
    const table_entry &table = model->tables[i];
    SET_STRING_ELT(VECTOR_ELT(tables, 0), i, make_string(table.name.ptr, table.name.len));
    const text_span sheet = model->sheets[table.sheet].name;
    SET_STRING_ELT(VECTOR_ELT(tables, 1), i, make_string(sheet.ptr, sheet.len));
    SET_STRING_ELT(VECTOR_ELT(tables, 2), i, make_string(table.ref.ptr, table.ref.len));
    INTEGER(VECTOR_ELT(tables, 3))[i] = table.header_rows;
    INTEGER(VECTOR_ELT(tables, 4))[i] = table.totals_rows;
    SEXP columns = Rf_allocVector(STRSXP, table.column_count);
    SET_VECTOR_ELT(VECTOR_ELT(tables, 5), i, columns);
    for (int32_t c = 0; c < table.column_count; c++)
      SET_STRING_ELT(columns, c, make_string(table.columns[c].ptr, table.columns[c].len));
  }

  if (decrypted != nullptr) {
    SEXP package = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(decrypted->image_size));
    SET_VECTOR_ELT(out, 3, package);
    if (decrypted->image_size > 0)
      std::memcpy(RAW(package), decrypted->image, static_cast<size_t>(decrypted->image_size));
    Rf_setAttrib(package, Rf_install(decrypted_from), Rf_mkString(decrypted->path));
  }
  UNPROTECT(1);
  return out;
}

SEXP sheet_names_body(void *data) {
  const sheet_names_arguments *a = static_cast<const sheet_names_arguments *>(data);
  const int details = a->details;
  const workbook_source source = decode_source(a->path);
  const char *password = decode_password(a->password);
  const char *p = source.path;
  // A listing that runs out of memory (a part inflating to gigabytes) names the file.
  note_reading(p, nullptr);
  arena_trim();
  timing_mark(nullptr);
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  workbook_source opened = source;
  listing_open listing = {{p, &opened, password, &model, details, 1, 0, nullptr, nullptr}, {nullptr, nullptr}};
  host_guard(open_for_listing, &listing, listing_cleanup, &listing.format);
  if (!details) return sheet_name_vector(&model);
  if (model.tables_too_large > 0)
    r_warning("'%s': %lld table part%s more than %d MiB of markup before the end of %s column list, the most quon "
              "reads of a table; %s left out of the tables", p, static_cast<long long>(model.tables_too_large),
              model.tables_too_large == 1 ? " holds" : "s hold", static_cast<int>(table_markup_limit >> 20),
              model.tables_too_large == 1 ? "its" : "their", model.tables_too_large == 1 ? "it is" : "they are");
  return workbook_details(&model, listing.open.decrypted && a->keep_package ? &opened : nullptr);
}

struct formats_arguments {
  SEXP path, password;
};

// The workbook opened as a listing opens it, and its cell formats read,
// under the listing's guard.
struct formats_open {
  listing_open listing;
  formats_model *model;
  formats_source source;
};

void open_for_formats(void *data) {
  formats_open *formats = static_cast<formats_open *>(data);
  open_format(&formats->listing.format, &formats->listing.open);
  read_session_formats(&formats->listing.format, &formats->listing.open, formats->model, &formats->source);
}

SEXP formats_body(void *data) {
  const formats_arguments *a = static_cast<const formats_arguments *>(data);
  const workbook_source source = decode_source(a->path);
  const char *password = decode_password(a->password);
  const char *p = source.path;
  note_reading(p, nullptr);
  arena_trim();
  timing_mark(nullptr);
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  workbook_source opened = source;
  formats_model *formats = static_cast<formats_model *>(arena_alloc(sizeof(formats_model)));
  formats_open open = {{{p, &opened, password, &model, 0, 1, 0, nullptr, nullptr}, {nullptr, nullptr}}, formats,
                       {nullptr, nullptr, nullptr, nullptr}};
  host_guard(open_for_formats, &open, listing_cleanup, &open.listing.format);
  warn_format_damage(p, formats, &open.source);
  return cell_formats_list(formats);
}

// The eight arguments of a read, and which entry point received them.
struct read_arguments {
  SEXP path, sheet, col_names, trim, window, col_types, na, password;
  int single;  // 1 for C_read_xlsx: exactly one sheet, returned without the outer list
};

SEXP read_body(void *data) {
  const read_arguments *a = static_cast<const read_arguments *>(data);
  const workbook_source source = decode_source(a->path);
  if (a->single && Rf_xlength(a->sheet) != 1) host_error("'sheet' must select a single sheet");
  sheet_window window;
  int flags;
  decode_window(&window, &flags, a->window);
  const int trim = Rf_asLogical(a->trim) == 1;
  const char *password = decode_password(a->password);
  SEXP result = read_sheets(&source, password, a->sheet, a->col_names, trim, a->col_types, a->na, &window, flags,
                            !a->single);
  return a->single ? VECTOR_ELT(result, 0) : result;
}

struct cells_arguments {
  SEXP path, sheets, include_blank_cells, password;
};

SEXP cells_body(void *data) {
  const cells_arguments *a = static_cast<const cells_arguments *>(data);
  const workbook_source source = decode_source(a->path);
  const char *password = decode_password(a->password);
  return read_cells(&source, password, a->sheets, Rf_asLogical(a->include_blank_cells) != 0);
}

// R's routine table stores untyped function pointers; void (*)(void) is the
// one function type that converts to and from any other without a warning.
template <typename F>
DL_FUNC routine(F *function) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(function));
}

}  // namespace

extern "C" SEXP C_sheet_names(SEXP path, SEXP password, SEXP details) {
  const int bits = TYPEOF(details) == INTSXP && XLENGTH(details) == 1 ? INTEGER(details)[0] : 0;
  const int asked = bits == NA_INTEGER ? 0 : bits;
  sheet_names_arguments arguments = {path, password, asked & detail_all, (asked & detail_decrypted_package) != 0};
  return run_entry(sheet_names_body, &arguments);
}

// R shows a condition raised inside a read (a warning printed at once, an
// error, an interrupt's newline) before the read's cleanup runs, so the
// spinner would stay above it; a calling handler around a read that shows
// progress takes it off first (R/read_xlsx.R). It touches nothing but the
// console line, so it may run while the read is suspended.
extern "C" SEXP C_clear_progress() {
  clear_progress_line();
  return R_NilValue;
}

// Makes the next read's character fill raise an R error at data row `row`
// (0-based) while the conversion threads run: the tests' way to show that
// such an error leaves nothing behind.
extern "C" SEXP C_fail_next_fill(SEXP row) {
  next_fill_failure = TYPEOF(row) == INTSXP && XLENGTH(row) == 1 ? INTEGER(row)[0] : -1;
  return R_NilValue;
}

// A vector of `length` from the allocator a read gives its large columns
// ("logical", "double" or "character"), filled as a read would fill it:
// element i (from 1) is i / 4, i %% 3 == 0, or "s" and i %% 1000. The tests'
// way to show that such vectors behave as any other.
extern "C" SEXP C_column_vector(SEXP type, SEXP length) {
  const char *name = TYPEOF(type) == STRSXP && XLENGTH(type) == 1 ? CHAR(STRING_ELT(type, 0)) : "";
  const SEXPTYPE kind = std::strcmp(name, "logical") == 0 ? LGLSXP
                        : std::strcmp(name, "double") == 0 ? REALSXP
                        : std::strcmp(name, "character") == 0 ? STRSXP
                                                              : NILSXP;
  const double n = Rf_asReal(length);
  if (kind == NILSXP || !(n >= 0 && n <= 1e9)) host_error("a column vector is logical, double or character, of 0 to 1e9 elements");
  const R_xlen_t count = static_cast<R_xlen_t>(n);
  SEXP x = PROTECT(alloc_column_vector(kind, count));
  for (R_xlen_t i = 0; i < count; i++) {
    const R_xlen_t k = i + 1;
    if (kind == REALSXP) {
      REAL(x)[i] = static_cast<double>(k) / 4;
    } else if (kind == LGLSXP) {
      LOGICAL(x)[i] = k % 3 == 0;
    } else {
      char text[24];
      std::snprintf(text, sizeof text, "s%d", static_cast<int>(k % 1000));
      SET_STRING_ELT(x, i, Rf_mkChar(text));
    }
  }
  UNPROTECT(1);
  return x;
}

extern "C" SEXP C_xlsx_formats(SEXP path, SEXP password) {
  formats_arguments arguments = {path, password};
  return run_entry(formats_body, &arguments);
}

extern "C" SEXP C_read_xlsx(SEXP path, SEXP sheet, SEXP col_names, SEXP trim, SEXP window,
                            SEXP col_types, SEXP na, SEXP password) {
  read_arguments arguments = {path, sheet, col_names, trim, window, col_types, na, password, 1};
  warn_thread_setting();
  return run_entry(read_body, &arguments);
}

// Every cell of the requested worksheets (NULL: all of them): the
// columns of xlsx_cells().
extern "C" SEXP C_xlsx_cells(SEXP path, SEXP sheets, SEXP include_blank_cells, SEXP password) {
  cells_arguments arguments = {path, sheets, include_blank_cells, password};
  warn_thread_setting();
  return run_entry(cells_body, &arguments);
}

extern "C" SEXP C_read_xlsx_all(SEXP path, SEXP sheet, SEXP col_names, SEXP trim, SEXP window,
                                SEXP col_types, SEXP na, SEXP password) {
  read_arguments arguments = {path, sheet, col_names, trim, window, col_types, na, password, 0};
  warn_thread_setting();
  return run_entry(read_body, &arguments);
}

namespace {

// Memory kept between reads (the arena's emptied blocks, the blocks kept
// in runtime/pages.cpp) is released at the first garbage collection once
// no read has run for block_idle_seconds: a session that reads one
// workbook after another keeps reusing it, and one that reads now and then
// holds none of it for long. The hook is an object nothing refers to, whose finalizer
// runs at the next collection and sets up the next such object; a
// collection inside a read (as its strings are made) leaves the read's
// memory alone.
//
// R unlinks each finalized entry of its list of weak references before
// running its finalizer, from the list's head while every entry before it
// was finalized too; a reference registered by the finalizer goes to the
// head and is lost with them when the next entry is unlinked so. (After a
// read of many deferred columns, whose holders die in the same collection
// as the hook, the hook was lost and nothing was ever released.) So each
// hook is registered with an anchor just before it in the list: a
// reference to an object kept alive until the next hook is set up, which
// is never finalized while its hook is.
SEXP hook_anchor = nullptr;

void watch_collections();

void on_collection(SEXP) {
  if (!library_busy && timing_now() - last_entry_end >= block_idle_seconds) {
    release_kept_blocks();
    arena_release();
  }
  watch_collections();
}

void on_anchor_end(SEXP) {}

void watch_collections() {
  SEXP sentinel = R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue);
  R_RegisterCFinalizerEx(sentinel, on_collection, FALSE);
  SEXP anchor = R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue);
  R_PreserveObject(anchor);
  R_RegisterCFinalizerEx(anchor, on_anchor_end, FALSE);
  if (hook_anchor != nullptr) R_ReleaseObject(hook_anchor);
  hook_anchor = anchor;
}

}  // namespace

// The bytes kept between reads now: the blocks given back, and the arena's.
extern "C" SEXP C_kept_memory() {
  SEXP out = Rf_allocVector(REALSXP, 2);
  REAL(out)[0] = static_cast<double>(kept_block_bytes());
  REAL(out)[1] = static_cast<double>(arena_kept_bytes());
  return out;
}

extern "C" void R_init_quon(DllInfo *dll) {
  static const R_CallMethodDef call_methods[] = {
      {"C_read_xlsx", routine(&C_read_xlsx), 8},
      {"C_read_xlsx_all", routine(&C_read_xlsx_all), 8},
      {"C_xlsx_cells", routine(&C_xlsx_cells), 4},
      {"C_sheet_names", routine(&C_sheet_names), 3},
      {"C_xlsx_formats", routine(&C_xlsx_formats), 2},
      {"C_clear_progress", routine(&C_clear_progress), 0},
      {"C_fail_next_fill", routine(&C_fail_next_fill), 1},
      {"C_column_vector", routine(&C_column_vector), 2},
      {"C_kept_memory", routine(&C_kept_memory), 0},
      {nullptr, nullptr, 0}};
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  register_deferred_strings(dll);
  watch_collections();
}
