#include "api/convert_cells.h"

#include <cstdlib>
#include <cstring>

#include "api/character_fill.h"
#include "columns/number.h"
#include "xlsx/markup/scan.h"
#include "runtime/threads.h"
#include "columns/column_store.h"

namespace {

// A coercible cell's text, trimmed whatever the trim setting says.
enum text_state { no_text, blank_text, some_text };

text_state coercion_text(const cell_conversion *cv, const column_store *store, int64_t r,
                         uint8_t kind, text_span *out) {
  if (!cell_text(cv->model, store, r, kind, out)) return no_text;
  *out = trim_span(*out);
  if (out->len == 0 || is_na_text(&cv->model->na, out->ptr, out->len)) return blank_text;
  return some_text;
}

// The whole text must be a number as a number cell's value is; long texts
// are copied into R's transient memory for strtod.
int text_to_number(text_span text, double *out) {
  if (text.len <= 63) return parse_number_text(text.ptr, text.len, out);
  if (parse_decimal(text.ptr, text.len, out)) return 1;
  if (!is_decimal_text(text.ptr, text.len)) return 0;
  char *copy = R_alloc(static_cast<size_t>(text.len) + 1, 1);
  std::memcpy(copy, text.ptr, static_cast<size_t>(text.len));
  copy[text.len] = '\0';
  *out = std::strtod(copy, nullptr);
  return 1;
}

// t, true, f, false in any letter case.
int text_to_logical(text_span text) {
  if (text.len < 1 || text.len > 5) return r_na_logical;
  char lower[5];
  for (int32_t i = 0; i < text.len; i++) {
    const char c = text.ptr[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if ((text.len == 1 && lower[0] == 't') || (text.len == 4 && std::memcmp(lower, "true", 4) == 0)) return 1;
  if ((text.len == 1 && lower[0] == 'f') || (text.len == 5 && std::memcmp(lower, "false", 5) == 0)) return 0;
  return r_na_logical;
}

struct column_target {
  sheet_columns *columns;  // for the counters
  int32_t o;               // output column
};

inline void count_failure(const column_target &t, int64_t r) {
  t.columns->bad_count[t.o]++;
  if (t.columns->first_bad_row[t.o] < 0) t.columns->first_bad_row[t.o] = r;
}

inline void count_dated(const column_target &t, int64_t r) {
  t.columns->dated_count[t.o]++;
  if (t.columns->first_dated_row[t.o] < 0) t.columns->first_dated_row[t.o] = r;
}

double convert_to_double(const cell_conversion *cv, const column_store *store, int64_t r, int32_t code,
                         const column_target &t) {
  const double na_real = r_na_real();
  const uint8_t kind = kind_at(store, r);
  if (kind == kind_number || kind == kind_date || kind == kind_boolean) {
    const double v = value_at(store, r);
    if (code == code_number) return v;
    if (kind != kind_boolean && v >= 0 && !is_phantom_date(v, cv->model->date1904)) {
      if (kind == kind_number) count_dated(t, r);
      return serial_to_seconds(v, cv->model->date1904, t.columns->date_origin);
    }
    count_failure(t, r);
    return na_real;
  }
  text_span text;
  const text_state state = coercion_text(cv, store, r, kind, &text);
  if (state != some_text) return na_real;
  double value;
  if (code == code_number && text_to_number(text, &value)) return value;
  count_failure(t, r);  // text never reads as a date
  return na_real;
}

int convert_to_logical(const cell_conversion *cv, const column_store *store, int64_t r,
                       const column_target &t) {
  const uint8_t kind = kind_at(store, r);
  if (kind == kind_number || kind == kind_boolean) return value_at(store, r) != 0;
  if (kind == kind_date) {
    count_failure(t, r);
    return r_na_logical;
  }
  text_span text;
  if (coercion_text(cv, store, r, kind, &text) != some_text) return r_na_logical;
  const int value = text_to_logical(text);
  if (value == r_na_logical) count_failure(t, r);
  return value;
}

// A length-one vector per row: numbers, date-times (with the sheet's class
// and time zone objects), logicals, strings, or a logical NA.
SEXP list_element(const cell_conversion *cv, const column_store *store, int64_t r,
                  const column_target &t) {
  const uint8_t kind = kind_at(store, r);
  if (kind == kind_empty) return Rf_ScalarLogical(NA_LOGICAL);
  const sheet_columns *columns = t.columns;
  const double v = value_at(store, r);
  switch (kind) {
    case kind_number:
      return Rf_ScalarReal(v);
    case kind_date: {
      if (is_phantom_date(v, cv->model->date1904)) {
        count_failure(t, r);
        return Rf_ScalarLogical(NA_LOGICAL);
      }
      SEXP element = PROTECT(Rf_ScalarReal(serial_to_seconds(v, cv->model->date1904, columns->date_origin)));
      Rf_setAttrib(element, R_ClassSymbol, cv->date_class);
      Rf_setAttrib(element, Rf_install("tzone"), cv->time_zone);
      UNPROTECT(1);
      return element;
    }
    case kind_boolean:
      return Rf_ScalarLogical(v != 0);
    case kind_shared:
    case kind_text: {
      SEXP text = cell_string(store, r, cv->shared_string_cache, cv->model->shared_string_count, cv->trim);
      if (text == NA_STRING) return Rf_ScalarLogical(NA_LOGICAL);
      PROTECT(text);
      SEXP element = Rf_ScalarString(text);
      UNPROTECT(1);
      return element;
    }
    default:
      return Rf_ScalarLogical(NA_LOGICAL);
  }
}

void convert_column(const cell_conversion *cv, sheet_columns *columns, int32_t o) {
  SEXP vector = VECTOR_ELT(cv->output, o);
  const column_store *store = range_store(cv->columns, cv->extent->left_col, columns->source_index[o]);
  const int32_t code = columns->requested[o];
  const column_target target = {columns, o};
  const int64_t first = cv->extent->data_start;
  for (int64_t r = first; r < cv->extent->row_end; r++) {
    if (((r - first) & 65535) == 65535) poll_interrupt();
    // Memory a cell needed for decoding is released as soon as it is done.
    const void *mark = vmaxget();
    const R_xlen_t i = static_cast<R_xlen_t>(r - first);
    switch (code) {
      case code_list:
        SET_VECTOR_ELT(vector, i, list_element(cv, store, r, target));
        break;
      case code_boolean:
        LOGICAL(vector)[i] = convert_to_logical(cv, store, r, target);
        break;
      default:
        REAL(vector)[i] = convert_to_double(cv, store, r, code, target);
        break;
    }
    vmaxset(mark);
  }
}

void convert_main_thread_columns(const cell_conversion *conversion, sheet_columns *columns) {
  for (int32_t i = 0; i < columns->main_thread_count; i++)
    convert_column(conversion, columns, columns->main_thread_columns[i]);
}

}  // namespace
