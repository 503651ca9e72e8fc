#include "runtime/threads.h"

#include <unistd.h>
#include <cstdlib>
#include <cstring>

namespace {

// QUON_THREADS overrides the size threshold and the processor cap (1..64);
// _R_CHECK_LIMIT_CORES_ (CRAN's check setting) caps the result at 2.
int worker_count(uint64_t work_size) {
  int workers;
  const char *setting = std::getenv("QUON_THREADS");
  if (setting != nullptr && setting[0] != '\0') {
    long n = std::strtol(setting, nullptr, 10);
    workers = n <= 0 ? 1 : n > 64 ? 64 : static_cast<int>(n);
  } else {
    if (work_size <= single_thread_work_limit) return 1;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    workers = n <= 0 ? 1 : n > 8 ? 8 : static_cast<int>(n);
  }
  const char *limit = std::getenv("_R_CHECK_LIMIT_CORES_");
  if (limit != nullptr && limit[0] != '\0' && std::strcmp(limit, "false") != 0 && workers > 2)
    workers = 2;
  return workers;
}

void join_threads(void *list, Rboolean) {
  thread_list *threads = static_cast<thread_list *>(list);
  for (int32_t i = 0; i < threads->count; i++) pthread_join(threads->handles[i], nullptr);
  threads->count = 0;
}

}  // namespace
