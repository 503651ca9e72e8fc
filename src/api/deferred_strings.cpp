#include "api/deferred_strings.h"

#include <cstdlib>
#include <cstring>

#include <R_ext/Altrep.h>

#include "api/character_fill.h"
#include "api/host.h"
#include "api/output.h"
#include "api/r_text.h"
#include "columns/deferred_texts.h"
#include "runtime/arena.h"
#include "runtime/pages.h"

namespace {

// data1: an external pointer to the column's deferred_texts, cleared (and
// the texts freed) once every string is made. data2: R_NilValue until the
// first string is made, then the character vector that holds the strings
// made so far, which R's garbage collector keeps alive with the vector.
R_altrep_class_t deferred_strings_class;

deferred_texts *texts_of(SEXP x) { return static_cast<deferred_texts *>(R_ExternalPtrAddr(R_altrep_data1(x))); }

void free_texts(SEXP holder) {
  free_block(R_ExternalPtrAddr(holder));
  R_ClearExternalPtr(holder);
}

SEXP text_string(const deferred_texts *texts, R_xlen_t i) {
  const uint32_t ref = texts->refs[i];
  if (ref == 0) return NA_STRING;
  if (ref & deferred_number) return number_string(texts->numbers[ref & ~deferred_number]);
  const uint64_t start = texts->offsets[ref - 1];
  return make_string(texts->bytes + start, static_cast<int32_t>(texts->offsets[ref] - start));
}

// The vector that holds the strings made, made with the first of them.
SEXP made_strings(SEXP x, const deferred_texts *texts) {
  SEXP held = R_altrep_data2(x);
  if (held == R_NilValue) {
    held = alloc_column_vector(STRSXP, static_cast<R_xlen_t>(texts->length));
    R_set_altrep_data2(x, held);
  }
  return held;
}

// Keeps string s as element i (s is protected by the caller or held).
void keep_string(SEXP x, deferred_texts *texts, SEXP held, R_xlen_t i, SEXP s) {
  SET_STRING_ELT(held, i, s);
  if (deferred_made(texts, i)) return;
  mark_deferred_made(texts, i);
  if (texts->made_count == texts->length) free_texts(R_altrep_data1(x));
}

// Every string not made yet. An interrupt leaves the strings made so far
// held and marked: the vector stays whole.
void make_every_string(SEXP x) {
  deferred_texts *texts = texts_of(x);
  if (texts == nullptr) return;
  SEXP held = made_strings(x, texts);
  const int64_t n = texts->length;
  for (int64_t i = 0; i < n; i++) {
    if (deferred_made(texts, i)) continue;
    if ((i & 65535) == 65535) R_CheckUserInterrupt();
    SET_STRING_ELT(held, i, text_string(texts, i));
    mark_deferred_made(texts, i);
  }
  free_texts(R_altrep_data1(x));
}

R_xlen_t deferred_length(SEXP x) {
  const deferred_texts *texts = texts_of(x);
  return texts != nullptr ? static_cast<R_xlen_t>(texts->length) : XLENGTH(R_altrep_data2(x));
}

SEXP deferred_elt(SEXP x, R_xlen_t i) {
  deferred_texts *texts = texts_of(x);
  if (texts == nullptr || deferred_made(texts, i)) return STRING_ELT(R_altrep_data2(x), i);
  SEXP held = made_strings(x, texts);
  SEXP s = PROTECT(text_string(texts, i));
  keep_string(x, texts, held, i, s);
  UNPROTECT(1);
  return s;
}

void deferred_set_elt(SEXP x, R_xlen_t i, SEXP v) {
  deferred_texts *texts = texts_of(x);
  if (texts == nullptr) {
    SET_STRING_ELT(R_altrep_data2(x), i, v);
    return;
  }
  PROTECT(v);
  SEXP held = made_strings(x, texts);
  keep_string(x, texts, held, i, v);
  UNPROTECT(1);
}

void *deferred_dataptr(SEXP x, Rboolean) {
  make_every_string(x);
  return DATAPTR(R_altrep_data2(x));
}

const void *deferred_dataptr_or_null(SEXP x) {
  return texts_of(x) == nullptr ? DATAPTR(R_altrep_data2(x)) : nullptr;
}

// A few elements (a printed head, a sample) are made without making the
// rest; for more than half of them, R's own subsetting makes every string
// once instead. Indices R would treat specially (NA, out of range, zero,
// negative) go to R's own subsetting too.
SEXP deferred_extract_subset(SEXP x, SEXP indices, SEXP) {
  const deferred_texts *texts = texts_of(x);
  if (texts == nullptr || (TYPEOF(indices) != INTSXP && TYPEOF(indices) != REALSXP)) return nullptr;
  const R_xlen_t n = static_cast<R_xlen_t>(texts->length);
  const R_xlen_t k = XLENGTH(indices);
  if (k > n / 2) return nullptr;
  const bool integers = TYPEOF(indices) == INTSXP;
  for (R_xlen_t j = 0; j < k; j++) {
    const double at = integers ? (INTEGER_ELT(indices, j) == NA_INTEGER ? -1.0 : INTEGER_ELT(indices, j))
                               : REAL_ELT(indices, j);
    if (!(at >= 1 && at < static_cast<double>(n) + 1)) return nullptr;
  }
  SEXP out = PROTECT(Rf_allocVector(STRSXP, k));
  for (R_xlen_t j = 0; j < k; j++) {
    const R_xlen_t i =
        integers ? static_cast<R_xlen_t>(INTEGER_ELT(indices, j)) - 1 : static_cast<R_xlen_t>(REAL_ELT(indices, j)) - 1;
    SET_STRING_ELT(out, j, deferred_made(texts, i) ? STRING_ELT(R_altrep_data2(x), i) : text_string(texts, i));
  }
  UNPROTECT(1);
  return out;
}

Rboolean deferred_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  const deferred_texts *texts = texts_of(x);
  if (texts == nullptr)
    Rprintf(" quon deferred strings, all %lld made\n", static_cast<long long>(XLENGTH(R_altrep_data2(x))));
  else
    Rprintf(" quon deferred strings, %lld of %lld made\n", static_cast<long long>(texts->made_count),
            static_cast<long long>(texts->length));
  return TRUE;
}

void register_deferred_strings(DllInfo *dll) {
  deferred_strings_class = R_make_altstring_class("deferred_strings", "quon", dll);
  R_set_altrep_Length_method(deferred_strings_class, deferred_length);
  R_set_altrep_Inspect_method(deferred_strings_class, deferred_inspect);
  R_set_altvec_Dataptr_method(deferred_strings_class, deferred_dataptr);
  R_set_altvec_Dataptr_or_null_method(deferred_strings_class, deferred_dataptr_or_null);
  R_set_altvec_Extract_subset_method(deferred_strings_class, deferred_extract_subset);
  R_set_altstring_Elt_method(deferred_strings_class, deferred_elt);
  R_set_altstring_Set_elt_method(deferred_strings_class, deferred_set_elt);
}

int deferral_setting() {
  const char *forced = std::getenv("QUON_DEFERRED_STRINGS");
  if (forced != nullptr && std::strcmp(forced, "always") == 0) return defer_always;
  if (forced != nullptr && std::strcmp(forced, "never") == 0) return defer_never;
  SEXP option = Rf_GetOption1(Rf_install("quon.deferred_strings"));
  if (option == R_NilValue) return defer_when_worth;
  if (TYPEOF(option) != LGLSXP || XLENGTH(option) != 1 || LOGICAL(option)[0] == NA_LOGICAL)
    host_error("option 'quon.deferred_strings' must be TRUE or FALSE");
  return LOGICAL(option)[0] ? defer_when_worth : defer_never;
}

// The deferred vector of one column, or R_NilValue where deferring is not
// worth it or the system refuses the memory (the column is then filled as
// it is read, as every column once was).
SEXP defer_column(const deferral *d, const column_store *store, int32_t *entry_of) {
  const int32_t string_count = d->model->shared_string_count;
  deferred_plan plan;
  plan_deferred_texts(store, d->extent, d->model->shared_strings, string_count, d->made, entry_of, &plan);
  SEXP vector = R_NilValue;
  if (d->mode == defer_always || worth_deferring(&plan, d->extent->row_count)) {
    // The holder first, with its finalizer: once the texts exist, nothing
    // that can fail stands between them and the object that frees them.
    SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(holder, free_texts, FALSE);
    SEXP made = PROTECT(R_new_altrep(deferred_strings_class, holder, R_NilValue));
    deferred_texts *texts = build_deferred_texts(store, d->extent, d->model->shared_strings, string_count, d->trim,
                                                 entry_of, &plan);
    if (texts != nullptr) {
      R_SetExternalPtrAddr(holder, texts);
      vector = made;
    }
    UNPROTECT(2);
  }
  reset_entry_map(store, d->extent, string_count, entry_of);
  return vector;
}

void defer_character_columns(deferral *d, sheet_columns *columns, SEXP output) {
  d->deferred_count = 0;
  // A column shorter than the fewest strings worth deferring is never
  // deferred: its plan would walk it, and the map be cleared, for nothing.
  if (d->mode == defer_never || d->extent->row_count == 0 || columns->character_count == 0 ||
      (d->mode == defer_when_worth && d->extent->row_count < deferred_min_strings))
    return;
  const int32_t string_count = d->model->shared_string_count;
  int32_t *entry_of = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * (static_cast<uint64_t>(string_count) + 1)));
  std::memset(entry_of, 0xFF, sizeof(int32_t) * static_cast<size_t>(string_count));
  int32_t kept = 0;
  for (int32_t i = 0; i < columns->character_count; i++) {
    const int32_t o = columns->character_columns[i];
    SEXP vector = defer_column(d, range_store(d->list, d->extent->left_col, columns->source_index[o]), entry_of);
    if (vector == R_NilValue) {
      columns->character_columns[kept++] = o;
      continue;
    }
    SET_VECTOR_ELT(output, o, vector);
    d->deferred_count++;
    drop_number_texts_job(columns, o);
  }
  columns->character_count = kept;
}

}  // namespace
