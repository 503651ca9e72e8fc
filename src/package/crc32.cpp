#include "package/crc32.h"

// Built once at load: T0[i] is i run through eight shift-and-xor steps of the
// reflected polynomial; Tk[i] = (Tk-1[i] >> 8) ^ T0[Tk-1[i] & 0xFF].
extern "C" void quon_crc32_init(void) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc32_tables[0][i] = c;
  }
  for (int k = 1; k < 8; k++) {
    for (int i = 0; i < 256; i++) {
      uint32_t prev = crc32_tables[k - 1][i];
      crc32_tables[k][i] = (prev >> 8) ^ crc32_tables[0][prev & 0xFF];
    }
  }
}

namespace {

uint32_t crc32_bytes(const void *bytes, uint64_t length) {
  const uint8_t *p = static_cast<const uint8_t *>(bytes);
  uint32_t c = 0xFFFFFFFFu;
  const uint32_t(*t)[256] = crc32_tables;
  while (length >= 8) {
    // The first four bytes are read little-endian whatever the host order.
    uint32_t x = c ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                      static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    c = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length > 0) {
    c = (c >> 8) ^ t[0][(c ^ *p) & 0xFF];
    p++;
    length--;
  }
  return ~c;
}

}  // namespace
