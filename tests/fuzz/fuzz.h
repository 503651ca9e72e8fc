// Fuzz targets compile the R-free cores straight into the fuzzer binary.
// Memory exhaustion in the arena is a finding here: every size the cores
// ask for is bounded by the input.
#ifndef QUON_TESTS_FUZZ_H
#define QUON_TESTS_FUZZ_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/arena.cpp"
#include "runtime/threads.cpp"
#include "runtime/pool.cpp"
#include "package/inflate.cpp"
#include "package/part_reader.cpp"
#include "markup/scan.cpp"
#include "markup/text.cpp"
#include "markup/number.cpp"
#include "sheet/column_store.cpp"
#include "sheet/row_parser.cpp"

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
  ps.columns = list;
  ps.date_styles = fuzz_date_styles;
  ps.date_style_count = 4;
  ps.shared_string_na = fuzz_string_na;
  ps.shared_string_count = 5;
  ps.na = &fuzz_na;
  ps.shared_string_used = used;
  ps.counts = counts;
  ps.min_row = no_min_row;
  ps.max_row = -1;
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

}  // namespace

#endif
