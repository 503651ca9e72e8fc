#include "ods/sheet.h"

#include <cstring>

#include "columns/cell_text.h"
#include "columns/date_text.h"
#include "columns/merged.h"
#include "columns/number.h"
#include "runtime/arena.h"
#include "runtime/threads.h"
#include "xlsx/markup/scan.h"
#include "xlsx/sheet/sheet_parser.h"

namespace {

// Counts of rows and columns, which a repeat may make as large as a file
// cares to write, are held below this: far past any sheet's end, and far
// from overflowing when added up.
const int64_t count_cap = int64_t{1} << 40;

int64_t add_capped(int64_t a, int64_t b) { return a + b > count_cap ? count_cap : a + b; }

// The parser's prefix heads, from its prefixes.
void make_prefix_heads(ods_sheet_parser *ps) {
  for (int32_t ns = 0; ns < ns_count; ns++) {
    const tag_prefix &prefix = ps->prefixes.bound[ns];
    unsigned char mask[8] = {};
    for (int32_t i = 0; i < prefix.len && i < 8; i++) mask[i] = 0xFF;
    std::memcpy(&ps->heads[ns].word, prefix.bytes, 8);  // bytes[] holds 256: the NUL and zeros after the prefix
    std::memcpy(&ps->heads[ns].mask, mask, 8);
    ps->heads[ns].word &= ps->heads[ns].mask;
  }
}

void init_ods_parser(ods_sheet_parser *ps, column_list *list, const sheet_window *window,
                     const workbook_model *model, int64_t table, int64_t offset) {
  std::memset(ps, 0, sizeof *ps);
  start_writer(&ps->writer, list);
  ps->writer.shared_string_na = model->shared_string_na;
  ps->writer.shared_string_count = model->shared_string_count;
  ps->writer.na = &model->na;
  ps->writer.date1904 = model->date1904;
  ps->first_row = window->first_row;
  ps->end_row = window->end_row;
  ps->first_col = window->first_col;
  ps->end_col = window->end_col;
  ps->marks = window->hidden;
  ps->merged_areas = window->merged_areas;
  usual_ods_prefixes(&ps->prefixes);
  make_prefix_heads(ps);
  ps->phase = ods_before_root;
  ps->form = form_empty;
  ps->target = table;
  ps->offset = offset;
}

// A repeat or span count: its digits, 1 where it has none or says 0 (the
// attributes are positive integers; anything else counts once).
int64_t count_value(text_span value) {
  const text_span digits = trim_span(value);
  const int64_t n = parse_index64(digits.ptr, digits.len);
  if (n < 0) return count_cap;
  return n < 1 ? 1 : n > count_cap ? count_cap : n;
}

// table:visibility: "collapse" (a collapsed group, or hidden by hand) and
// "filter" (a filter's) hide a row or column.
bool hides(text_span value) {
  return (value.len == 8 && std::memcmp(value.ptr, "collapse", 8) == 0) ||
         (value.len == 6 && std::memcmp(value.ptr, "filter", 6) == 0);
}

// Whether an attribute's name, with `available` bytes readable from its
// start, is in the namespace; its local name. Nearly every attribute of
// every cell is one of ours, with a prefix of eight bytes or fewer
// ("calcext:" the longest): one compare of a word tells.
inline bool in_namespace(const ods_sheet_parser *ps, text_span name, int32_t ns, text_span *local, int64_t available) {
  const tag_prefix &prefix = ps->prefixes.bound[ns];
  if (name.len <= prefix.len) return false;
  if (prefix.len <= 8 && available >= 8) {
    uint64_t word;
    std::memcpy(&word, name.ptr, 8);
    if ((word & ps->heads[ns].mask) != ps->heads[ns].word) return false;
  } else if (!same_bytes(name.ptr, prefix.bytes, prefix.len)) {
    return false;
  }
  *local = text_span{name.ptr + prefix.len, name.len - prefix.len};
  return true;
}

// ---- Cells -----------------------------------------------------------------

// What office:value-type says a cell holds.
enum value_type { value_none = 0, value_number, value_date, value_time, value_boolean, value_string, value_other };

int32_t value_type_of(text_span v) {
  switch (v.len) {
    case 5: return std::memcmp(v.ptr, "float", 5) == 0 ? value_number : value_other;
    case 10: return std::memcmp(v.ptr, "percentage", 10) == 0 ? value_number : value_other;
    case 8: return std::memcmp(v.ptr, "currency", 8) == 0 ? value_number : value_other;
    case 4:
      if (std::memcmp(v.ptr, "date", 4) == 0) return value_date;
      return std::memcmp(v.ptr, "time", 4) == 0 ? value_time : value_other;
    case 7: return std::memcmp(v.ptr, "boolean", 7) == 0 ? value_boolean : value_other;
    case 6: return std::memcmp(v.ptr, "string", 6) == 0 ? value_string : value_other;
    default: return value_other;
  }
}

// A cell's start tag, as far as the parse reads it.
struct cell_attributes {
  int32_t type;      // a value_type
  int32_t error;     // calcext:value-type="error": a formula's error, which xlsx stores as an error cell
  int32_t formula;   // table:formula is there
  text_span value;   // the attribute the type names: office:value, date-value, time-value, boolean-value
  text_span string;  // office:string-value; ptr null where absent
  int64_t repeat;    // table:number-columns-repeated
  int64_t span_rows; // table:number-rows-spanned
  int64_t span_cols; // table:number-columns-spanned
};

// The office: attributes of a cell, by local name: true for one the parse
// knows.
QUON_HOT bool read_office_attribute(cell_attributes *a, text_span local, text_span value, text_span *values) {
  switch (local.len) {
    case 5:
      if (std::memcmp(local.ptr, "value", 5) != 0) return false;
      values[value_number] = value;
      return true;
    case 10:
      if (std::memcmp(local.ptr, "value-type", 10) == 0) a->type = value_type_of(value);
      else if (std::memcmp(local.ptr, "date-value", 10) == 0) values[value_date] = value;
      else if (std::memcmp(local.ptr, "time-value", 10) == 0) values[value_time] = value;
      else return false;
      return true;
    case 12:
      if (std::memcmp(local.ptr, "string-value", 12) != 0) return false;
      a->string = value;
      return true;
    case 13:
      if (std::memcmp(local.ptr, "boolean-value", 13) != 0) return false;
      values[value_boolean] = value;
      return true;
    default: return false;
  }
}

QUON_HOT bool read_table_attribute(cell_attributes *a, text_span local, text_span value) {
  if (local.len == 10 && std::memcmp(local.ptr, "style-name", 10) == 0) return true;
  if (local.len == 7 && std::memcmp(local.ptr, "formula", 7) == 0) a->formula = 1;
  else if (local.len == 23 && std::memcmp(local.ptr, "number-columns-repeated", 23) == 0) a->repeat = count_value(value);
  else if (local.len == 22 && std::memcmp(local.ptr, "number-columns-spanned", 22) == 0) a->span_cols = count_value(value);
  else if (local.len == 19 && std::memcmp(local.ptr, "number-rows-spanned", 19) == 0) a->span_rows = count_value(value);
  else return false;
  return true;
}

// One attribute of a cell by its name: true for one the parse knows.
QUON_HOT bool read_cell_attribute(const ods_sheet_parser *ps, cell_attributes *a, text_span name, text_span value,
                                  text_span *values, const char *end) {
  text_span local;
  const int64_t available = end - name.ptr;
  if (in_namespace(ps, name, ns_office, &local, available)) return read_office_attribute(a, local, value, values);
  if (in_namespace(ps, name, ns_table, &local, available)) return read_table_attribute(a, local, value);
  if (!in_namespace(ps, name, ns_calcext, &local, available) || !local_is(local, "value-type")) return false;
  a->error = value.len == 5 && std::memcmp(value.ptr, "error", 5) == 0;
  return true;
}

// Reads a cell's attributes from `from` (after its name); returns where
// they end, for read_start_tag. Nearly every attribute is written
// name="value" with a name the parse knows right before the "=": it is
// taken from one search for the "=" where the name matches, which a span
// holding any byte that ends a name never does. Any other attribute, and
// any other form (white space around the "=", a tag's end), is read by
// next_attribute.
QUON_HOT const char *read_cell_attributes(const ods_sheet_parser *ps, const char *from, const char *end,
                                          cell_attributes *a) {
  *a = cell_attributes{value_none, 0, 0, {nullptr, 0}, {nullptr, 0}, 1, 1, 1};
  text_span values[value_other] = {};
  const char *last = from;
  for (const char *q = from;;) {
    while (q < end && in_class(white_space_class, *q)) q++;
    if (q >= end || *q == '>' || *q == '/') break;
    const char *next = nullptr;
    const int64_t room = end - q < 64 ? end - q : 64;
    const char *equals = static_cast<const char *>(std::memchr(q, '=', static_cast<size_t>(room)));
    if (equals != nullptr && end - equals > 1 && (equals[1] == '"' || equals[1] == '\'')) {
      const char *value = equals + 2;
      const char *close = static_cast<const char *>(std::memchr(value, equals[1], static_cast<size_t>(end - value)));
      if (close != nullptr && close - value <= INT32_MAX &&
          read_cell_attribute(ps, a, text_span{q, static_cast<int32_t>(equals - q)},
                              text_span{value, static_cast<int32_t>(close - value)}, values, end))
        next = close + 1;
    }
    if (next == nullptr) {
      xml_attribute attribute;
      next = next_attribute(q, end, &attribute);
      if (next == nullptr) break;
      read_cell_attribute(ps, a, attribute.name, attribute.value, values, end);
    }
    q = last = next;
  }
  if (a->type > value_none && a->type < value_string) a->value = values[a->type];
  return last;
}

// The text a run's cells hold, from the builder: NA where it is an NA text
// (its trimmed form, as store_text_cell tests it), else in the writer's
// text memory, where the run's first cell keeps it.
void set_run_text(ods_sheet_parser *ps, ods_run *run) {
  const text_span built = {ps->text.bytes, static_cast<int32_t>(ps->text.length)};
  const text_span trimmed = trim_span(built);
  if (is_na_text(ps->writer.na, trimmed.ptr, trimmed.len)) {
    run->kind = kind_na;
    return;
  }
  char *room = text_room(&ps->writer, static_cast<uint64_t>(built.len));
  if (room == nullptr) return;
  std::memcpy(room, built.ptr, static_cast<size_t>(built.len));
  run->text = text_span{room, built.len};
  run->kind = kind_text;
  run->in_room = 1;
}

// The text a cell's paragraphs show, as its value: what a cell whose value
// attribute is missing or unreadable holds, so that nothing it shows is
// lost. NA where it shows no paragraph at all; a cell that states no type
// stores only a text it shows.
void set_shown_text(ods_sheet_parser *ps, const cell_attributes &a, const char *content, const char *content_end,
                    ods_run *run) {
  const int32_t paragraphs = content != nullptr ? cell_text(content, content_end, &ps->prefixes, &ps->text) : 0;
  if (a.type == value_none && (paragraphs == 0 || ps->text.length == 0)) return;
  if (paragraphs == 0) {
    run->kind = kind_na;
    return;
  }
  set_run_text(ps, run);
}

// Whether a formula's cell shows an error, as writers before LibreOffice's
// calcext:value-type wrote one: a number (0) with the error's text, which
// no number format shows. The spreadsheet's own errors are "Err:" and a
// code.
bool shows_error(ods_sheet_parser *ps, const char *content, const char *content_end) {
  // Nearly every formula shows a number: its paragraph's first byte tells.
  const char *p = content != nullptr ? static_cast<const char *>(std::memchr(content, '>', static_cast<size_t>(content_end - content))) : nullptr;
  if (p == nullptr || p + 1 >= content_end || (p[1] != '#' && p[1] != 'E')) return false;
  if (cell_text(content, content_end, &ps->prefixes, &ps->text) != 1) return false;
  const char *shown = ps->text.bytes;
  const int64_t n = ps->text.length;
  static const char *const errors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
  for (const char *error : errors)
    if (static_cast<size_t>(n) == std::strlen(error) && std::memcmp(shown, error, static_cast<size_t>(n)) == 0) return true;
  return n == 7 && std::memcmp(shown, "Err:", 4) == 0 && shown[4] >= '0' && shown[4] <= '9' && shown[5] >= '0' &&
         shown[5] <= '9' && shown[6] >= '0' && shown[6] <= '9';
}

// The value a cell's attributes state, by its type: every type but text
// holds it in an attribute, in the form XML Schema writes it (a number, an
// ISO 8601 date or date and time, a duration, a truth value). A date or
// time is a date whatever the cell's style, stored as the serial day of
// the workbook's date system as xlsx dates are (a time: a fraction of a
// day), so that a date's serial (a header's name) is the one the
// spreadsheet shows.
void cell_value(ods_sheet_parser *ps, const cell_attributes &a, const char *content, const char *content_end,
                ods_run *run) {
  if (a.error || (a.formula && a.type == value_number && shows_error(ps, content, content_end))) {
    run->kind = kind_na;
    return;
  }
  const text_span value = trim_span(a.value);
  switch (a.type) {
    case value_number:
      if (value.len > 0 && parse_number_text(value.ptr, value.len, &run->value)) {
        run->kind = kind_number;
        return;
      }
      break;
    case value_date:
      if (value.len > 0 && parse_date_text(value.ptr, value.len, ps->writer.date1904, &run->value)) {
        run->kind = kind_date;
        return;
      }
      break;
    case value_time:
      if (value.len > 0 && parse_duration(value, &run->value)) {
        run->kind = kind_date;
        return;
      }
      break;
    case value_boolean: {
      const int truth = truth_value(value);
      if (truth >= 0) {
        run->kind = kind_boolean;
        run->value = truth;
        return;
      }
      break;
    }
    case value_string:
      if (a.string.ptr != nullptr) {
        attribute_text(a.string, &ps->text);
        return set_run_text(ps, run);
      }
      break;
    default: break;
  }
  set_shown_text(ps, a, content, content_end, run);
}

// Below this many cells a sheet's stores are not weighed against memory:
// asking the system costs more than most reads, and no computer R runs on
// falls short of a gigabyte.
const int64_t cell_check_floor = int64_t{1} << 26;

// The cells about to be stored. A repeat multiplies a few bytes of markup
// into as many cells as the sheet has (a value repeated over every row
// and column is 17 billion), so before they are stored the cells a sheet
// holds are weighed against the memory the session may use: 9 bytes each
// in the stores and 8 in the column made of them. Where they would not
// fit, the read ends as a refused allocation ends it, before the memory is
// taken rather than after.
// The threads of a parse in slices weigh the cells of them all, which each
// adds to the team's count a million at a time (a count shared per cell
// would cost more than the cells). On a worker thread, which may not raise
// the error, a refusal halts the parse, and false says the cells are not
// to be stored.
const int64_t team_cells_step = int64_t{1} << 20;

bool reserve_cells(ods_sheet_parser *ps, int64_t cells) {
  ps->asked_cells = add_capped(ps->asked_cells, cells);
  int64_t asked = ps->asked_cells;
  if (ps->team_cells != nullptr) {
    ps->cells_untold = add_capped(ps->cells_untold, cells);
    if (ps->cells_untold < team_cells_step) return !ps->halted;
    asked = __atomic_add_fetch(ps->team_cells, ps->cells_untold, __ATOMIC_RELAXED);
    ps->cells_untold = 0;
  }
  if (asked < cell_check_floor) return !ps->halted;
  if (ps->usable == 0) {
    ps->usable = usable_memory();
    if (ps->usable <= 0) ps->usable = -1;
  }
  const double need = 17.0 * static_cast<double>(asked);
  if (ps->usable > 0 && need > ps->usable) {
    if (ps->writer.on_calling_thread) arena_exhausted(static_cast<uint64_t>(need));
    ps->writer.refused = 1;
    ps->halted = 1;
  }
  return !ps->halted;
}

// The columns of the sheet a cell may be stored in: the window's, within
// the sheet's last column.
inline int64_t column_limit(const ods_sheet_parser *ps) {
  return ps->end_col < 0 || ps->end_col > max_columns ? max_columns : ps->end_col;
}

// Stores a run's cells in sheet row `row` (inside the window), and its
// merged areas where they are kept. A text in the writer's room is taken
// by the first cell; every other cell shares its bytes.
void store_run(ods_sheet_parser *ps, ods_run *run, int64_t row) {
  store_writer *w = &ps->writer;
  const int64_t limit = column_limit(ps);
  const int64_t end = run->col + run->count < limit ? run->col + run->count : limit;
  if (run->span_rows > 1 || run->span_cols > 1) {
    const int64_t last_row = row + run->span_rows - 1 < ods_row_limit ? row + run->span_rows - 1 : ods_row_limit - 1;
    for (int64_t c = run->col; c < end; c++) {
      const int64_t last_col = c + run->span_cols - 1 < max_columns ? c + run->span_cols - 1 : max_columns - 1;
      add_merged_area(w, row, last_row, c, last_col, ods_row_limit, max_columns);
    }
  }
  const int64_t r = row - ps->first_row;
  const int64_t from = run->col > ps->first_col ? run->col : ps->first_col;
  for (int64_t col = from; col < end; col++) {
    const int32_t c = static_cast<int32_t>(col - ps->first_col);
    switch (run->kind) {
      case kind_number: store_number_cell(w, c, r, -1, run->value); break;
      case kind_date: store_date_cell(w, c, r, run->value); break;
      case kind_boolean: store_boolean_cell(w, c, r, run->value != 0); break;
      case kind_text:
        store_text_cell(w, c, r, run->text, run->in_room != 0, false);
        run->in_room = 0;
        break;
      case kind_na: store_na_cell(w, c, r); break;
      default: return;
    }
  }
}

// The cells of a run inside the window's columns.
int64_t run_width(const ods_sheet_parser *ps, const ods_run &run) {
  if (run.kind == kind_empty) return 0;
  const int64_t limit = column_limit(ps);
  const int64_t end = run.col + run.count < limit ? run.col + run.count : limit;
  const int64_t from = run.col > ps->first_col ? run.col : ps->first_col;
  return end > from ? end - from : 0;
}

// Keeps a run for the row's later rows. A text its first row did not
// store (that row lies outside the window) gets memory of its own.
void keep_run(ods_sheet_parser *ps, const ods_run &run) {
  if (ps->run_count == ps->run_capacity) {
    const int64_t more = ps->run_capacity > 0 ? 2 * ps->run_capacity : 64;
    ods_run *grown = static_cast<ods_run *>(writer_alloc(&ps->writer, sizeof(ods_run) * static_cast<uint64_t>(more)));
    if (grown == nullptr) {
      ps->halted = 1;
      return;
    }
    if (ps->run_count > 0) std::memcpy(grown, ps->runs, sizeof(ods_run) * static_cast<size_t>(ps->run_count));
    ps->runs = grown;
    ps->run_capacity = more;
  }
  ods_run *kept = &ps->runs[ps->run_count++];
  *kept = run;
  ps->run_cells += run_width(ps, run);
  if (run.kind == kind_text && run.in_room) {
    char *copy = static_cast<char *>(writer_alloc(&ps->writer, static_cast<uint64_t>(run.text.len)));
    if (copy == nullptr) {  // a worker's memory was refused
      ps->run_count--;
      ps->halted = 1;
      return;
    }
    std::memcpy(copy, run.text.ptr, static_cast<size_t>(run.text.len));
    kept->text.ptr = copy;
    kept->in_room = 0;
  }
}

// Every few thousand rows or cells, R's thread looks for an interrupt; a
// worker of a parse in slices halts once the read is ending.
inline void poll_now_and_then(ods_sheet_parser *ps) {
  if ((++ps->polls & 4095) != 0) return;
  if (ps->writer.on_calling_thread) poll_interrupt();
  else if (cancelled()) ps->halted = 1;
}

// One cell element: `repeat` cells from the row's next column. Only what
// lies in the window is stored, and a cell that holds nothing costs no
// more than moving the column on; cells with a value past the last column
// are counted, as xlsx counts those whose reference lies there.
void read_cell(ods_sheet_parser *ps, const cell_attributes &a, const char *content, const char *content_end) {
  const int64_t col = ps->col;
  const int64_t end = add_capped(col, a.repeat);
  ps->col = end;
  const bool valued = a.type != value_none || a.error;
  if (ps->rows == 0) {
    // A row past the sheet's last: one that holds a value stops the read.
    if (valued && ps->over_limit_row == 0) ps->over_limit_row = ps->row + 1;
    return;
  }
  if (ps->window_first == ps->window_end) return;
  if (valued && ps->end_col < 0 && end > max_columns) ps->row_past += end - (col > max_columns ? col : max_columns);
  const int64_t limit = column_limit(ps);
  const bool in_columns = (col > ps->first_col ? col : ps->first_col) < (end < limit ? end : limit);
  const bool spanned = ps->merged_areas && (a.span_rows > 1 || a.span_cols > 1) && col < limit;
  if (!in_columns && !spanned) return;
  ods_run run = {col, (end < max_columns ? end : max_columns) - col, 0, {nullptr, 0}, kind_empty, 0,
                 static_cast<int32_t>(a.span_rows > ods_row_limit ? ods_row_limit : a.span_rows),
                 static_cast<int32_t>(a.span_cols > max_columns ? max_columns : a.span_cols)};
  if (!ps->merged_areas) run.span_rows = run.span_cols = 1;
  if (in_columns) cell_value(ps, a, content, content_end, &run);
  if (run.kind == kind_empty && !spanned) return;
  if (ps->store_first && reserve_cells(ps, run_width(ps, run))) store_run(ps, &run, ps->row);
  if (ps->keep_runs) keep_run(ps, run);
}

// Whether the tag at lt is the start or end tag (prefixed_tag text) and
// its name ends there (as next_ods_tag ends names).
inline bool tag_at(const char *lt, const char *end, const prefixed_tag &tag) {
  // Nearly every tag in a cell is another one (a paragraph's), which its
  // first bytes tell apart without a call.
  return end - lt > tag.len && lt[1] == tag.text[1] && lt[2] == tag.text[2] && lt[3] == tag.text[3] &&
         same_bytes(lt, tag.text, tag.len) && (in_class(tag_boundary_class, lt[tag.len]) || lt[tag.len] == '<');
}

// Whether the range's end cuts what may be that tag, so that only more
// bytes tell.
inline bool may_be_cut(const char *lt, const char *end, const prefixed_tag &tag) {
  return end - lt <= tag.len && same_bytes(lt, tag.text, end - lt);
}

// The end tag of the cell whose content starts at `from`: its "<", passing
// over comments, CDATA sections and processing instructions, and over the
// cells of a sub-table inside it (*depth counts those open). Null where it
// is not in view; *resume is then where a later search may start again,
// with *depth as it stood there.
// `lt` is the first "<" at or after `from`, or null, where the caller
// found it already.
const char *find_cell_close(const ods_sheet_parser *ps, const char *from, const char *lt, const char *end,
                            bool covered, const char **resume, int64_t *depth) {
  const char *p = from;
  for (;; lt = nullptr) {
    if (lt == nullptr)
      lt = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
    // Near the range's end, a tag the end cuts may be one of the four.
    if (lt == nullptr || end - lt < 2 ||
        (end - lt <= ps->covered_close.len &&
         (may_be_cut(lt, end, ps->cell_close) || may_be_cut(lt, end, ps->covered_close) ||
          may_be_cut(lt, end, ps->cell_open) || may_be_cut(lt, end, ps->covered_open)))) {
      *resume = lt != nullptr ? lt : end;
      return nullptr;
    }
    if (lt[1] == '/') {
      const bool table_cell = tag_at(lt, end, ps->cell_close);
      if (table_cell || tag_at(lt, end, ps->covered_close)) {
        if (*depth == 0 && table_cell == !covered) return lt;
        if (*depth > 0) (*depth)--;
      }
    } else if (lt[1] == '!' || lt[1] == '?') {
      const int kind = construct_at(lt, end);
      const char *after = kind == construct_partial ? nullptr : construct_end(lt, end, kind);
      if (after == nullptr) {
        *resume = lt;
        return nullptr;
      }
      p = after;
      continue;
    } else if (tag_at(lt, end, ps->cell_open) || tag_at(lt, end, ps->covered_open)) {
      int empty;
      const char *after = close_of_tag(lt + 1, end, &empty);
      if (after == nullptr) {
        *resume = lt;
        return nullptr;
      }
      if (!empty) (*depth)++;
      p = after;
      continue;
    }
    p = lt + 1;
  }
}

// ---- Rows and columns -----------------------------------------------------

// The end of a row element: its cells are stored in each of its later
// rows in the window, and its cells past the last column counted in
// every one of its rows there.
void finish_row(ods_sheet_parser *ps) {
  ps->in_row = 0;
  if (ps->keep_runs && ps->run_count > 0) {
    const int64_t first = ps->store_first ? ps->window_first + 1 : ps->window_first;
    const bool room = reserve_cells(ps, ps->run_cells * (ps->window_end - first));
    for (int64_t row = first; room && !ps->halted && row < ps->window_end; row++) {
      for (int64_t i = 0; i < ps->run_count; i++) store_run(ps, &ps->runs[i], row);
      poll_now_and_then(ps);
    }
  }
  ps->cells_past_last_column += ps->row_past * (ps->window_end - ps->window_first);
  ps->run_count = 0;
  ps->run_cells = 0;
}

// A row element with its repeat count and visibility (a cell outside any
// row opens one of neither): the rows it stands for, up to the sheet's
// last, and which of them lie in the window. Rows past the last are none
// (a writer fills the sheet to its end with them); a value in one stops
// the read, as a row beyond the limit does in xlsx.
void start_row(ods_sheet_parser *ps, int64_t repeat, bool hidden) {
  if (ps->in_row) finish_row(ps);
  ps->in_row = 1;
  ps->row = ps->next_row;
  ps->next_row = add_capped(ps->row, repeat);
  ps->rows = ps->row < ods_row_limit ? (repeat < ods_row_limit - ps->row ? repeat : ods_row_limit - ps->row) : 0;
  const int64_t end_row = ps->end_row < 0 || ps->end_row > ods_row_limit ? ods_row_limit : ps->end_row;
  ps->window_first = ps->row > ps->first_row ? ps->row : ps->first_row;
  ps->window_end = ps->row + ps->rows < end_row ? ps->row + ps->rows : end_row;
  if (ps->window_end < ps->window_first) ps->window_end = ps->window_first;
  ps->store_first = ps->window_first < ps->window_end && ps->window_first == ps->row;
  ps->keep_runs = ps->window_end - ps->window_first > (ps->store_first ? 1 : 0);
  ps->col = 0;
  ps->row_past = 0;
  ps->run_count = 0;
  ps->run_cells = 0;
  ps->form = form_sheet_data;
  if (ps->rows > 0) ps->last_row_number = static_cast<int32_t>(ps->row + ps->rows);
  if (hidden && ps->marks != nullptr && ps->marks->rows != nullptr)
    for (int64_t row = ps->row; row < ps->row + ps->rows; row++) mark_row(ps->marks, row, true);
  poll_now_and_then(ps);
}

// A row's or a column's attributes: its repeat count and visibility.
void read_line_attributes(const ods_sheet_parser *ps, const char *from, const char *end, bool row, int64_t *repeat,
                          bool *hidden) {
  *repeat = 1;
  *hidden = false;
  xml_attribute attribute;
  for (const char *q = from; (q = next_attribute(q, end, &attribute)) != nullptr;) {
    text_span local;
    if (!in_namespace(ps, attribute.name, ns_table, &local, end - attribute.name.ptr)) continue;
    if (row ? local_is(local, "number-rows-repeated") : local_is(local, "number-columns-repeated"))
      *repeat = count_value(attribute.value);
    else if (local_is(local, "visibility"))
      *hidden = hides(attribute.value);
  }
}

// A table-column element (in a group or the header columns, or not):
// the columns it describes, hidden where its visibility says so.
void read_column(ods_sheet_parser *ps, const char *from, const char *end) {
  int64_t repeat;
  bool hidden;
  read_line_attributes(ps, from, end, false, &repeat, &hidden);
  if (hidden && ps->marks != nullptr && ps->column_defs < max_columns)
    mark_hidden_columns(ps->marks, ps->column_defs, add_capped(ps->column_defs, repeat) - 1);
  ps->column_defs = add_capped(ps->column_defs, repeat);
}

// ---- The walk over the document --------------------------------------------

// What a step of the scan leaves the range to do.
enum scan_result {
  scan_going = 0,  // go on from the returned byte
  scan_wait = 1,   // end the range there: what follows needs more bytes, or the walk acts first
};

// The table has ended, or the parse stopped: nothing more is read.
const char *stop_parse(ods_sheet_parser *ps, ods_walk *walk, const char *end, int *result) {
  ps->phase = ods_after_table;
  walk->done = 1;
  *result = scan_wait;
  return end;
}

// Where the range cuts what the scan needs whole: carried, or at the
// document's end, cut off there (a table cut off is truncated).
const char *cut_here(ods_sheet_parser *ps, ods_walk *walk, const char *at, const char *end, bool last, int *result) {
  *result = scan_wait;
  if (!last) return at;
  if (ps->phase == ods_in_table) {
    ps->truncated_row = static_cast<int32_t>(ps->in_row ? ps->row + 1 : ps->last_row_number > 0 ? ps->last_row_number : 1);
    if (ps->truncated_row > ods_row_limit) ps->truncated_row = ods_row_limit;
  }
  return stop_parse(ps, walk, end, result);
}

// The next tag, or what ends the range: the walk's step for every phase.
// Returns the tag's step; for anything but ods_found, *next is where the
// range ends (and *result is scan_wait).
int next_step(ods_sheet_parser *ps, ods_walk *walk, const char *p, const char *end, bool last, ods_tag *tag,
              const char **next, int *result) {
  const int step = next_ods_tag(p, end, &ps->prefixes, tag);
  *result = scan_wait;
  if (step == ods_none) *next = last ? cut_here(ps, walk, end, end, true, result) : end;
  else if (step == ods_open) *next = open_construct(walk, tag->lt, end);
  else if (step == ods_cut) *next = cut_here(ps, walk, tag->lt, end, last, result);
  else *result = scan_going;
  return step;
}

// The document's prefixes, from its root element: the parse passes over
// what comes before the table asked for from here on.
void seek_with_prefixes(ods_sheet_parser *ps, const ods_prefixes *prefixes) {
  ps->prefixes = *prefixes;
  make_prefix_heads(ps);
  make_table_marks(&ps->prefixes, &ps->table_tags);
  make_tag(&ps->prefixes.bound[ns_table], "<", "table-cell", &ps->cell_open);
  make_tag(&ps->prefixes.bound[ns_table], "<", "covered-table-cell", &ps->covered_open);
  make_tag(&ps->prefixes.bound[ns_table], "</", "table-cell", &ps->cell_close);
  make_tag(&ps->prefixes.bound[ns_table], "</", "covered-table-cell", &ps->covered_close);
  ps->seen_markup = 1;
  ps->form = form_no_sheet_data;
  ps->phase = ods_seeking;
}

// Before the root element: its declarations give the prefixes, and it
// must be a document's (office:document-content, or office:document of a
// flat file). Then the seek starts; where the table's offset is known, the
// walk jumps there.
const char *scan_root(ods_sheet_parser *ps, ods_walk *walk, const char *p, const char *end, bool last, int *result) {
  if (walk->position + (p - walk->range) == 0) {
    const int mark = starts_with_mark(p, end);
    if (mark < 0 && !last) {
      *result = scan_wait;
      return p;
    }
    if (mark > 0) p += 3;
  }
  // The document's first byte other than white space opens markup; text
  // between the constructs before the root is passed over as the walk
  // passes over any text.
  while (!ps->seen_markup && p < end && in_class(white_space_class, *p)) p++;
  if (!ps->seen_markup && p < end) {
    ps->seen_markup = 1;
    if (*p != '<') {
      ps->form = form_not_xml;
      return stop_parse(ps, walk, end, result);
    }
  }
  ods_tag tag;
  const char *next;
  if (next_step(ps, walk, p, end, last, &tag, &next, result) != ods_found) return next;
  int empty;
  const char *after = close_of_tag(tag.after, end, &empty);
  if (after == nullptr) return cut_here(ps, walk, tag.lt, end, last, result);
  ods_prefixes prefixes = ps->prefixes;
  read_ods_namespaces(tag.after, after, &prefixes);
  text_span local;
  const char *name = tag.lt + 1;
  const int32_t ns = name_namespace(&prefixes, text_span{name, static_cast<int32_t>(tag.after - name)}, &local);
  if (tag.closing || empty || ns != ns_office || !(local_is(local, "document-content") || local_is(local, "document"))) {
    ps->form = form_not_xml;
    return stop_parse(ps, walk, end, result);
  }
  seek_with_prefixes(ps, &prefixes);
  if (ps->offset > walk->position + (after - walk->range)) {
    walk->skip_to = ps->offset;
    ps->target = 0;
    *result = scan_wait;
  }
  return after;
}

// Passing over what comes before the table asked for: the top-level
// tables before it, whose content only their end and sub-tables matter
// in, and everything around them.
const char *scan_seek(ods_sheet_parser *ps, ods_walk *walk, const char *p, const char *end, bool last, int *result) {
  if (ps->depth > 0) {
    p = next_table_mark(p, end, &ps->table_tags);
    if (p == nullptr) {
      *result = scan_wait;
      return last ? cut_here(ps, walk, end, end, true, result) : end;
    }
  }
  ods_tag tag;
  const char *next;
  if (next_step(ps, walk, p, end, last, &tag, &next, result) != ods_found) return next;
  if (tag.ns != ns_table || !local_is(tag.local, "table")) {
    // The document's end: the table is not there.
    if (tag.closing && ps->depth == 0 && tag.ns == ns_office &&
        (local_is(tag.local, "document-content") || local_is(tag.local, "document")))
      return stop_parse(ps, walk, end, result);
    return tag.after;
  }
  if (tag.closing) {
    if (ps->depth > 0) ps->depth--;
    return tag.after;
  }
  int empty;
  const char *after = close_of_tag(tag.after, end, &empty);
  if (after == nullptr) return cut_here(ps, walk, tag.lt, end, last, result);
  if (ps->depth > 0) {
    if (!empty) ps->depth++;
  } else if (ps->target > 0) {
    ps->target--;
    if (!empty) ps->depth = 1;
  } else if (ps->stop_at_table) {
    // The walk keeps the bytes from the table's start tag on for the parse
    // that goes on from there.
    walk->done = 1;
    *result = scan_wait;
    return tag.lt;
  } else {
    ps->phase = ods_in_table;
    ps->form = form_no_cells;
    if (empty) return stop_parse(ps, walk, end, result);
  }
  return after;
}

// A cell's start tag: its attributes, and where it ends (null where the
// range cuts it). No "<" is part of a tag, so its attributes are read up
// to the next one at most: an unbalanced quote does not carry them into
// the next tag, and a tag whose ">" is missing ends there (close_of_tag).
// Until that "<" is in view, or the document's end, the tag's bytes are
// not all there, whatever its attributes look like so far (a value cut
// short may end in "/>"). *next_lt is that "<" (null: none in the
// range), where the search for the cell's end starts.
const char *read_cell_tag(const ods_sheet_parser *ps, const ods_tag &tag, const char *end, bool last,
                          cell_attributes *a, int *empty, const char **next_lt) {
  const char *lt = static_cast<const char *>(std::memchr(tag.after, '<', static_cast<size_t>(end - tag.after)));
  *next_lt = lt;
  if (lt == nullptr && !last) return nullptr;
  const char *bound = lt != nullptr ? lt : end;
  const char *after = read_start_tag(read_cell_attributes(ps, tag.after, bound, a), bound, empty);
  if (after != nullptr || lt == nullptr) return after;
  *empty = 0;
  return lt;
}

// A cell element, whole: its start tag, and its content up to its end tag.
const char *scan_cell(ods_sheet_parser *ps, ods_walk *walk, const ods_tag &tag, const char *end, bool last,
                      bool covered, int *result) {
  cell_attributes a;
  int empty;
  const char *next_lt;
  const char *after = read_cell_tag(ps, tag, end, last, &a, &empty, &next_lt);
  if (after == nullptr) return cut_here(ps, walk, tag.lt, end, last, result);
  const char *content = nullptr;
  const char *content_end = nullptr;
  const char *next = after;
  if (!empty) {
    // A cell carried from the last range goes on from where its search stopped.
    const bool resumed = ps->cell_searched > after - tag.lt;
    const char *from = resumed ? tag.lt + ps->cell_searched : after;
    int64_t depth = resumed ? ps->cell_depth : 0;
    const char *resume;
    const char *close = find_cell_close(ps, from, resumed ? nullptr : next_lt, end, covered, &resume, &depth);
    const char *close_end = close != nullptr ? static_cast<const char *>(std::memchr(close, '>', static_cast<size_t>(end - close))) : nullptr;
    if (close_end == nullptr) {
      // An end tag whose ">" is not in view is looked at again.
      ps->cell_searched = (close != nullptr ? close : resume) - tag.lt;
      ps->cell_depth = depth;
      return cut_here(ps, walk, tag.lt, end, last, result);
    }
    content = after;
    content_end = close;
    next = close_end + 1;
  }
  ps->cell_searched = 0;
  ps->cell_depth = 0;
  if (!ps->in_row) start_row(ps, 1, false);
  read_cell(ps, a, content, content_end);
  if (ps->over_limit_row != 0) return stop_parse(ps, walk, end, result);
  poll_now_and_then(ps);
  return next;
}

// A start tag of the table's own that the parse reads whole (a row's, a
// column's); its end, or null where the range cuts it.
const char *whole_tag(const ods_tag &tag, const char *end, int *empty) { return close_of_tag(tag.after, end, empty); }

// An element whose content is not the table's cells (shapes, forms,
// names, a scenario's ranges, any other namespace's): passed over whole.
const char *skip_element(ods_sheet_parser *ps, ods_walk *walk, const ods_tag &tag, const char *end, bool last,
                         int *result) {
  int empty;
  const char *after = whole_tag(tag, end, &empty);
  if (after == nullptr) return cut_here(ps, walk, tag.lt, end, last, result);
  if (!empty) ps->skip_depth = 1;
  return after;
}

// Inside a skipped element: its descendants' tags, counted to its end.
const char *scan_skipped(ods_sheet_parser *ps, ods_walk *walk, const char *p, const char *end, bool last, int *result) {
  ods_tag tag;
  const char *next;
  if (next_step(ps, walk, p, end, last, &tag, &next, result) != ods_found) return next;
  if (tag.closing) {
    ps->skip_depth--;
    return tag.after;
  }
  int empty;
  const char *after = whole_tag(tag, end, &empty);
  if (after == nullptr) return cut_here(ps, walk, tag.lt, end, last, result);
  if (!empty) ps->skip_depth++;
  return after;
}

// An end tag inside the table: a row's ends it, the table's ends the parse.
const char *table_end_tag(ods_sheet_parser *ps, ods_walk *walk, const ods_tag &tag, const char *end, int *result) {
  if (tag.ns != ns_table) return tag.after;
  if (local_is(tag.local, "table-row")) {
    if (ps->in_row) finish_row(ps);
  } else if (local_is(tag.local, "table")) {
    if (ps->depth > 0) {
      ps->depth--;
    } else {
      if (ps->in_row) finish_row(ps);
      return stop_parse(ps, walk, end, result);
    }
  }
  return tag.after;
}

// Whether a table: element only groups rows or columns, whose content the
// parse reads as the table's own.
bool is_grouping(text_span local) {
  return local_is(local, "table-row-group") || local_is(local, "table-header-rows") || local_is(local, "table-rows") ||
         local_is(local, "table-column-group") || local_is(local, "table-header-columns") ||
         local_is(local, "table-columns");
}

// One tag inside the table asked for.
const char *scan_table(ods_sheet_parser *ps, ods_walk *walk, const char *p, const char *end, bool last, int *result) {
  ods_tag tag;
  // Nearly every tag here is a cell's start tag, which one compare tells
  // (its name resolved as next_ods_tag resolves it).
  const char *lt = p < end ? static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
  if (lt != nullptr && tag_at(lt, end, ps->cell_open)) {
    const int32_t n = ps->cell_open.len;
    tag = ods_tag{lt, lt + n, 0, ns_table, text_span{lt + n - 10, 10}};
    return scan_cell(ps, walk, tag, end, last, false, result);
  }
  const char *next;
  if (next_step(ps, walk, lt != nullptr ? lt : end, end, last, &tag, &next, result) != ods_found) return next;
  if (tag.closing) return table_end_tag(ps, walk, tag, end, result);
  if (tag.ns != ns_table) return skip_element(ps, walk, tag, end, last, result);
  const text_span local = tag.local;
  if (local_is(local, "table-cell")) return scan_cell(ps, walk, tag, end, last, false, result);
  if (local_is(local, "covered-table-cell")) return scan_cell(ps, walk, tag, end, last, true, result);
  if (is_grouping(local)) return tag.after;
  const bool row = local_is(local, "table-row");
  if (!row && !local_is(local, "table-column") && !local_is(local, "table"))
    return skip_element(ps, walk, tag, end, last, result);
  int empty;
  const char *after = whole_tag(tag, end, &empty);
  if (after == nullptr) return cut_here(ps, walk, tag.lt, end, last, result);
  if (row) {
    int64_t repeat;
    bool hidden;
    read_line_attributes(ps, tag.after, after, true, &repeat, &hidden);
    start_row(ps, repeat, hidden);
    if (empty) finish_row(ps);
  } else if (local_is(local, "table-column")) {
    read_column(ps, tag.after, after);
  } else if (!empty) {
    ps->depth++;  // a sub-table outside any cell: its rows are read as the table's
  }
  return after;
}

// The walk's scanner (ods_scanner) for a sheet: each phase's steps over
// the range, until one needs more bytes or the walk must act.
const char *scan_sheet_range(void *state, ods_walk *walk, const char *p, const char *end, bool last) {
  ods_sheet_parser *ps = static_cast<ods_sheet_parser *>(state);
  int result = scan_going;
  while (result == scan_going) {
    switch (ps->phase) {
      case ods_before_root: p = scan_root(ps, walk, p, end, last, &result); break;
      case ods_seeking: p = scan_seek(ps, walk, p, end, last, &result); break;
      case ods_in_table:
        p = ps->skip_depth > 0 ? scan_skipped(ps, walk, p, end, last, &result)
                               : scan_table(ps, walk, p, end, last, &result);
        break;
      default: return end;
    }
  }
  return p;
}

// What the parse leaves in the sheet: its form, the damage it saw, its
// counts and merged areas.
void finish_ods_parse(ods_sheet_parser *ps, const ods_walk *walk, column_list *list, uint8_t *used) {
  // Markup that never reached a root element is no document (an XML
  // declaration that runs to the end, a root cut off in its tag).
  list->form = ps->form == form_empty && ps->seen_markup ? form_not_xml : ps->form;
  if (ps->over_limit_row != 0) list->over_limit_row = ps->over_limit_row;
  if (walk->oversized) list->oversized_row = ps->in_row ? ps->row + 1 : ps->next_row + 1;
  if (ps->phase == ods_in_table && walk->ended && ps->truncated_row == 0)
    ps->truncated_row = static_cast<int32_t>(ps->in_row ? ps->row + 1 : ps->last_row_number > 0 ? ps->last_row_number : 1);
  list->truncated_row = ps->truncated_row;
  list->cells_past_last_column += ps->cells_past_last_column;
  merge_writer(list, &ps->writer, used, 0);
}

}  // namespace
