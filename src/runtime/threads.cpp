#include "runtime/threads.h"

#include "runtime/platform.h"

#include <time.h>
#include <cstdlib>
#include <cstring>

namespace {

// What a QUON_THREADS text asks for: a count from 1 to max_threads in
// decimal digits (leading zeros allowed), nothing else: no sign, no white
// space, no exponent. *count is the count to use for thread_count and
// thread_too_many, else 0.
int read_thread_setting(const char *text, int *count) {
  *count = 0;
  if (text == nullptr) return thread_unset;
  int64_t n = 0;
  const char *p = text;
  for (; *p >= '0' && *p <= '9'; p++)
    if (n <= max_threads) n = n * 10 + (*p - '0');
  if (p == text || *p != '\0' || n == 0) return thread_invalid;
  *count = n > max_threads ? max_threads : static_cast<int>(n);
  return n > max_threads ? thread_too_many : thread_count;
}

// QUON_THREADS overrides the size threshold and the processor count (above
// max_threads it means max_threads; a value that is no count is ignored);
// _R_CHECK_LIMIT_CORES_ (CRAN's check setting) caps the result at 2.
int worker_count(uint64_t work_size) {
  int workers;
  read_thread_setting(std::getenv("QUON_THREADS"), &workers);
  if (workers == 0) {
    if (work_size <= single_thread_work_limit) return 1;
    const int n = platform_processor_count();
    workers = n > max_threads ? max_threads : n;
  }
  const char *limit = std::getenv("_R_CHECK_LIMIT_CORES_");
  if (limit != nullptr && limit[0] != '\0' && std::strcmp(limit, "false") != 0 && workers > 2)
    workers = 2;
  return workers;
}

int parse_team_start(int most) {
  if (parse_growth_forced()) return most < 2 ? most : 2;
  int set;
  read_thread_setting(std::getenv("QUON_THREADS"), &set);
  if (set != 0 || most <= first_parse_team) return most;
  return first_parse_team;
}

int conversion_worker_count(uint64_t work_size, int parse_threads) {
  const int most = worker_count(work_size);
  int set;
  read_thread_setting(std::getenv("QUON_THREADS"), &set);
  if (set != 0 || parse_threads <= 0 || parse_threads >= most) return most;
  return parse_threads;
}

bool parse_growth_forced() {
  const char *setting = std::getenv("QUON_PARSE_GROWTH");
  return setting != nullptr && std::strcmp(setting, "always") == 0;
}

// Waits until every thread of the list has set its done flag, checking for
// an interrupt every few milliseconds: a blocking join would leave the user
// waiting for the slowest thread. The interrupt check may unwind; the
// caller's cleanup then joins the threads.
void wait_for_threads(const thread_list *list) {
  if (list->done == nullptr) return;
  for (int32_t i = 0; i < list->count; i++) {
    while (list->done[i] != nullptr && read_flag(list->done[i]) == 0) {
      poll_interrupt();
      const struct timespec pause = {0, 5000000};  // 5 ms
      nanosleep(&pause, nullptr);
    }
  }
}

// Waits on a condition (its lock held) for a change or the given time,
// whichever comes first: waiters look at stop flags or for interrupts in
// between.
void timed_wait(pthread_cond_t *condition, pthread_mutex_t *lock, long nanoseconds) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += nanoseconds;
  while (until.tv_nsec >= 1000000000) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000;
  }
  pthread_cond_timedwait(condition, lock, &until);
}

void join_threads(void *list, bool jump) {
  thread_list *threads = static_cast<thread_list *>(list);
  if (jump) set_flag(&cancel_requested, 1);
  for (int32_t i = 0; i < threads->count; i++) pthread_join(threads->handles[i], nullptr);
  threads->count = 0;
}

}  // namespace
