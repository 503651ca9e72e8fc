/*
 * Decodes one UTF-8 character and returns the bytes it took, or 0 with *code_point left untouched
 * when the input is empty, cut short or invalid.
 */
#include "runtime/utf8.h"

namespace {

int decode_utf8_char(const char *position, const char *end, uint32_t *code_point) {
  if (position >= end) return 0;
  const unsigned char lead = static_cast<unsigned char>(*position);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int length;
  uint32_t c;
  uint32_t minimum;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, which can then index up to length - 1 without reading at or past end.
  if (end - position < length) return 0;
  for (int i = 1; i < length; i++) {
    const unsigned char b = static_cast<unsigned char>(position[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses overlong forms: C0 80 passes the loop with c = 0, below the two-byte minimum of 0x80.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code_point = c;
  return length;
}

}  // namespace
