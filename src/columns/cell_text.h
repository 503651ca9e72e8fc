// Text that cells of every format share: white space trimmed as readxl's
// trim_ws trims it, the letters of a column for cell references, and UTF-8
// made from code points and from UTF-16 code units.
#ifndef QUON_COLUMNS_CELL_TEXT_H
#define QUON_COLUMNS_CELL_TEXT_H

#include <cstdint>
#include <cstring>

#include "quon.h"

namespace {

text_span trim_span(text_span span);
int column_letters(int64_t n, char *out);
int encode_utf8(uint32_t c, char *out);
int put_utf16_unit(uint32_t unit, uint32_t *pending, char *out);
int end_utf16(uint32_t *pending, char *out);

// Little-endian integers of the binary formats, read byte by byte.
inline uint16_t read_le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t read_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline double read_le_double(const uint8_t *p) {
  const uint64_t bits = read_le32(p) | static_cast<uint64_t>(read_le32(p + 4)) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// An RK number (.xls RK and MULRK records, .xlsb RkNumber): a 30-bit
// integer or the top 30 bits of a double, divided by 100 where its lowest
// bit says so.
inline double rk_number(uint32_t rk) {
  double value;
  if ((rk & 2) != 0) {
    value = static_cast<double>(static_cast<int32_t>(rk & 0xFFFFFFFCu) / 4);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 1) != 0 ? value / 100 : value;
}

}  // namespace

#endif
