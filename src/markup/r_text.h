// Text operations that allocate through R: decoded texts in R's transient
// memory and R strings made with UTF-8 repair. R's thread only.
#ifndef QUON_MARKUP_R_TEXT_H
#define QUON_MARKUP_R_TEXT_H

#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

#include "markup/scan.h"
#include "quon.h"

namespace {

text_span decode_span(text_span span);
text_span decode_text_span(text_span span);
text_span string_item_text(const char *start, const char *end, const tag_prefix *prefix);
SEXP make_string(const char *bytes, int32_t length);
const char *message_text(const char *utf8);

}  // namespace

#endif
