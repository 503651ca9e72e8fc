#include "columns/kernels.h"

#include <cmath>

#include "columns/number.h"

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

// A number that the sheet does not show as a date, read as one because
// the caller asked for dates: done, but said, as readxl says it.
inline void count_dated(const conversion_job *job, int64_t r) {
  (*job->dated_count)++;
  if (*job->first_dated_row < 0) *job->first_dated_row = r;
}

// What a block that holds no cell reads as (the largest block's rows).
const uint8_t no_kinds[row_block_rows] = {};
const double no_values[row_block_rows] = {};

// Rows [from, to) of one block whose first row position is base.
void convert_rows(const conversion_job *job, const uint8_t *kinds, const double *values, int64_t base,
                  int64_t from, int64_t to) {
  const int64_t first = job->first_row;
  const double na_real = r_na_real();
  double *dbl = job->double_output;
  int *lgl = job->logical_output;
  switch (job->kind) {
    case conv_number:
      for (int64_t r = from; r < to; r++) {
        const uint8_t k = kinds[r - base];
        dbl[r - first] = k == kind_number || k == kind_date || k == kind_boolean ? values[r - base] : na_real;
      }
      break;
    case conv_guessed_date:
      for (int64_t r = from; r < to; r++) {
        const double v = values[r - base];
        if (kinds[r - base] != kind_date) {
          dbl[r - first] = na_real;
        } else if (is_phantom_date(v, job->date1904)) {
          dbl[r - first] = na_real;
          count_failure(job, r);
        } else {
          dbl[r - first] = serial_to_seconds(v, job->date1904, job->origin);
        }
      }
      break;
    case conv_guessed_boolean:
      for (int64_t r = from; r < to; r++) {
        lgl[r - first] = kinds[r - base] == kind_boolean ? values[r - base] != 0 : r_na_logical;
      }
      break;
    case conv_all_na:
      for (int64_t r = from; r < to; r++) lgl[r - first] = r_na_logical;
      break;
    case conv_boolean:
      for (int64_t r = from; r < to; r++) {
        const uint8_t k = kinds[r - base];
        if (k == kind_number || k == kind_boolean) {
          lgl[r - first] = values[r - base] != 0;
        } else {
          lgl[r - first] = r_na_logical;
          if (k == kind_date) count_failure(job, r);
        }
      }
      break;
    case conv_date:
      for (int64_t r = from; r < to; r++) {
        const uint8_t k = kinds[r - base];
        const double v = values[r - base];
        if ((k == kind_number || k == kind_date) && v >= 0 && !is_phantom_date(v, job->date1904)) {
          dbl[r - first] = serial_to_seconds(v, job->date1904, job->origin);
          if (k == kind_number) count_dated(job, r);
        } else {
          dbl[r - first] = na_real;
          if (k == kind_number || k == kind_date || k == kind_boolean) count_failure(job, r);
        }
      }
      break;
  }
}

// Texts are written one after another into chunks of the pool, the spans
// of a block into an array of the block's size.
const uint64_t number_text_chunk = 64 << 10;

void make_number_texts(const conversion_job *job) {
  number_texts *texts = job->texts;
  pool_cursor cursor = {texts->pool, nullptr, 0};
  char *out = nullptr;
  char *out_end = nullptr;
  for (int64_t r = job->first_row; r < job->end_row && !cancelled();) {
    const int64_t end = block_end(r);
    const int64_t to = end < job->end_row ? end : job->end_row;
    const row_block *block = block_of(job->store, r);
    if (block != nullptr) {
      const double *values = block_values(block);
      text_span *spans = nullptr;
      for (int64_t i = r - block->first_row; i < to - block->first_row; i++) {
        if (block->kinds[i] != kind_number && block->kinds[i] != kind_date) continue;
        if (spans == nullptr) {
          spans = static_cast<text_span *>(pool_alloc(&cursor, sizeof(text_span) * static_cast<uint64_t>(block->rows)));
          if (spans == nullptr) return;
        }
        if (out_end - out < number_text_room) {
          out = static_cast<char *>(pool_alloc(&cursor, number_text_chunk));
          if (out == nullptr) return;
          out_end = out + number_text_chunk;
        }
        const int32_t n = number_text(values[i], out);
        spans[i] = text_span{out, n};
        out += n;
      }
      if (spans != nullptr) __atomic_store_n(&texts->blocks[block_slot(r)], spans, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&texts->ready_row, to, __ATOMIC_RELEASE);
    r = to;
  }
}

void run_conversion_job(const conversion_job *job) {
  if (job->kind == conv_number_texts) {
    make_number_texts(job);
    return;
  }
  for (int64_t r = job->first_row; r < job->end_row;) {
    const int64_t base = block_start(r);
    const int64_t end = block_end(r);
    const int64_t to = end < job->end_row ? end : job->end_row;
    const row_block *block = block_of(job->store, r);
    convert_rows(job, block != nullptr ? block->kinds : no_kinds, block != nullptr ? block_values(block) : no_values,
                 base, r, to);
    r = to;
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
