#include "api/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#define R_NO_REMAP
#include <R_ext/Print.h>
#include <Rinternals.h>

#include "runtime/platform.h"
#include "runtime/progress.h"
#include "runtime/timing.h"

namespace {

// Errors and warnings name no call (api/host.h). R's own limit on a
// condition message is 8192 bytes.
[[noreturn]] void host_error(const char *format, ...) {
  char message[8192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  Rf_errorcall(R_NilValue, "%s", message);
}

void r_warning(const char *format, ...) {
  char message[8192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  Rf_warningcall(R_NilValue, "%s", message);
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

// A line on the console while a long read runs (the caller asked for it:
// interactive sessions only): a spinner, the step and the sheet, the share
// of the sheet's bytes read, and the time. It is drawn when the cores poll
// the host, which they do on R's thread, the one thread that may print,
// and only after the first second, so that quick reads print nothing.
struct progress_state {
  int enabled;
  int shown;    // columns of the line on the console, 0 when none is
  int frame;
  int utf8;     // the session's text is UTF-8
  double start;
  double drawn;
};
progress_state progress = {0, 0, 0, 0, 0, 0};

// Sheet names reach the display in the session's encoding (as messages
// show them); the line cuts and cleans them by characters where that is
// UTF-8, by bytes elsewhere.
void start_progress() {
  progress.enabled = 1;
  progress.utf8 = platform_text_is_utf8();
  progress.start = timing_now();
}

void host_show_progress() {
  if (!progress.enabled) return;
  const double now = timing_now();
  if (now - progress.start < 1.0 || now - progress.drawn < 0.1) return;
  // One column short of the console's width: a line that fills it would
  // wrap on some terminals.
  const int width = Rf_GetOptionWidth() - 1;
  char line[512];
  const int columns = progress_line(&reading_progress, now - progress.start, progress.frame++, width, progress.utf8 != 0,
                                    line, sizeof line);
  // A shorter line than the last one is padded over the rest of it.
  const int pad = progress.shown > columns ? progress.shown - columns : 0;
  REprintf("\r%s%*s", line, pad, "");
  progress.drawn = now;
  if (columns > progress.shown) progress.shown = columns;
}

// The line is blanked and the cursor left at its start, where R's next
// output (a message, the prompt) begins.
void clear_progress_line() {
  if (progress.shown > 0) REprintf("\r%*s\r", progress.shown, "");
  progress.shown = 0;
}

void end_progress() {
  clear_progress_line();
  std::memset(&progress, 0, sizeof progress);
  progress_reset();
}

}  // namespace
