// Character columns whose strings R makes on first use: an ALTREP
// character vector over a column's deferred_texts. To R code it is an
// ordinary character vector. An element asked for (STRING_ELT, `[[`) is
// made and kept; a subset (`[`, head(), rev(), a data frame's rows) is
// another such vector over the same texts, so that taking it costs index
// work only; a request for the whole vector's data (most of R's own
// functions) makes every string, after which the vector is the plain
// vector it holds, and the texts are freed with the last vector reading
// them. Saved (saveRDS, save) it is written as a plain character vector: a
// file never needs quon to be read.
#ifndef QUON_API_DEFERRED_STRINGS_H
#define QUON_API_DEFERRED_STRINGS_H

#include <cstdint>

#define R_NO_REMAP
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "columns/deferred_texts.h"
#include "columns/typing.h"
#include "model/workbook.h"
#include "quon.h"

namespace {

void register_deferred_strings(DllInfo *dll);

// What the read asks of deferral, from the option quon.deferred_strings
// (FALSE: never) and, for the tests, QUON_DEFERRED_STRINGS=always|never.
enum deferral_mode { defer_never, defer_when_worth, defer_always };
int deferral_setting();

struct deferral {
  int mode;                     // a deferral_mode
  const column_list *list;
  const sheet_extent *extent;
  const workbook_model *model;
  const uint8_t *made;          // per shared string: made earlier in the call
  int trim;
  int64_t least_strings;        // new strings from which a column is deferred (set for the sheet)
  int32_t deferred_count;       // out
};

// Replaces the vectors of character columns worth deferring (in `output`,
// made by make_column_vectors) with deferred ones, takes those columns off
// the character fill and drops their number texts' jobs.
void defer_character_columns(deferral *d, sheet_columns *columns, SEXP output);

// A deferred vector over a block built by its caller: started before the
// block exists (the caller protects it), finished with the block, which it
// then owns; finished without one (the system refused it), R_NilValue.
SEXP start_deferred_column(R_xlen_t length);
SEXP finish_deferred_column(SEXP vector, deferred_texts *texts);

}  // namespace

#endif
