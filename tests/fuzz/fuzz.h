// Fuzz targets compile the R-free cores straight into the fuzzer binary.
// Memory exhaustion in the arena is a finding here: every size the cores
// ask for is bounded by the input.
#ifndef QUON_TESTS_FUZZ_H
#define QUON_TESTS_FUZZ_H

#include <cstdio>
#include <cstdlib>

#include "runtime/arena.cpp"
#include "runtime/threads.cpp"
#include "package/crc32.cpp"
#include "package/part_reader.cpp"
#include "markup/scan.cpp"
#include "markup/text.cpp"
#include "markup/number.cpp"
#include "sheet/column_store.cpp"
#include "sheet/row_parser.cpp"

namespace {

[[noreturn]] void arena_exhausted(uint64_t size) {
  std::fprintf(stderr, "arena exhausted: %llu bytes\n", static_cast<unsigned long long>(size));
  std::abort();
}

}  // namespace

#endif
