// Writers of .xlsb records for the tests: little-endian fields, headers
// of every width, and the cell and row records the worksheet tests build
// parts of.
#ifndef QUON_TESTS_XLSB_RECORDS_H
#define QUON_TESTS_XLSB_RECORDS_H

#include <cstdint>
#include <cstring>
#include <string>

#include "xlsb/records.h"

namespace {

// Little-endian fields and records as the format writes them.
std::string u8(uint32_t v) { return std::string(1, static_cast<char>(v & 0xFF)); }
std::string u16(uint32_t v) { return u8(v) + u8(v >> 8); }
std::string u32(uint32_t v) { return u16(v) + u16(v >> 16); }
std::string f64(double v) {
  std::string out(8, '\0');
  std::memcpy(&out[0], &v, 8);
  return out;
}
// A wide string of UTF-16 code units.
std::string wide(const std::u16string &units) {
  std::string out = u32(static_cast<uint32_t>(units.size()));
  for (char16_t u : units) out += u16(u);
  return out;
}
std::string wide(const std::string &ascii) { return wide(std::u16string(ascii.begin(), ascii.end())); }

std::string header(uint32_t type, uint32_t size) {
  std::string out = type < 0x80 ? u8(type) : u8((type & 0x7F) | 0x80) + u8(type >> 7);
  do {
    out += u8((size & 0x7F) | (size > 0x7F ? 0x80 : 0));
    size >>= 7;
  } while (size > 0);
  return out;
}
std::string rec(uint32_t type, const std::string &data = "") { return header(type, static_cast<uint32_t>(data.size())) + data; }

// A Cell: column, style (24 bits).
std::string cell(uint32_t column, uint32_t style = 0) { return u32(column) + u32(style); }
// A BrtRowHdr without column spans (17 bytes), or with one, as Excel
// writes it (25).
std::string row_header(uint32_t row, bool hidden = false, bool span = false) {
  return rec(brt_row_hdr, u32(row) + u32(0) + u16(300) + u16(hidden ? 0x1000 : 0) + u8(0) +
                              (span ? u32(1) + u32(0) + u32(9) : u32(0)));
}

}  // namespace

#endif
