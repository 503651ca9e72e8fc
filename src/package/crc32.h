// CRC-32 as ZIP uses it (reflected polynomial 0xEDB88320), slicing-by-8.
#ifndef QUON_PACKAGE_CRC32_H
#define QUON_PACKAGE_CRC32_H

#include <cstdint>

extern "C" void quon_crc32_init(void);

namespace {

// T0 is the classic byte table; T1..T7 advance a byte's effect by 1..7 more
// bytes, so eight table lookups consume eight input bytes at once.
uint32_t crc32_tables[8][256];

uint32_t crc32_bytes(const void *bytes, uint64_t length);

}  // namespace

#endif
