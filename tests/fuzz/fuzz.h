// Fuzz targets compile the cores straight into the fuzzer binary, without R,
// and host them here. Memory exhaustion in the arena is a finding: every
// size the cores ask for is bounded by the input. So is an error raised,
// except in a target that arms fuzz_error_exit: the other steps report
// damage through their results.
#ifndef QUON_TESTS_FUZZ_H
#define QUON_TESTS_FUZZ_H

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cores.cpp"

namespace {

// The tables every parser harness uses: four cell styles (1 and 3 are
// dates), five shared strings (2 is an NA text), the NA text "NA" and the
// NA number -999.
const uint8_t fuzz_date_styles[4] = {0, 1, 0, 1};
const uint8_t fuzz_string_na[5] = {0, 0, 1, 0, 0};
const char fuzz_na_text[] = "NA";
const text_span fuzz_na_texts[1] = {{fuzz_na_text, 2}};
const double fuzz_na_numbers[1] = {-999};
const na_set fuzz_na = {const_cast<text_span *>(fuzz_na_texts), const_cast<double *>(fuzz_na_numbers), 1, 1, 2, 2};

// A parser over [start, end) of a part.
// The element names come from the part itself, as a read takes them, so
// prefixed markup is fuzzed too.
sheet_parser fuzz_parser(const char *start, const char *end, column_list *list,
                         cell_counts *counts, const sheet_window &window, uint8_t *used, const sheet_tags *tags) {
  sheet_parser ps;
  std::memset(&ps, 0, sizeof ps);
  ps.start = start;
  ps.end = end;
  ps.tags = tags;
  ps.prefix = &tags->prefix;
  ps.writer.columns = list;
  ps.writer.date_styles = fuzz_date_styles;
  ps.writer.date_style_count = 4;
  ps.writer.shared_string_na = fuzz_string_na;
  ps.writer.shared_string_count = 5;
  ps.writer.na = &fuzz_na;
  ps.writer.shared_string_used = used;
  ps.writer.counts = counts;
  ps.writer.min_row = no_min_row;
  ps.writer.max_row = -1;
  ps.previous_row = -1;
  ps.first_row = window.first_row;
  ps.end_row = window.end_row;
  ps.first_col = window.first_col;
  ps.end_col = window.end_col;
  return ps;
}

[[noreturn]] void arena_exhausted(uint64_t size) {
  std::fprintf(stderr, "arena exhausted: %llu bytes\n", static_cast<unsigned long long>(size));
  std::abort();
}

// A target that runs steps which end a read with a message (as R's host
// raises an error) arms this; the cores hold no object with a destructor
// across such a call, so a jump back to the target is what R's error does.
std::jmp_buf *fuzz_error_exit = nullptr;

[[noreturn]] void host_error(const char *format, ...) {
  if (fuzz_error_exit != nullptr) std::longjmp(*fuzz_error_exit, 1);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::abort();
}

void *host_scratch(size_t count, size_t size) { return arena_alloc(static_cast<uint64_t>(count) * size); }

// As R's guard: the cleanup runs when a message unwinds through the body,
// and the unwinding goes on to the target.
void host_guard(void (*body)(void *), void *data, void (*cleanup)(void *, bool), void *cleanup_data) {
  std::jmp_buf *outer = fuzz_error_exit;
  std::jmp_buf here;
  if (outer != nullptr) {
    if (setjmp(here) != 0) {
      fuzz_error_exit = outer;
      cleanup(cleanup_data, true);
      std::longjmp(*outer, 1);
    }
    fuzz_error_exit = &here;
  }
  body(data);
  fuzz_error_exit = outer;
  cleanup(cleanup_data, false);
}

void host_check_interrupt() {}
void host_show_progress() {}

void host_report(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

}  // namespace

#endif
