// Phase times of a read, printed to the host's error stream when
// QUON_TIMING is set: where a read's time goes, for benchmarks and profiling.
#ifndef QUON_RUNTIME_TIMING_H
#define QUON_RUNTIME_TIMING_H

#include <time.h>
#include <cstdlib>

#include "runtime/host.h"

namespace {

// -1: not yet looked up; 0: off; 1: on.
int timing_setting = -1;
double timing_last = 0;

inline double timing_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Prints the time since the previous mark under the name of the phase that
// just ended; a mark named null only starts the clock.
inline void timing_mark(const char *phase) {
  if (timing_setting < 0) {
    const char *setting = std::getenv("QUON_TIMING");
    timing_setting = setting != nullptr && setting[0] != '\0' && setting[0] != '0';
  }
  if (!timing_setting) return;
  const double now = timing_now();
  if (phase != nullptr) host_report("quon timing: %-12s %8.1f ms\n", phase, (now - timing_last) * 1e3);
  timing_last = now;
}

}  // namespace

#endif
