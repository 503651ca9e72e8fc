// R as the cores' host (runtime/host.h), the progress line that its
// interrupt check draws, and the package's errors and warnings.
#ifndef QUON_API_HOST_H
#define QUON_API_HOST_H

#include "runtime/host.h"

namespace {

// An R warning (printf-style) without the call that raised it, as the
// package's errors (host_error) are raised: as readxl raises its own, and
// as the package's R code raises argument errors. The call R would name is
// the package's internal .Call, which tells the user nothing.
void r_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));

void start_progress();
void clear_progress_line();
void end_progress();

}  // namespace

#endif
