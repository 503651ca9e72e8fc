// Native tests compile the R-free cores straight into the test binary; the
// arena's out-of-memory report, an R error in the package, becomes a C++
// exception here.
#ifndef QUON_TESTS_HARNESS_H
#define QUON_TESTS_HARNESS_H

#include <new>
#include <string>

#include "runtime/arena.cpp"
#include "runtime/threads.cpp"
#include "runtime/pool.cpp"
#include "package/inflate.cpp"
#include "markup/scan.cpp"
#include "markup/text.cpp"
#include "markup/number.cpp"
#include "sheet/column_store.cpp"
#include "sheet/row_parser.cpp"

namespace {

[[noreturn]] void arena_exhausted(uint64_t) { throw std::bad_alloc(); }

inline const char *end_of(const std::string &s) { return s.data() + s.size(); }

}  // namespace

#endif
