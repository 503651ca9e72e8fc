// R as the cores' host (runtime/host.h), and the progress spinner that its
// interrupt check draws.
#ifndef QUON_API_HOST_H
#define QUON_API_HOST_H

#include "runtime/host.h"

namespace {

void start_progress();
void clear_progress_line();
void end_progress();

}  // namespace

#endif
