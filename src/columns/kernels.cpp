#include "columns/kernels.h"

#include <cmath>

namespace {

// Seconds since 1970-01-01 UTC, in whole milliseconds. The 1900 system
// counts a 29 February 1900 that never was: serials below 61 move up one
// day, so 1 gives 1 January 1900. Serials of that day itself (60 to below
// 61) name no date; callers test them with is_phantom_date first.
double serial_to_seconds(double serial, int date1904, double origin) {
  if (!date1904 && serial < 61) serial += 1;
  return std::round(((serial - origin) * 86400) * 1000) / 1000;
}

bool is_phantom_date(double serial, int date1904) { return !date1904 && serial >= 60 && serial < 61; }

inline void count_failure(const conversion_job *job, int64_t r) {
  (*job->bad_count)++;
  if (*job->first_bad_row < 0) *job->first_bad_row = r;
}

void run_conversion_job(const conversion_job *job) {
  const column_store *store = job->store;
  const int64_t first = job->first_row;
  const int64_t end = job->end_row;
  const int64_t stored_end = end < store->capacity ? end : store->capacity;
  const double na_real = r_na_real();
  double *dbl = job->double_output;
  int *lgl = job->logical_output;

  // Positions beyond the store's capacity hold no cell: NA, never counted.
  if (job->kind == conv_logical || job->kind == conv_guessed_logical || job->kind == conv_all_na) {
    for (int64_t r = stored_end > first ? stored_end : first; r < end; r++) lgl[r - first] = r_na_logical;
  } else {
    for (int64_t r = stored_end > first ? stored_end : first; r < end; r++) dbl[r - first] = na_real;
  }

  const uint8_t *kinds = store->kinds;
  const double *values = store->values;
  switch (job->kind) {
    case conv_numeric:
      for (int64_t r = first; r < stored_end; r++) {
        const uint8_t k = kinds[r];
        dbl[r - first] = k == kind_number || k == kind_date || k == kind_boolean ? values[r] : na_real;
      }
      break;
    case conv_guessed_date:
      for (int64_t r = first; r < stored_end; r++) {
        if (kinds[r] != kind_date) {
          dbl[r - first] = na_real;
        } else if (is_phantom_date(values[r], job->date1904)) {
          dbl[r - first] = na_real;
          count_failure(job, r);
        } else {
          dbl[r - first] = serial_to_seconds(values[r], job->date1904, job->origin);
        }
      }
      break;
    case conv_guessed_logical:
      for (int64_t r = first; r < stored_end; r++) {
        lgl[r - first] = kinds[r] == kind_boolean ? values[r] != 0 : r_na_logical;
      }
      break;
    case conv_all_na:
      for (int64_t r = first; r < stored_end; r++) lgl[r - first] = r_na_logical;
      break;
    case conv_logical:
      for (int64_t r = first; r < stored_end; r++) {
        const uint8_t k = kinds[r];
        if (k == kind_number || k == kind_boolean) {
          lgl[r - first] = values[r] != 0;
        } else {
          lgl[r - first] = r_na_logical;
          if (k == kind_date) count_failure(job, r);
        }
      }
      break;
    case conv_date:
      for (int64_t r = first; r < stored_end; r++) {
        const uint8_t k = kinds[r];
        if ((k == kind_number || k == kind_date) && values[r] >= 0 && !is_phantom_date(values[r], job->date1904)) {
          dbl[r - first] = serial_to_seconds(values[r], job->date1904, job->origin);
        } else {
          dbl[r - first] = na_real;
          if (k == kind_number || k == kind_date || k == kind_boolean) count_failure(job, r);
        }
      }
      break;
  }
}

// Column by column; a read that is ending (interrupted, or unwinding for
// an error) stops the rest, since nobody will look at them.
void *run_conversion_range(void *data) {
  conversion_range *range = static_cast<conversion_range *>(data);
  for (int32_t i = range->from; i < range->to && !cancelled(); i++) run_conversion_job(&range->jobs[i]);
  set_flag(&range->done, 1);
  return nullptr;
}

}  // namespace
