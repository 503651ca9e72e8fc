#include "columns/typing.h"

#include <cstdio>
#include <cstring>

#include "columns/cell_text.h"
#include "runtime/arena.h"
#include "runtime/host.h"

namespace {

const column_store empty_store = {};

// The store of column c of the range; columns the list never grew to are empty.
const column_store *range_store(const column_list *list, int32_t left_col, int32_t c) {
  const int64_t index = static_cast<int64_t>(left_col) + c;
  return index < list->count ? &list->stores[index] : &empty_store;
}

// Kind counts of the data rows: the store's totals without the header cell,
// or a fresh count when max_rows cut the rows.
void data_counts(const column_store *store, const sheet_extent *extent, cell_counts *out) {
  std::memset(out, 0, sizeof *out);
  if (extent->recount) {
    for (int64_t r = extent->data_start; r < extent->row_end; r++) {
      switch (kind_at(store, r)) {
        case kind_number: out->numbers++; break;
        case kind_date: out->dates++; break;
        case kind_boolean: out->booleans++; break;
        case kind_shared: case kind_text: case kind_na_text: out->texts++; break;
        default: break;
      }
    }
    return;
  }
  *out = store->counts;
  if (extent->data_start > extent->top_row) {
    switch (kind_at(store, extent->top_row)) {
      case kind_number: out->numbers--; break;
      case kind_date: out->dates--; break;
      case kind_boolean: out->booleans--; break;
      case kind_shared: case kind_text: case kind_na_text: out->texts--; break;
      default: break;
    }
  }
}

// The type a guessed column takes when only its first `guess_rows` data rows
// decide it: the type those rows would give on their own, then requested
// for the whole column, so that later cells are coerced to it (and counted
// in the coercion warning) as if the caller had asked for it. A column with
// nothing in those rows is logical, as an all-empty column is.
int32_t guess_from_first_rows(const column_store *store, const sheet_extent *extent, int64_t guess_rows) {
  const int64_t end = extent->data_start + guess_rows;
  int64_t numbers = 0, dates = 0;
  for (int64_t r = extent->data_start; r < end; r++) {
    switch (kind_at(store, r)) {
      case kind_number: numbers++; break;
      case kind_date: dates++; break;
      case kind_shared: case kind_text: case kind_na_text: return code_text;
      default: break;
    }
  }
  if (numbers > 0) return code_number;
  return dates > 0 ? code_date : code_boolean;
}

// The cells of `kind` in row positions [from, to): the first, and how many
// unless `known` (the column's totals over the same rows) says so already,
// in which case the walk ends at the first. Called only where the totals
// hold such a cell, so a column without one costs nothing; the totals
// cannot say where the cells lie, nor how many lie past a guess's rows.
void tally_kind(const column_store *store, uint8_t kind, int64_t from, int64_t to, int64_t known, cell_tally *out) {
  if (known >= 0) out->count = known;
  for (int64_t r = from; r < to;) {
    const int64_t end = block_end(r);
    const int64_t stop = end < to ? end : to;
    const row_block *block = block_of(store, r);
    if (block != nullptr) {
      for (int64_t i = r - block->first_row; i < stop - block->first_row; i++) {
        if (block->kinds[i] != kind) continue;
        if (out->first_row < 0) out->first_row = block->first_row + i;
        if (known >= 0) return;
        out->count++;
      }
    }
    r = stop;
  }
}

// Dates read as their serial numbers (into a numeric column, or as text)
// and logical cells read as numbers, in a column whose type the caller
// asked for. A guessed column took its type from these very cells, so it
// says nothing; one guessed from its first guess_max rows counts only the
// rows after them, which the guess never saw and which are then read as if
// the type had been asked for.
void tally_lossy_cells(const column_store *store, const sheet_extent *extent, const cell_counts *counts,
                       int32_t code, int64_t from, int32_t o, sheet_columns *out) {
  out->serial_dates[o] = cell_tally{0, -1};
  out->numbered_logicals[o] = cell_tally{0, -1};
  if (from < 0 || (code != code_number && code != code_text)) return;
  // From the first data row, the totals are the count.
  const bool whole = from == extent->data_start;
  if (counts->dates > 0)
    tally_kind(store, kind_date, from, extent->row_end, whole ? counts->dates : -1, &out->serial_dates[o]);
  if (code == code_number && counts->booleans > 0)
    tally_kind(store, kind_boolean, from, extent->row_end, whole ? counts->booleans : -1, &out->numbered_logicals[o]);
}

void append(int32_t *items, int32_t *count, int32_t value) { items[(*count)++] = value; }

// The job's output is set once the host has made the column's vector.
void add_job(sheet_columns *out, const column_store *store, int32_t kind, const sheet_extent *extent, int date1904,
             int32_t o) {
  conversion_job &job = out->jobs[out->job_count++];
  job.store = store;
  job.column = o;
  job.double_output = nullptr;
  job.logical_output = nullptr;
  job.first_row = extent->data_start;
  job.end_row = extent->row_end;
  job.kind = kind;
  job.date1904 = date1904;
  job.origin = out->date_origin;
  job.bad_count = &out->bad_count[o];
  job.first_bad_row = &out->first_bad_row[o];
  job.dated_count = &out->dated_count[o];
  job.first_dated_row = &out->first_dated_row[o];
  job.texts = nullptr;
}

// The least a kept column takes in R per row: a logical 4 bytes, anything
// else 8 (a double, or a pointer to a string or to a list element, whose
// own size comes on top).
double column_row_bytes(const column_store *store, int32_t code) {
  if (code == code_boolean) return 4;
  if (code != code_guess) return 8;
  const cell_counts &c = store->counts;
  return c.numbers + c.dates + c.texts > 0 ? 8 : 4;
}

// A sheet whose range spans more than the computer can hold (cells at A1
// and XFD1048576, or such a range asked for) stops here, before a single
// column is allocated: R would otherwise fail part way with a message about
// one vector, or the system would end the process.
void check_result_memory(const column_list *list, const sheet_extent *extent, const int32_t *codes,
                         const sheet_window *window, const char *sheet_name) {
  if (extent->row_count == 0) return;
  double need = 0;
  for (int32_t c = 0; c < extent->column_count; c++) {
    if (codes[c] == code_skip) continue;
    need += column_row_bytes(range_store(list, extent->left_col, c), codes[c]) * static_cast<double>(extent->row_count);
  }
  // Asking the system (files of the control group) costs more than most
  // small reads; below a gigabyte no computer R runs on falls short.
  if (need < 1073741824.0) return;
  const double available = usable_memory();
  if (available <= 0 || need <= available) return;
  char first[32];
  char last[32];
  const int64_t first_col = sheet_col_of(list, window->first_col, extent->left_col) + 1;
  const int64_t last_col = sheet_col_of(list, window->first_col, extent->left_col + extent->column_count - 1) + 1;
  int n = column_letters(first_col, first);
  std::snprintf(first + n, sizeof first - static_cast<size_t>(n), "%lld",
                static_cast<long long>(sheet_row_of(list, window->first_row, extent->top_row) + 1));
  n = column_letters(last_col, last);
  std::snprintf(last + n, sizeof last - static_cast<size_t>(n), "%lld",
                static_cast<long long>(sheet_row_of(list, window->first_row, extent->row_end - 1) + 1));
  const double gib = 1024.0 * 1024.0 * 1024.0;
  host_error("sheet '%s' spans %s:%s (%d column%s by %lld row%s): its columns would need %.1f GiB, more than "
           "the %.1f GiB of memory this session may use; read a smaller range",
           sheet_name, first, last, extent->column_count, extent->column_count == 1 ? "" : "s",
           static_cast<long long>(extent->row_count), extent->row_count == 1 ? "" : "s", need / gib,
           available / gib);
}

// A character column's numbers become texts in a kernel job (the job's
// outputs are the texts).
void add_number_texts_job(sheet_columns *out, const column_store *store, const sheet_extent *extent,
                          memory_pool *pool, int32_t o) {
  number_texts *texts = static_cast<number_texts *>(arena_alloc(sizeof(number_texts)));
  texts->blocks = static_cast<const text_span **>(arena_alloc(sizeof(text_span *) * block_slot_count));
  std::memset(texts->blocks, 0, sizeof(text_span *) * block_slot_count);
  texts->ready_row = extent->data_start;
  texts->pool = pool;
  out->texts[o] = texts;
  add_job(out, store, conv_number_texts, extent, 0, o);
  out->jobs[out->job_count - 1].texts = texts;
}

// A column whose strings are deferred needs no texts made ahead: its
// vector makes each number's text when it is asked for.
void drop_number_texts_job(sheet_columns *out, int32_t o) {
  out->texts[o] = nullptr;
  for (int32_t j = 0; j < out->job_count; j++) {
    if (out->jobs[j].kind != conv_number_texts || out->jobs[j].column != o) continue;
    std::memmove(&out->jobs[j], &out->jobs[j + 1], sizeof(conversion_job) * static_cast<uint64_t>(out->job_count - j - 1));
    out->job_count--;
    return;
  }
}

// The number texts' jobs first: the conversion threads take the jobs in
// order, and the earlier the texts are made, the more of them R's thread,
// which fills those columns last, finds made.
void put_number_texts_first(sheet_columns *out) {
  const int32_t n = out->job_count;
  if (n < 2) return;
  conversion_job *ordered = static_cast<conversion_job *>(arena_alloc(sizeof(conversion_job) * static_cast<uint64_t>(n)));
  int32_t k = 0;
  for (int pass = 0; pass < 2; pass++)
    for (int32_t j = 0; j < n; j++)
      if ((out->jobs[j].kind == conv_number_texts) == (pass == 0)) ordered[k++] = out->jobs[j];
  std::memcpy(out->jobs, ordered, sizeof(conversion_job) * static_cast<uint64_t>(n));
}

void type_columns(const column_list *list, const sheet_extent *extent, const int32_t *codes, int date1904,
                  const sheet_window *window, const char *sheet_name, memory_pool *text_pool, sheet_columns *out) {
  std::memset(out, 0, sizeof *out);
  const int32_t column_count = extent->column_count;
  int32_t n = 0;
  for (int32_t c = 0; c < column_count; c++) n += codes[c] != code_skip;
  if (n > 0) check_result_memory(list, extent, codes, window, sheet_name);

  out->count = n;
  out->date_origin = date1904 ? origin_1904 : origin_1900;
  if (n == 0) return;

  const uint64_t count = static_cast<uint64_t>(n);
  out->jobs = static_cast<conversion_job *>(arena_alloc(sizeof(conversion_job) * count));
  out->texts = static_cast<number_texts **>(arena_alloc(sizeof(number_texts *) * count));
  std::memset(out->texts, 0, sizeof(number_texts *) * count);
  out->source_index = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * count));
  out->requested = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * count));
  out->vector_type = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * count));
  out->character_columns = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * count));
  out->main_thread_columns = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * count));
  out->date_columns = static_cast<int32_t *>(arena_alloc(sizeof(int32_t) * count));
  out->bad_count = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * count));
  out->first_bad_row = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * count));
  out->dated_count = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * count));
  out->first_dated_row = static_cast<int64_t *>(arena_alloc(sizeof(int64_t) * count));
  out->serial_dates = static_cast<cell_tally *>(arena_alloc(sizeof(cell_tally) * count));
  out->numbered_logicals = static_cast<cell_tally *>(arena_alloc(sizeof(cell_tally) * count));

  int32_t o = 0;
  for (int32_t c = 0; c < column_count; c++) {
    int32_t code = codes[c];
    if (code == code_skip) continue;
    const column_store *store = range_store(list, extent->left_col, c);
    // The first row a lossy conversion is told of from; -1: none is.
    int64_t lossy_from = code == code_guess ? -1 : extent->data_start;
    if (code == code_guess && window->guess_rows >= 0 && extent->data_start + window->guess_rows < extent->row_end) {
      code = guess_from_first_rows(store, extent, window->guess_rows);
      lossy_from = extent->data_start + window->guess_rows;
    }
    out->source_index[o] = c;
    out->requested[o] = code;
    out->bad_count[o] = 0;
    out->first_bad_row[o] = -1;
    out->dated_count[o] = 0;
    out->first_dated_row[o] = -1;
    cell_counts counts;
    data_counts(store, extent, &counts);
    const bool has_text = counts.texts >= 1;
    tally_lossy_cells(store, extent, &counts, code, lossy_from, o, out);

    int32_t type;
    int32_t kind = -1;  // the kernel job, or -1 when another route fills the column
    if (code == code_text || (code == code_guess && has_text)) {
      type = vector_text;
      append(out->character_columns, &out->character_count, o);
      if (text_pool != nullptr && counts.numbers + counts.dates > 0 && extent->row_count > 0)
        add_number_texts_job(out, store, extent, text_pool, o);
    } else if (code == code_list) {
      type = vector_list;
      append(out->main_thread_columns, &out->main_thread_count, o);
    } else if (code != code_guess) {
      // Requested logical, numeric or date: text cells need parsing on R's thread.
      type = code == code_boolean ? vector_logical : vector_double;
      if (code == code_date) append(out->date_columns, &out->date_count, o);
      if (has_text) {
        append(out->main_thread_columns, &out->main_thread_count, o);
      } else {
        kind = code == code_boolean ? conv_boolean : code == code_number ? conv_number : conv_date;
      }
    } else if (counts.numbers == 0 && counts.dates == 0 && counts.booleans >= 1) {
      type = vector_logical;
      kind = conv_guessed_boolean;
    } else if (counts.numbers == 0 && counts.dates >= 1) {
      type = vector_double;
      kind = conv_guessed_date;
      append(out->date_columns, &out->date_count, o);
    } else if (counts.numbers == 0) {
      type = vector_logical;
      kind = conv_all_na;
    } else {
      type = vector_double;
      kind = conv_number;
    }
    out->vector_type[o] = type;
    if (kind >= 0) add_job(out, store, kind, extent, date1904, o);
    o++;
  }
  put_number_texts_first(out);
}

}  // namespace
