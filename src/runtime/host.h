// What the cores ask of the program that hosts them, and all they ask: the
// R package implements these in api/host.cpp; the native tests and the fuzz
// targets implement them in their harnesses, without R. No other file of the
// cores knows that R exists.
//
// Every function here is called on the calling thread only, never from a
// worker thread.
#ifndef QUON_RUNTIME_HOST_H
#define QUON_RUNTIME_HOST_H

#include <cstddef>
#include <cstdint>

namespace {

// Ends the call with a message (printf-style, UTF-8 or the session's
// encoding for names the host gave). Does not return: in R it unwinds
// through every guard below (host_guard) to the entry point, so no frame
// between may hold an object with a destructor.
[[noreturn]] void host_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ends the call because `size` bytes of working memory could not be had.
[[noreturn]] void arena_exhausted(uint64_t size);

// `count` items of `size` bytes of scratch memory that lives until the call
// ends (R's transient memory). The host fails the call where none is left.
void *host_scratch(size_t count, size_t size);

// Runs body(data); cleanup(cleanup_data, jump) runs after it, with jump
// false when the body returned and true when the call is unwinding through
// it (an error, an interrupt), in which case the unwinding goes on after the
// cleanup. What starts threads runs under a guard whose cleanup stops and
// joins them.
void host_guard(void (*body)(void *), void *data, void (*cleanup)(void *, bool), void *cleanup_data);

// Lets the host act on a user interrupt (may unwind, as host_error does)
// and show that a long read is still going.
void host_check_interrupt();
void host_show_progress();

// A line of diagnostics for the developer (printf-style), on the host's
// error stream.
void host_report(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace

#endif
