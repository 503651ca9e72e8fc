#include "api/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#define R_NO_REMAP
#include <R_ext/Print.h>
#include <Rinternals.h>

namespace {

[[noreturn]] void host_error(const char *format, ...) {
  char message[8192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  Rf_error("%s", message);
}

void *host_scratch(size_t count, size_t size) { return R_alloc(count, static_cast<int>(size)); }

// R_UnwindProtect's body returns a value and its cleanup takes an Rboolean;
// the cores' guard has neither.
struct guarded_call {
  void (*body)(void *);
  void *data;
  void (*cleanup)(void *, bool);
  void *cleanup_data;
};

SEXP run_guarded_body(void *data) {
  const guarded_call *call = static_cast<const guarded_call *>(data);
  call->body(call->data);
  return R_NilValue;
}

void run_guarded_cleanup(void *data, Rboolean jump) {
  const guarded_call *call = static_cast<const guarded_call *>(data);
  call->cleanup(call->cleanup_data, jump != FALSE);
}

// The continuation token is made before the body runs, so that a failure
// to make it happens before the body has started anything to clean up.
void host_guard(void (*body)(void *), void *data, void (*cleanup)(void *, bool), void *cleanup_data) {
  guarded_call call = {body, data, cleanup, cleanup_data};
  SEXP token = PROTECT(R_MakeUnwindCont());
  R_UnwindProtect(run_guarded_body, &call, run_guarded_cleanup, &call, token);
  UNPROTECT(1);
}

void host_check_interrupt() { R_CheckUserInterrupt(); }

void host_report(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  REvprintf(format, arguments);
  va_end(arguments);
}

// A spinner on the console while a long read runs (the caller asked for it:
// interactive sessions only). It is drawn when the cores poll the host,
// which they do on R's thread, the one thread that may print, and only
// after the first second, so that quick reads print nothing.
struct progress_state {
  int enabled;
  int shown;
  int frame;
  double start;
  double drawn;
};
progress_state progress = {0, 0, 0, 0, 0};

double seconds_now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void start_progress() {
  progress.enabled = 1;
  progress.start = seconds_now();
}

void host_show_progress() {
  if (!progress.enabled) return;
  const double now = seconds_now();
  if (now - progress.start < 1.0 || now - progress.drawn < 0.1) return;
  static const char frames[] = {'|', '/', '-', '\\'};
  REprintf("\r%c Reading workbook (%.0f s)", frames[progress.frame++ & 3], now - progress.start);
  progress.drawn = now;
  progress.shown = 1;
}

// The line is blanked and the cursor left at its start, where R's next
// output (a message, the prompt) begins.
void clear_progress_line() {
  if (progress.shown) REprintf("\r%32s\r", "");
  progress.shown = 0;
}

void end_progress() {
  clear_progress_line();
  std::memset(&progress, 0, sizeof progress);
}

}  // namespace
