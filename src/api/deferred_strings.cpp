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

// A column's texts, in one block, are read by its vector and by the
// subsets taken from it, each of which makes its own strings. The block is
// held by an external pointer, the holder, that every vector reading it
// refers to; the holder's finalizer frees it once none does. The last of
// its users to have every string made frees it at once (a vector collected
// with strings still to make never gives up its use: then the finalizer
// frees the block, when R collects the holder).
//
// A vector's data1 is its view until every string of it is made, then
// R_NilValue. Its data2 is R_NilValue until the first string is made, then
// the character vector of the strings made so far, kept alive with it.
R_altrep_class_t deferred_strings_class;

// The view: a list of the holder and a raw vector that starts with a
// view_state, followed by a bit per element (its string is made and held)
// and, for a subset, the row of the block each element reads.
struct view_state {
  int64_t length;      // elements
  int64_t made_count;  // elements whose string is held
  int64_t mapped;      // 1: element i reads row rows[i]; 0: row i
};

// The row of an element that reads none (an NA index, or one past the end):
// its string is NA. A block has a row per row of a sheet, at most 2^20 in
// an xlsx sheet; a larger one is never mapped (deferred_extract_subset).
const uint32_t no_row = 0xFFFFFFFFu;

// A subset of up to this many elements (what print() or a glance takes) is
// made at once: cheaper than a view of its own, and plain thereafter.
const R_xlen_t subset_made_max = 64;

// A vector's view, read from its objects for one call.
struct view {
  deferred_texts *texts;
  view_state *state;
  uint64_t *made;        // a bit per element
  uint32_t *rows;        // per element, its row; null where element i is row i
};

uint64_t made_words(int64_t length) { return (static_cast<uint64_t>(length) + 63) / 64; }

// False once every string of x is made (x is then its plain vector).
bool view_of(SEXP x, view *out) {
  SEXP v = R_altrep_data1(x);
  if (v == R_NilValue) return false;
  out->texts = static_cast<deferred_texts *>(R_ExternalPtrAddr(VECTOR_ELT(v, 0)));
  char *base = reinterpret_cast<char *>(RAW(VECTOR_ELT(v, 1)));
  out->state = reinterpret_cast<view_state *>(base);
  out->made = reinterpret_cast<uint64_t *>(base + sizeof(view_state));
  out->rows = out->state->mapped ? reinterpret_cast<uint32_t *>(out->made + made_words(out->state->length))
                                 : nullptr;
  return true;
}

inline bool is_made(const view *v, int64_t i) { return (v->made[i >> 6] >> (i & 63)) & 1; }
inline void mark_made(view *v, int64_t i) {
  v->made[i >> 6] |= uint64_t{1} << (i & 63);
  v->state->made_count++;
}

// A new deferred vector over the holder's block, of `length` elements,
// none made; `mapped`: with a row per element, for the caller to fill.
SEXP new_deferred_vector(SEXP holder, R_xlen_t length, bool mapped) {
  const uint64_t bytes = sizeof(view_state) + made_words(length) * sizeof(uint64_t) +
                         (mapped ? static_cast<uint64_t>(length) * sizeof(uint32_t) : 0);
  SEXP state = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(bytes)));
  view_state *header = reinterpret_cast<view_state *>(RAW(state));
  header->length = length;
  header->made_count = 0;
  header->mapped = mapped;
  std::memset(RAW(state) + sizeof(view_state), 0, made_words(length) * sizeof(uint64_t));
  SEXP v = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(v, 0, holder);
  SET_VECTOR_ELT(v, 1, state);
  SEXP vector = R_new_altrep(deferred_strings_class, v, R_NilValue);
  UNPROTECT(2);
  return vector;
}

void free_texts(SEXP holder) {
  free_block(R_ExternalPtrAddr(holder));
  R_ClearExternalPtr(holder);
}

SEXP text_string(const deferred_texts *texts, uint32_t row) {
  const uint32_t ref = texts->refs[row];
  if (ref == 0) return NA_STRING;
  if (ref & deferred_number) return number_string(texts->numbers[ref & ~deferred_number]);
  const uint64_t start = texts->offsets[ref - 1];
  return make_string(texts->bytes + start, static_cast<int32_t>(texts->offsets[ref] - start));
}

// The string element i reads from the block (not the one held).
SEXP element_string(const view *v, int64_t i) {
  const uint32_t row = v->rows != nullptr ? v->rows[i] : static_cast<uint32_t>(i);
  return row == no_row ? NA_STRING : text_string(v->texts, row);
}

// The vector that holds the strings made, made with the first of them.
SEXP made_strings(SEXP x, R_xlen_t length) {
  SEXP held = R_altrep_data2(x);
  if (held == R_NilValue) {
    held = alloc_column_vector(STRSXP, length);
    R_set_altrep_data2(x, held);
  }
  return held;
}

// Every string of x is made: x gives up its view, and its use of the block,
// which goes with its last user.
void finish_view(SEXP x, view *v) {
  SEXP holder = VECTOR_ELT(R_altrep_data1(x), 0);
  if (--v->texts->users == 0) free_texts(holder);
  R_set_altrep_data1(x, R_NilValue);
}

// Keeps string s as element i (s is protected by the caller or held).
void keep_string(SEXP x, view *v, SEXP held, R_xlen_t i, SEXP s) {
  SET_STRING_ELT(held, i, s);
  if (is_made(v, i)) return;
  mark_made(v, i);
  if (v->state->made_count == v->state->length) finish_view(x, v);
}

// Every string not made yet. An interrupt leaves the strings made so far
// held and marked: the vector stays whole.
void make_every_string(SEXP x) {
  view v;
  if (!view_of(x, &v)) return;
  const int64_t n = v.state->length;
  SEXP held = made_strings(x, static_cast<R_xlen_t>(n));
  for (int64_t i = 0; i < n; i++) {
    if (is_made(&v, i)) continue;
    if ((i & 65535) == 65535) R_CheckUserInterrupt();
    SET_STRING_ELT(held, i, element_string(&v, i));
    mark_made(&v, i);
  }
  finish_view(x, &v);
}

R_xlen_t deferred_length(SEXP x) {
  view v;
  return view_of(x, &v) ? static_cast<R_xlen_t>(v.state->length) : XLENGTH(R_altrep_data2(x));
}

SEXP deferred_elt(SEXP x, R_xlen_t i) {
  view v;
  if (!view_of(x, &v) || is_made(&v, i)) return STRING_ELT(R_altrep_data2(x), i);
  SEXP held = made_strings(x, static_cast<R_xlen_t>(v.state->length));
  SEXP s = PROTECT(element_string(&v, i));
  keep_string(x, &v, held, i, s);
  UNPROTECT(1);
  return s;
}

void deferred_set_elt(SEXP x, R_xlen_t i, SEXP s) {
  view v;
  if (!view_of(x, &v)) {
    SET_STRING_ELT(R_altrep_data2(x), i, s);
    return;
  }
  PROTECT(s);
  SEXP held = made_strings(x, static_cast<R_xlen_t>(v.state->length));
  keep_string(x, &v, held, i, s);
  UNPROTECT(1);
}

void *deferred_dataptr(SEXP x, Rboolean) {
  make_every_string(x);
  return DATAPTR(R_altrep_data2(x));
}

const void *deferred_dataptr_or_null(SEXP x) {
  view v;
  return view_of(x, &v) ? nullptr : DATAPTR(R_altrep_data2(x));
}

// Calls visit(j, i) for each index j: i the element of a vector of n
// elements it names, 0-based, or -1 where it names none. The indices are
// read as R's own subsetting reads them: an integer from 1 to n names an
// element, NA and anything else none; a double is truncated toward zero
// first, and names none where it is not finite. They come a chunk at a
// time, so an index vector that R keeps compact stays so.
template <typename Visit>
void for_each_index(SEXP indices, R_xlen_t n, Visit visit) {
  const R_xlen_t k = XLENGTH(indices);
  const R_xlen_t chunk = 1024;
  if (TYPEOF(indices) == INTSXP) {
    int at[chunk];
    for (R_xlen_t j = 0; j < k; j += chunk) {
      const R_xlen_t got = INTEGER_GET_REGION(indices, j, chunk, at);
      for (R_xlen_t c = 0; c < got; c++)
        visit(j + c, at[c] != NA_INTEGER && at[c] >= 1 && at[c] <= n ? static_cast<R_xlen_t>(at[c]) - 1 : -1);
    }
    return;
  }
  double at[chunk];
  for (R_xlen_t j = 0; j < k; j += chunk) {
    const R_xlen_t got = REAL_GET_REGION(indices, j, chunk, at);
    // (at - 1) truncated is from 0 to n - 1 exactly when at is above 0
    // and below n + 1; NaN fails both tests.
    for (R_xlen_t c = 0; c < got; c++)
      visit(j + c, at[c] > 0 && at[c] < static_cast<double>(n) + 1 ? static_cast<R_xlen_t>(at[c] - 1) : -1);
  }
}

// A small subset, made now: the strings x holds, the others made from the
// block without being kept in x.
SEXP made_subset(SEXP x, const view *v, SEXP indices) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, XLENGTH(indices)));
  SEXP held = R_altrep_data2(x);
  for_each_index(indices, static_cast<R_xlen_t>(v->state->length), [&](R_xlen_t j, R_xlen_t i) {
    SET_STRING_ELT(out, j, i < 0 ? NA_STRING : is_made(v, i) ? STRING_ELT(held, i) : element_string(v, i));
  });
  UNPROTECT(1);
  return out;
}

// A subset that reads the same block: a row per element, mapped through
// x's own rows, so that a subset of a subset reads the block directly. The
// strings x holds (made, or set by assignment) are taken over as they are.
SEXP deferred_subset(SEXP x, view *v, SEXP indices) {
  const R_xlen_t k = XLENGTH(indices);
  SEXP out = PROTECT(new_deferred_vector(VECTOR_ELT(R_altrep_data1(x), 0), k, true));
  view sub;
  view_of(out, &sub);
  uint32_t *rows = sub.rows;
  SEXP held = R_altrep_data2(x);
  SEXP taken = v->state->made_count > 0 ? made_strings(out, k) : R_NilValue;
  for_each_index(indices, static_cast<R_xlen_t>(v->state->length), [&](R_xlen_t j, R_xlen_t i) {
    if (i < 0) {
      rows[j] = no_row;
      return;
    }
    rows[j] = v->rows != nullptr ? v->rows[i] : static_cast<uint32_t>(i);
    if (taken != R_NilValue && is_made(v, i)) {
      SET_STRING_ELT(taken, j, STRING_ELT(held, i));
      mark_made(&sub, j);
    }
  });
  UNPROTECT(1);
  // Every string taken over: the plain vector serves, and the view, unused,
  // goes with the object.
  if (sub.state->made_count == k) return taken;
  v->texts->users++;
  return out;
}

// Subsets of more than a few elements stay deferred, whatever indices R
// hands over (those R resolves first, zero, negative and logical, arrive
// as the positive indices they stand for). Nothing is left to defer once
// every string of x is made: R's own subsetting then copies them.
SEXP deferred_extract_subset(SEXP x, SEXP indices, SEXP) {
  view v;
  if (!view_of(x, &v) || (TYPEOF(indices) != INTSXP && TYPEOF(indices) != REALSXP)) return nullptr;
  if (XLENGTH(indices) <= subset_made_max) return made_subset(x, &v, indices);
  if (v.texts->length >= no_row) return nullptr;
  return deferred_subset(x, &v, indices);
}

Rboolean deferred_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  view v;
  if (!view_of(x, &v))
    Rprintf(" quon deferred strings, all %lld made\n", static_cast<long long>(XLENGTH(R_altrep_data2(x))));
  else if (v.rows == nullptr)
    Rprintf(" quon deferred strings, %lld of %lld made\n", static_cast<long long>(v.state->made_count),
            static_cast<long long>(v.state->length));
  else
    Rprintf(" quon deferred strings, %lld of %lld made, a subset of a column of %lld\n",
            static_cast<long long>(v.state->made_count), static_cast<long long>(v.state->length),
            static_cast<long long>(v.texts->length));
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

// The holder comes first, with its finalizer: once the texts exist,
// nothing that can fail stands between them and the object that frees
// them. The vector holds the holder; the caller protects the vector.
SEXP start_deferred_column(R_xlen_t length) {
  SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(holder, free_texts, FALSE);
  SEXP vector = new_deferred_vector(holder, length, false);
  UNPROTECT(1);
  return vector;
}

SEXP finish_deferred_column(SEXP vector, deferred_texts *texts) {
  if (texts == nullptr) return R_NilValue;
  texts->users = 1;
  R_SetExternalPtrAddr(VECTOR_ELT(R_altrep_data1(vector), 0), texts);
  return vector;
}

// The deferred vector of one column, or R_NilValue where deferring is not
// worth it or the system refuses the memory (the column is then filled as
// it is read, as every column once was).
SEXP defer_column(const deferral *d, const column_store *store, int32_t *entry_of) {
  const int32_t string_count = d->model->shared_string_count;
  deferred_plan plan;
  plan_deferred_texts(store, d->extent, d->model->shared_strings, string_count, d->made, entry_of, &plan);
  SEXP vector = R_NilValue;
  if (d->mode == defer_always || worth_deferring(&plan, d->extent->row_count, d->least_strings)) {
    SEXP column = PROTECT(start_deferred_column(static_cast<R_xlen_t>(d->extent->row_count)));
    deferred_texts *texts = build_deferred_texts(store, d->extent, d->model->shared_strings, string_count, d->trim,
                                                 entry_of, &plan);
    vector = finish_deferred_column(column, texts);
    UNPROTECT(1);
  }
  reset_entry_map(store, d->extent, string_count, entry_of);
  return vector;
}

void defer_character_columns(deferral *d, sheet_columns *columns, SEXP output) {
  d->deferred_count = 0;
  if (d->mode == defer_never || d->extent->row_count == 0 || columns->character_count == 0) return;
  int64_t sheet_cells = 0;
  for (int32_t i = 0; i < columns->character_count; i++)
    sheet_cells +=
        range_store(d->list, d->extent->left_col, columns->source_index[columns->character_columns[i]])->counts.cells;
  d->least_strings = sheet_cells >= deferred_sheet_cells ? deferred_wide_min_strings : deferred_min_strings;
  // A column shorter than the fewest strings worth deferring is never
  // deferred: its plan would walk it, and the map be cleared, for nothing.
  if (d->mode == defer_when_worth && d->extent->row_count < d->least_strings) return;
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
