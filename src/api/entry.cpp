// Everything R sees of the library: the registered routines and their
// argument decoding.
#include <cstring>

#define R_NO_REMAP
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "api/pipeline.h"
#include "markup/r_text.h"
#include "markup/scan.h"
#include "package/crc32.h"
#include "package/part_reader.h"
#include "runtime/arena.h"
#include "workbook/sheet_list.h"

namespace {

// The file name in the native encoding. A non-string or empty `path` would
// otherwise be read past its end.
const char *translate_path(SEXP path) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) < 1) Rf_error("'path' must be a character string");
  return Rf_translateChar(STRING_ELT(path, 0));
}

void decode_window(sheet_window *window, SEXP value) {
  if (TYPEOF(value) != INTSXP || XLENGTH(value) != 7) Rf_error("invalid window");
  const int *v = INTEGER(value);
  window->first_row = v[0];
  window->end_row = v[1];
  window->first_col = v[2];
  window->end_col = v[3];
  window->fixed_rows = v[4];
  window->fixed_cols = v[5];
  window->max_rows = v[6];
}

struct workbook_load {
  xlsx_package *package;  // the open package
  part_buffer workbook;   // out: xl/workbook.xml
  int result;             // out: extract_part's result
};

SEXP extract_workbook_part(void *data) {
  workbook_load *load = static_cast<workbook_load *>(data);
  load->result = extract_part(load->package, "xl/workbook.xml", &load->workbook);
  return R_NilValue;
}

// The decoded "name" of every sheet element, in document order.
SEXP sheet_name_vector(part_buffer workbook) {
  const char *end = workbook.bytes + workbook.length;
  const int64_t n = count_sheets(workbook);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(n)));
  sheet_element sheet;
  const char *p = workbook.bytes;
  for (int64_t i = 0; i < n && (p = next_sheet(p, end, &sheet)) != nullptr; i++) {
    text_span name = decode_span(sheet.name);
    SET_STRING_ELT(names, static_cast<R_xlen_t>(i), make_string(name.ptr, name.len));
  }
  UNPROTECT(1);
  return names;
}

// R's routine table stores untyped function pointers; void (*)(void) is the
// one function type that converts to and from any other without a warning.
template <typename F>
DL_FUNC routine(F *function) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(function));
}

}  // namespace

extern "C" SEXP C_sheet_names(SEXP path) {
  const char *p = translate_path(path);
  arena_trim();
  xlsx_package package;
  std::memset(&package, 0, sizeof package);
  if (!open_package(&package, p)) Rf_error("cannot open '%s' as a zip archive", p);

  // Extraction can exhaust memory; the guard closes the reader first.
  workbook_load load = {&package, {nullptr, 0}, 0};
  package_cleanup cleanup = {&package, nullptr, 0};
  SEXP token = PROTECT(R_MakeUnwindCont());
  R_UnwindProtect(extract_workbook_part, &load, package_unwind_cleanup, &cleanup, token);
  UNPROTECT(1);
  close_package(&package);
  if (load.result < 0) Rf_error("'%s' is corrupt: cannot extract xl/workbook.xml", p);
  if (load.result == 0) Rf_error("'%s' has no xl/workbook.xml; not an xlsx file", p);
  return sheet_name_vector(load.workbook);
}

extern "C" SEXP C_read_xlsx(SEXP path, SEXP sheet, SEXP col_names, SEXP trim, SEXP window,
                            SEXP col_types, SEXP na) {
  const char *p = translate_path(path);
  if (Rf_xlength(sheet) != 1) Rf_error("'sheet' must select a single sheet");
  sheet_window w;
  decode_window(&w, window);
  const int trim_flag = Rf_asLogical(trim) == 1;
  SEXP result = PROTECT(read_sheets(p, sheet, col_names, trim_flag, col_types, na, &w));
  SEXP first = VECTOR_ELT(result, 0);
  UNPROTECT(1);
  return first;
}

extern "C" SEXP C_read_xlsx_all(SEXP path, SEXP sheet, SEXP col_names, SEXP trim, SEXP window,
                                SEXP col_types, SEXP na) {
  const char *p = translate_path(path);
  sheet_window w;
  decode_window(&w, window);
  const int trim_flag = Rf_asLogical(trim) == 1;
  return read_sheets(p, sheet, col_names, trim_flag, col_types, na, &w);
}

extern "C" void R_init_quon(DllInfo *dll) {
  quon_crc32_init();
  static const R_CallMethodDef call_methods[] = {
      {"C_read_xlsx", routine(&C_read_xlsx), 7},
      {"C_read_xlsx_all", routine(&C_read_xlsx_all), 7},
      {"C_sheet_names", routine(&C_sheet_names), 1},
      {nullptr, nullptr, 0}};
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
