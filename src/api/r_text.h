// R strings from the file's text, made with UTF-8 repair, and text as R
// messages show it. R's thread only.
#ifndef QUON_API_R_TEXT_H
#define QUON_API_R_TEXT_H

#include <cstdint>

#define R_NO_REMAP
#include <Rinternals.h>

#include "quon.h"

namespace {

SEXP make_string(const char *bytes, int32_t length);
const char *message_text(const char *utf8);

}  // namespace

#endif
