#include "sheet/parse_sheet.h"

#include <cstring>

#define R_NO_REMAP
#include <Rinternals.h>

#include "markup/scan.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "sheet/sheet_parser.h"

namespace {

// The fewest bytes of markup a row with a cell can take ("<row><c/></row>"
// is 15 bytes; writers emit far more).
const int64_t min_row_bytes = 12;

void reset_column_list(column_list *list, const tag_prefix *prefix) {
  std::memset(list, 0, sizeof *list);
  list->min_row = no_min_row;
  list->max_row = -1;
  list->prefix = *prefix;
}

// Rows the declared dimension promises inside the window, or 0 when it
// promises none.
int64_t expected_rows(int32_t last_row, const sheet_window *window) {
  if (last_row <= 0) return 0;
  const int64_t bound = window->end_row >= 0 && window->end_row < last_row ? window->end_row : last_row;
  const int64_t n = bound - window->first_row;
  return n > 0 ? n : 0;
}

// Column offset of the last declared column inside the window, or -1.
int64_t last_column_offset(int32_t last_col, const sheet_window *window) {
  if (window->end_col >= 0 && last_col >= window->end_col)
    return static_cast<int64_t>(window->end_col) - 1 - window->first_col;
  if (last_col >= 0) return static_cast<int64_t>(last_col) - window->first_col;
  return -1;
}

void init_parser(sheet_parser *ps, const char *start, const char *end, const char *package_part_end,
                 const sheet_tags *tags, column_list *list, const sheet_window *window,
                 const xlsx_package *package, uint8_t *used) {
  std::memset(ps, 0, sizeof *ps);
  ps->start = start;
  ps->end = end;
  ps->part_end = package_part_end;
  ps->tags = tags;
  ps->prefix = &tags->prefix;
  ps->columns = list;
  ps->date_styles = package->date_styles;
  ps->date_style_count = package->date_style_count;
  ps->shared_string_na = package->shared_string_na;
  ps->shared_string_count = package->shared_string_count;
  ps->na = &package->na;
  ps->shared_string_used = used;
  ps->counts = static_cast<cell_counts *>(arena_alloc(sizeof(cell_counts) * max_columns));
  std::memset(ps->counts, 0, sizeof(cell_counts) * max_columns);
  ps->min_row = no_min_row;
  ps->max_row = -1;
  ps->range_first_row = 0;
  ps->range_end_row = -1;
  ps->first_row = window->first_row;
  ps->end_row = window->end_row;
  ps->first_col = window->first_col;
  ps->end_col = window->end_col;
}

// Adds a finished parser's counters, rows and shared-string marks to the sheet.
void merge_parser(column_list *list, const sheet_parser *ps, uint8_t *used, int32_t used_count) {
  for (int32_t c = 0; c < list->count; c++) {
    cell_counts &to = list->stores[c].counts;
    const cell_counts &from = ps->counts[c];
    to.numbers += from.numbers;
    to.dates += from.dates;
    to.booleans += from.booleans;
    to.texts += from.texts;
    to.cells += from.cells;
  }
  if (ps->min_row < list->min_row) list->min_row = ps->min_row;
  if (ps->max_row > list->max_row) list->max_row = ps->max_row;
  list->missing_strings += ps->missing_strings;
  if (used != nullptr && ps->shared_string_used != used) {
    for (int32_t i = 0; i < used_count; i++) used[i] |= ps->shared_string_used[i];
  }
}

// A part cut off between rows still lacks the end of its sheetData: the
// rows after the last one read may be lost. Returns the row at which the
// part ends, or 0 when it is complete.
int32_t truncated_row(part_buffer part, const sheet_tags *tags, const sheet_parser *last_range) {
  if (last_range->truncated_row != 0) return last_range->truncated_row;
  if (last_range->last_row_number == 0) return 0;
  const char *end = part.bytes + part.length;
  if (find_last_substring(last_range->start, end, tags->sheet_data_end.text) != nullptr) return 0;
  return last_range->last_row_number;
}

void parse_serially(part_buffer part, column_list *list, const sheet_window *window, const sheet_tags *tags,
                    const xlsx_package *package, uint8_t *used) {
  int32_t last_row;
  int32_t last_col;
  read_dimension(part.bytes, part.length, tags, &last_row, &last_col);
  // The hint is every store's first capacity. A row takes at least a dozen
  // bytes of markup, so a part cannot hold more rows than that allows; a
  // larger claim (A1:XFD1048576 over a few cells) is capped and the stores
  // grow with the rows that really come.
  const int64_t rows = expected_rows(last_row, window);
  const int64_t plausible = part.length / min_row_bytes;
  list->row_hint = rows < plausible ? rows : plausible;
  const int64_t last_offset = last_column_offset(last_col, window);
  if (last_offset >= 0 && last_offset < max_columns) grow_column_list(list, static_cast<int32_t>(last_offset));

  sheet_parser ps;
  init_parser(&ps, part.bytes, part.bytes + part.length, part.bytes + part.length, tags, list, window, package,
              used);
  ps.may_grow = 1;
  ps.on_calling_thread = 1;
  parse_sheet_range(&ps);
  if (ps.over_limit_row != 0)
    Rf_error("row number %ld exceeds the xlsx limit of %d", static_cast<long>(ps.over_limit_row), row_number_limit);
  merge_parser(list, &ps, used, package->shared_string_count);
  list->truncated_row = truncated_row(part, tags, &ps);
}

void *parse_range_thread(void *parser) {
  sheet_parser *ps = static_cast<sheet_parser *>(parser);
  parse_sheet_range(ps);
  set_flag(&ps->done, 1);
  return nullptr;
}

// The parallel parse: the part is cut into row-aligned byte ranges, every
// store is sized from the declared dimension beforehand, and each range is
// parsed on its own thread without allocating. Returns 0 when the attempt
// is abandoned (the dimension is missing or implausible, a range starts
// without a usable row number, or a range met something it could not
// store); the caller then parses the whole part serially.
int parse_in_parallel(part_buffer part, column_list *list, const sheet_window *window, const sheet_tags *tags,
                      const xlsx_package *package, uint8_t *used, int workers, thread_list *threads) {
  const char *bytes = part.bytes;
  const char *end = part.bytes + part.length;
  int32_t last_row;
  int32_t last_col;
  read_dimension(bytes, part.length, tags, &last_row, &last_col);
  if (last_row <= 0 || last_col < 0 || last_col >= max_columns) return 0;
  const int64_t rows = expected_rows(last_row, window);
  if (window->end_col >= 0 && last_col >= window->end_col) last_col = window->end_col - 1;
  if (rows <= 0) return 0;
  const char *first_row_tag = find_tag(bytes, end, tags->row.text);
  list->row_hint = rows;
  if (first_row_tag == nullptr) return 1;

  // Every position of every declared column is allocated up front, so the
  // dimension must be one the part can hold: a part of n bytes holds fewer
  // than n cells. A larger claim (real files declare A1:XFD1048576 over a
  // handful of cells) is parsed serially, where stores grow with the cells.
  const int64_t offset = static_cast<int64_t>(last_col) - window->first_col;
  const int64_t columns = offset >= 0 && offset < max_columns ? offset + 1 : 0;
  if (rows * (columns > 0 ? columns : 1) > part.length) return 0;
  if (columns > 0) grow_column_list(list, static_cast<int32_t>(offset));
  for (int32_t c = 0; c < list->count; c++) {
    column_store *store = &list->stores[c];
    grow_column_store(store, rows - 1, rows);
    if (store->spans == nullptr)
      store->spans = static_cast<text_span *>(arena_alloc(sizeof(text_span) * static_cast<uint64_t>(store->capacity)));
  }

  // Near-equal byte shares, each starting at a row tag; a share without a
  // row tag after its start merges into its predecessor.
  const char **bounds = static_cast<const char **>(arena_alloc(sizeof(char *) * (static_cast<uint64_t>(workers) + 1)));
  int32_t ranges = 0;
  bounds[ranges++] = first_row_tag;
  for (int i = 1; i < workers; i++) {
    const char *target = bytes + static_cast<uint64_t>(i) * static_cast<uint64_t>(part.length) / static_cast<uint64_t>(workers);
    if (bounds[ranges - 1] >= target) continue;
    const char *row = find_tag(target, end, tags->row.text);
    if (row != nullptr && row > bounds[ranges - 1]) bounds[ranges++] = row;
  }
  bounds[ranges] = end;

  // Each range starts at a numbered row, in increasing order.
  int32_t *first_rows = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * static_cast<uint64_t>(ranges)));
  for (int32_t k = 0; k < ranges; k++) {
    int32_t number = 0;
    xml_attribute attribute;
    for (const char *q = bounds[k] + tags->row.len; (q = next_attribute(q, bounds[k + 1], &attribute)) != nullptr;) {
      if (attribute.name.len == 1 && attribute.name.ptr[0] == 'r') number = parse_index(attribute.value.ptr, attribute.value.len);
    }
    if (number <= 0 || number > last_row) return 0;
    first_rows[k] = number - 1;
    if (k > 0 && first_rows[k] <= first_rows[k - 1]) return 0;
  }

  sheet_parser *parsers = static_cast<sheet_parser *>(arena_alloc(sizeof(sheet_parser) * static_cast<uint64_t>(ranges)));
  for (int32_t k = 0; k < ranges; k++) {
    uint8_t *own_used = used;
    if (k > 0 && used != nullptr) {
      own_used = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(package->shared_string_count)));
      std::memset(own_used, 0, static_cast<size_t>(package->shared_string_count));
    }
    init_parser(&parsers[k], bounds[k], bounds[k + 1], end, tags, list, window, package, own_used);
    parsers[k].range_first_row = first_rows[k];
    parsers[k].range_end_row = k + 1 < ranges ? first_rows[k + 1] : last_row;
  }

  // No lock anywhere: the ranges' row sets are disjoint, nothing grows, and
  // the joins order every write before the merge. The threads are listed
  // in the caller's list, whose cleanup joins them if the read unwinds
  // (an interrupt seen while range 0 is parsed here, or while waiting).
  threads->handles = static_cast<pthread_t *>(arena_alloc(sizeof(pthread_t) * static_cast<uint64_t>(ranges)));
  threads->done = static_cast<int32_t **>(arena_alloc(sizeof(int32_t *) * static_cast<uint64_t>(ranges)));
  threads->count = 0;
  uint8_t *started = static_cast<uint8_t *>(arena_alloc(static_cast<uint64_t>(ranges)));
  started[0] = 0;  // range 0 runs here
  for (int32_t k = 1; k < ranges; k++) {
    started[k] = pthread_create(&threads->handles[threads->count], nullptr, parse_range_thread, &parsers[k]) == 0;
    if (started[k]) threads->done[threads->count++] = &parsers[k].done;
  }
  parsers[0].on_calling_thread = 1;
  parse_sheet_range(&parsers[0]);
  for (int32_t k = 1; k < ranges; k++) {
    if (!started[k]) {
      parsers[k].on_calling_thread = 1;
      parse_sheet_range(&parsers[k]);
    }
  }
  wait_for_threads(threads);
  join_threads(threads, FALSE);

  for (int32_t k = 0; k < ranges; k++) {
    if (parsers[k].failed) return 0;
  }
  for (int32_t k = 0; k < ranges; k++) merge_parser(list, &parsers[k], used, package->shared_string_count);
  list->truncated_row = truncated_row(part, tags, &parsers[ranges - 1]);
  return 1;
}

void parse_sheet(part_buffer part, column_list *list, const sheet_window *window,
                 const xlsx_package *package, uint8_t *used, thread_list *threads) {
  sheet_tags *tags = static_cast<sheet_tags *>(arena_alloc(sizeof(sheet_tags)));
  make_sheet_tags(part.bytes, part.length, tags);
  reset_column_list(list, &tags->prefix);
  const int workers = worker_count(static_cast<uint64_t>(part.length));
  if (workers > 1 && parse_in_parallel(part, list, window, tags, package, used, workers, threads)) return;
  if (workers > 1) {
    reset_column_list(list, &tags->prefix);
    if (used != nullptr) std::memset(used, 0, static_cast<size_t>(package->shared_string_count));
  }
  parse_serially(part, list, window, tags, package, used);
}

}  // namespace
