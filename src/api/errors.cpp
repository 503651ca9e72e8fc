// How failures of the R-free core reach the user.
#define R_NO_REMAP
#include <Rinternals.h>

#include "runtime/arena.h"

namespace {

[[noreturn]] void arena_exhausted(uint64_t size) {
  Rf_error("cannot allocate %lu bytes", static_cast<unsigned long>(size));
}

}  // namespace
