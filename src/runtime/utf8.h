// UTF-8 as every layer reads it: the file's text (at output, where invalid
// bytes are repaired) and sheet names on the progress line.
#ifndef QUON_RUNTIME_UTF8_H
#define QUON_RUNTIME_UTF8_H

#include <cstdint>

namespace {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. Returns the sequence length, or 0 when none starts here.
int decode_utf8_char(const char *position, const char *end, uint32_t *code_point);

}  // namespace

#endif
