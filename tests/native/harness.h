// Native tests compile the cores straight into the test binary, without R,
// and host them here: an error the cores raise, an R error in the package,
// becomes a C++ exception, and so does running out of memory.
#ifndef QUON_TESTS_HARNESS_H
#define QUON_TESTS_HARNESS_H

#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "cores.cpp"

namespace {

[[noreturn]] void arena_exhausted(uint64_t) { throw std::bad_alloc(); }

[[noreturn]] void host_error(const char *format, ...) {
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  throw std::runtime_error(message);
}

// Scratch memory lives as long as the arena's, which the tests trim.
void *host_scratch(size_t count, size_t size) { return arena_alloc(static_cast<uint64_t>(count) * size); }

void host_guard(void (*body)(void *), void *data, void (*cleanup)(void *, bool), void *cleanup_data) {
  try {
    body(data);
  } catch (...) {
    cleanup(cleanup_data, true);
    throw;
  }
  cleanup(cleanup_data, false);
}

void host_check_interrupt() {}
void host_show_progress() {}

void host_report(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

inline const char *end_of(const std::string &s) { return s.data() + s.size(); }

}  // namespace

#endif
