#include "api/character_fill.h"

#include "api/host.h"
#include "api/r_text.h"
#include "columns/cell_text.h"
#include "columns/number.h"
#include "columns/typing.h"

namespace {

// A number as a character column shows it (number_text).
SEXP number_string(double x) {
  char text[number_text_room];
  return Rf_mkCharLenCE(text, number_text(x, text), CE_UTF8);
}

// Shared string i into the call's cache of R strings, marked as made.
void make_shared_string(const workbook_model *model, int32_t i, uint8_t *done, SEXP cache, int trim) {
  text_span s = model->shared_strings[i];
  if (trim) s = trim_span(s);
  SET_STRING_ELT(cache, i, make_string(s.ptr, s.len));
  done[i] = 1;
}

// A text cell holds its decoded text, already tested against the NA texts
// when it was stored.
SEXP cell_string(const column_store *store, int64_t r, SEXP cache, int32_t shared_string_count, int32_t trim) {
  const row_block *block = block_of(store, r);
  if (block == nullptr) return NA_STRING;
  const int64_t i = r - block->first_row;
  switch (block->kinds[i]) {
    case kind_number:
    case kind_date:
      return number_string(block_values(block)[i]);
    case kind_shared: {
      const double v = block_values(block)[i];
      if (!(v >= 0 && v < shared_string_count)) return NA_STRING;
      return STRING_ELT(cache, static_cast<R_xlen_t>(v));
    }
    case kind_text: {
      const text_span s = trim ? trim_span(block->spans[i]) : block->spans[i];
      return make_string(s.ptr, s.len);
    }
    case kind_boolean:
      return Rf_mkChar(block_values(block)[i] != 0 ? "TRUE" : "FALSE");
    default:
      return NA_STRING;
  }
}

// The undecorated text of a text-bearing cell (untrimmed, not NA-tested).
int cell_text(const workbook_model *model, const column_store *store, int64_t r, uint8_t kind, text_span *out) {
  switch (kind) {
    case kind_shared: {
      const double v = value_at(store, r);
      if (!(v >= 0 && v < model->shared_string_count)) return 0;
      *out = model->shared_strings[static_cast<int32_t>(v)];
      return 1;
    }
    case kind_text:
      *out = span_at(store, r);
      return 1;
    default:
      return 0;
  }
}

// A shared-string cell costs one vector read: its R string was made once
// for the whole call before this step. A number's text is made by a kernel
// job where the column has one and the job has got that far.
int64_t next_fill_failure = -1;

void fill_character_column(const character_fill_job *job, int32_t o) {
  SEXP v = VECTOR_ELT(job->output, o);
  const column_store *store = range_store(job->columns, job->left_col, job->source_index[o]);
  const number_texts *texts = job->texts[o];
  for (int64_t r = job->data_start; r < job->row_end;) {
    const int64_t end = block_end(r);
    const int64_t stop = end < job->row_end ? end : job->row_end;
    const row_block *block = block_of(store, r);
    const text_span *made = block != nullptr ? ready_number_texts(texts, r, stop) : nullptr;
    for (; r < stop; r++) {
      if (((r - job->data_start) & 65535) == 65535) poll_interrupt();
      if (r - job->data_start == job->failure_row) host_error("a failure injected by a test");
      SEXP text = NA_STRING;
      if (block != nullptr) {
        const int64_t k = r - block->first_row;
        const uint8_t kind = block->kinds[k];
        if (kind == kind_shared) {
          text = STRING_ELT(job->shared_string_cache, static_cast<R_xlen_t>(block_values(block)[k]));
        } else if (made != nullptr && (kind == kind_number || kind == kind_date)) {
          text = Rf_mkCharLenCE(made[k].ptr, made[k].len, CE_UTF8);
        } else {
          text = cell_string(store, r, job->shared_string_cache, job->shared_string_count, job->trim);
        }
      }
      SET_STRING_ELT(v, static_cast<R_xlen_t>(r - job->data_start), text);
    }
  }
}

// The columns whose numbers' texts are made ahead come last, so that the
// kernel jobs have made as many as they can by then.
void fill_character_columns(const character_fill_job *job) {
  for (int pass = 0; pass < 2; pass++)
    for (int32_t i = 0; i < job->character_column_count; i++) {
      const int32_t o = job->character_columns[i];
      if ((job->texts[o] != nullptr) == (pass == 1)) fill_character_column(job, o);
    }
  // The conversion threads are waited for here, where an interrupt can
  // still be seen; the guard's cleanup then only joins them.
  wait_for_threads(job->threads);
}

}  // namespace
