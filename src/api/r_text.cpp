#include "api/r_text.h"

#include <cstring>

#include "api/host.h"
#include "runtime/utf8.h"
#include "xlsx/markup/text.h"

namespace {

const uint64_t high_bits = 0x8080808080808080ull;
const uint64_t low_bits = 0x0101010101010101ull;

// Makes a CHARSXP marked UTF-8. Valid text goes to R without a copy; the
// first invalid sequence (or NUL byte) switches to a repair pass in which
// every byte that starts no valid sequence, and every NUL, becomes U+FFFD
// (EF BF BD).
SEXP make_string(const char *bytes, int32_t length) {
  if (length < 1) return Rf_mkCharLenCE(bytes != nullptr ? bytes : "", 0, CE_UTF8);
  const char *p = bytes;
  const char *end = bytes + length;
  bool valid = true;
  while (p < end) {
    while (end - p > 7) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      // Bytes of 0x80 and up, or a zero byte (the classic test: a byte
      // that borrows when one is taken from each).
      if ((word & high_bits) | ((word - low_bits) & ~word & high_bits)) break;
      p += 8;
    }
    if (p >= end) break;
    if (static_cast<unsigned char>(*p) < 0x80) {
      // XML allows no NUL, even as a reference, and R strings cannot hold
      // one: a NUL byte is damage, repaired like an invalid sequence.
      if (*p == '\0') {
        valid = false;
        break;
      }
      p++;
      continue;
    }
    uint32_t code_point;
    int n = decode_utf8_char(p, end, &code_point);
    if (n == 0) {
      valid = false;
      break;
    }
    p += n;
  }
  if (valid) return Rf_mkCharLenCE(bytes, length, CE_UTF8);

  char *out = R_alloc(static_cast<size_t>(length) * 3 + 1, 1);
  int64_t o = 0;
  p = bytes;
  while (p < end) {
    uint32_t code_point;
    int n = decode_utf8_char(p, end, &code_point);
    if (n > 0 && code_point != 0) {
      std::memcpy(out + o, p, static_cast<size_t>(n));
      o += n;
      p += n;
    } else {
      out[o++] = static_cast<char>(0xEF);
      out[o++] = static_cast<char>(0xBF);
      out[o++] = static_cast<char>(0xBD);
      p++;
    }
  }
  if (o > INT32_MAX) host_error("R character strings are limited to 2^31-1 bytes");
  return Rf_mkCharLenCE(out, static_cast<int>(o), CE_UTF8);
}

// Text from the file (UTF-8) as a message shows it: R words messages in the
// session's encoding, so the text is translated as R translates strings,
// with R's <U+XXXX> escapes for what that encoding cannot show. Invalid
// bytes are repaired first, as in any string the read returns.
const char *message_text(const char *utf8) {
  const size_t length = std::strlen(utf8);
  if (length > INT32_MAX) return "";
  SEXP text = PROTECT(make_string(utf8, static_cast<int32_t>(length)));
  const char *native = Rf_translateChar(text);
  UNPROTECT(1);
  return native;
}

}  // namespace
