// The .xlsb worksheet part parsed in slices on several threads: large
// parts written here (every kind of cell, hidden rows and columns, merged
// areas, bytes inside records that read as row headers) and damaged ones
// read as the one-thread parse reads them, on several thread counts and
// chunk sizes; where a row may start in a chunk's bytes; and an interrupt
// during the parse joins every thread.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "xlsb_records.h"

namespace {

const char *const worksheet_path = "xl/worksheets/sheet1.bin";
const int32_t string_count = 40;

// Shared strings 5 and 17 are NA texts; styles 1 and 3 are dates.
workbook_model slices_model() {
  static uint8_t date_styles[4] = {0, 1, 0, 1};
  static uint8_t string_na[string_count];
  static text_span na_texts[] = {{"NA", 2}};
  static double na_numbers[] = {-99};
  string_na[5] = string_na[17] = 1;
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  model.date_styles = date_styles;
  model.date_style_count = 4;
  model.shared_string_na = string_na;
  model.shared_string_count = string_count;
  model.na = na_set{na_texts, na_numbers, 1, 1, 2, 2};
  return model;
}

// How a generated part is written.
struct part_options {
  int32_t rows;
  bool excel_rows;     // row headers of 25 bytes (one column span), as Excel writes them; else 17
  bool wide_headers;   // every header's type and size one byte wider than it needs
  bool fake_rows;      // a text in rows from 1,000 on whose bytes are a row header and cells
  bool look_alikes;    // numbers whose bytes begin "00 19" and texts of "00 19" units
};

// A record with its type in two bytes and its size one byte longer than
// it needs (a writer may spend more bytes; readers take them as well).
std::string wide_rec(uint32_t type, const std::string &data) {
  std::string out = u8((type & 0x7F) | 0x80) + u8(type >> 7);
  uint32_t size = static_cast<uint32_t>(data.size());
  for (;;) {
    out += u8((size & 0x7F) | 0x80);
    size >>= 7;
    if (size == 0) break;
  }
  return out + u8(0) + data;
}

// A wide string whose units are these bytes, two by two.
std::string units_of(std::string bytes) {
  if (bytes.size() % 2) bytes += '\0';
  return u32(static_cast<uint32_t>(bytes.size() / 2)) + bytes;
}

// The cells of sheet row `row`, of every kind the parser stores; some
// rows hidden, some cells past XFD, some texts cut short, some shared
// strings missing.
std::string row_records(const part_options &o, uint32_t row) {
  auto put = [&](uint32_t type, const std::string &data) { return o.wide_headers ? wide_rec(type, data) : rec(type, data); };
  const uint32_t i = row;
  std::string out = o.wide_headers ? wide_rec(brt_row_hdr, row_header(row, i % 7 == 3, o.excel_rows).substr(2))
                                   : row_header(row, i % 7 == 3, o.excel_rows);
  const uint32_t rk = o.look_alikes && i % 3 == 0 ? 0x1900u : ((i * 4) | 2);
  out += put(brt_cell_rk, cell(0) + u32(rk));
  out += put(brt_cell_real, cell(1, i % 5 == 0 ? 1 : 0) + f64(i * 0.5 + (i % 11 == 0 ? 0 : 0.25)));
  out += put(brt_cell_isst, cell(2) + u32(i % 97 == 0 ? string_count + 3 : i % string_count));
  std::string text = "row " + std::to_string(i);
  if (o.look_alikes) text += std::string("\x00\x19\x00\x00\x00\x00\x19\x00", 8);
  out += put(brt_cell_st, cell(3) + units_of(text));
  if (o.fake_rows && row >= 1000) {
    // The next row, which the sheet does not list, and enough cells to be
    // taken for a row; its bytes end with the text, where the part's own
    // records go on. Only where a slice's end is checked is a start here
    // found false: its rows rise from the slice before it.
    std::string fake = row_header(row + 1, false, true) + rec(brt_cell_error, cell(0) + u8(7));
    for (uint32_t c = 1; c < 48; c++) fake += rec(brt_cell_rk, cell(c) + u32(c * 4 + 2));
    out += put(brt_cell_st, cell(4) + units_of(fake));
  } else {
    out += put(brt_cell_bool, cell(4) + u8(i % 4 == 0 ? 2 : i % 2));
  }
  out += put(brt_cell_error, cell(5) + u8(7));
  out += put(brt_cell_blank, cell(6, 1));
  out += put(brt_fmla_num, cell(7) + f64(i % 13 == 0 ? -99 : i) + u16(0) + u32(0));
  out += put(brt_fmla_string, cell(8) + wide("f" + std::to_string(i % 9)) + u16(0) + u32(0));
  out += put(brt_cell_rstring, cell(9, 3) + u8(1) + wide("rich") + u32(1) + u32(0));
  if (i % 53 == 0) out += put(brt_cell_real, cell(16384) + f64(1));
  if (i % 61 == 0) out += put(brt_cell_st, cell(10) + u32(50) + u16('x'));
  if (i % 89 == 0) out += put(brt_fmla_bool, cell(11) + u8(1) + u16(0) + u32(0));
  return out;
}

// The records before the cells (hidden columns, unlisted rows hidden), and
// after them (merged areas).
const std::string records_before =
    rec(brt_begin_sheet) + rec(brt_ws_prop, std::string(23, '\0')) + rec(brt_ws_dim, u32(0) + u32(9) + u32(0) + u32(2)) +
    rec(brt_ws_fmt_info, u32(0xFFFFFFFFu) + u16(10) + u16(300) + u16(0x02) + u16(0)) + rec(390, u32(1)) +
    rec(brt_col_info, u32(5) + u32(6) + u32(0) + u32(0) + u16(1)) + rec(391) + rec(brt_begin_sheet_data);
const std::string records_after =
    rec(brt_begin_merge_cells, u32(3)) + rec(brt_merge_cell, u32(0) + u32(1) + u32(0) + u32(2)) +
    rec(brt_merge_cell, u32(40) + u32(900) + u32(3) + u32(3)) + rec(brt_merge_cell, u32(7) + u32(8) + u32(1) + u32(9)) +
    rec(brt_end_merge_cells);
const std::string cells_end = rec(brt_end_sheet_data) + records_after + rec(brt_end_sheet);

// Rows from `first`, every other sheet row from 1,000 on (rows the sheet
// does not list lie between them).
std::string rows_of(const part_options &o, uint32_t first, uint32_t count) {
  std::string out;
  for (uint32_t k = first; k < first + count; k++) out += row_records(o, k < 1000 ? k : 1000 + 2 * (k - 1000));
  return out;
}

std::string generated_part(const part_options &o) { return records_before + rows_of(o, 0, o.rows) + cells_end; }

// A package of one worksheet part, in a file of the test's own.
std::string write_package(const std::string &part, const char *name) {
  const std::string path = testing::TempDir() + name;
  int error = 0;
  zip_t *zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  zip_source_t *source = zip_source_buffer(zip, part.data(), part.size(), 0);
  const zip_int64_t index = zip_file_add(zip, worksheet_path, source, ZIP_FL_OVERWRITE);
  EXPECT_GE(index, 0);
  zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  EXPECT_EQ(zip_close(zip), 0);
  return path;
}

// What a parse left of the sheet, as text: the stores cell by cell, the
// sheet's counts and damage, the merged areas, the marks of hidden rows
// and columns and of the shared strings used.
struct sheet_reading {
  std::string text;
  int32_t parse_threads;
};

std::string stored_cell(const column_store *store, int64_t r) {
  const uint8_t kind = kind_at(store, r);
  if (kind == kind_text) return "t" + std::string(span_at(store, r).ptr, static_cast<size_t>(span_at(store, r).len));
  if (kind == kind_empty || kind == kind_na) return std::to_string(kind);
  return std::to_string(kind) + ":" + testing::PrintToString(value_at(store, r));
}

std::string describe(int32_t state, const column_list &list, const hidden_marks *marks, const std::vector<uint8_t> &used) {
  std::string out = "state " + std::to_string(state) + " form " + std::to_string(list.form) + " count " +
                    std::to_string(list.count) + " rows " + std::to_string(list.min_row) + ".." +
                    std::to_string(list.max_row) + " truncated " + std::to_string(list.truncated_row) + " cut " +
                    std::to_string(list.record_cut) + " over " + std::to_string(list.over_limit_row) + " oversized " +
                    std::to_string(list.oversized_row) + " missing " + std::to_string(list.missing_strings) +
                    " past " + std::to_string(list.cells_past_last_column) + " short " +
                    std::to_string(list.texts_cut_short) + "\n";
  for (int32_t c = 0; c < list.count; c++) {
    const cell_counts &n = list.stores[c].counts;
    out += "column " + std::to_string(c) + ": " + std::to_string(n.cells) + " " + std::to_string(n.numbers) + " " +
           std::to_string(n.dates) + " " + std::to_string(n.booleans) + " " + std::to_string(n.texts) + "\n";
    for (int64_t r = 0; r <= list.max_row; r++) out += stored_cell(&list.stores[c], r) + " ";
    out += "\n";
  }
  for (int32_t k = 0; k < list.merged_count; k++) {
    const merged_area &a = list.merged[k];
    out += "merged " + std::to_string(a.first_row) + " " + std::to_string(a.last_row) + " " +
           std::to_string(a.first_col) + " " + std::to_string(a.last_col) + "\n";
  }
  if (marks != nullptr) {
    out += "hidden " + std::to_string(marks->unlisted_hidden) + " ";
    for (int64_t r = 0; r < 50000; r++) out += static_cast<char>('0' + marks->rows[r]);
    for (int32_t c = 0; c < 64; c++) out += static_cast<char>('0' + marks->cols[c]);
    out += "\n";
  }
  for (uint8_t u : used) out += static_cast<char>('0' + u);
  return out;
}

// The window of every cell, with the hidden rows and columns marked and
// the merged areas kept; or a window of part of the sheet.
const sheet_window every_cell = {0, -1, 0, -1, 0, 0, -1, -1};
const sheet_window some_cells = {20, 3000, 2, 9, fixed_both, fixed_both, -1, -1};

// Reads the package's worksheet part as the read pipeline does, with
// `workers` threads (QUON_THREADS says so to the team too).
sheet_reading read_sheet(const std::string &path, int workers, const sheet_window &window, bool marked) {
  const std::string count = std::to_string(workers);
  set_environment("QUON_THREADS", count.c_str());
  static xlsx_package package;
  std::memset(&package, 0, sizeof package);
  workbook_model model = slices_model();
  package.model = &model;
  EXPECT_EQ(open_package(&package, path.c_str()), open_ok);
  sheet_window w = window;
  hidden_marks *marks = nullptr;
  if (marked) {
    marks = make_hidden_marks(true, true);
    w.hidden = marks;
    w.merged_areas = 1;
  }
  memory_pool pool;
  pool_init(&pool);
  column_list list;
  reset_column_list(&list, &pool);
  std::vector<uint8_t> used(string_count);
  part_stream stream;
  EXPECT_EQ(open_part_stream(&package, worksheet_path, &stream), 1);
  int32_t state;
  try {
    state = parse_xlsb_sheet(&package, worksheet_path, &stream, &list, &w, used.data(), &pool, workers);
  } catch (...) {
    // As the read's guard does where the parse unwinds.
    part_stream_cleanup(&stream, true);
    pool_release(&pool);
    close_package(&package);
    throw;
  }
  close_part_stream(&stream);
  const sheet_reading out = {describe(state, list, marks, used), list.parse_threads};
  pool_release(&pool);
  close_package(&package);
  set_environment("QUON_THREADS", nullptr);
  arena_trim();
  return out;
}

// Small chunks, so that a part of a few megabytes makes many slices (and
// is inflated on a worker thread however small).
struct chunk_setting {
  explicit chunk_setting(uint64_t bytes) { set_environment("QUON_CHUNK_BYTES", std::to_string(bytes).c_str()); }
  ~chunk_setting() { set_environment("QUON_CHUNK_BYTES", nullptr); }
};

// The fewest and the most threads the parses in slices of a part ended
// with (0: the part fell back to the one-thread parse).
struct thread_range {
  int32_t fewest;
  int32_t most;
};

// Reads the part on one thread and on several, in chunks of each size, and
// expects the same sheet every time.
thread_range expect_as_one_thread(const std::string &path, bool marked, const sheet_window &window = every_cell) {
  thread_range range = {max_threads, 0};
  for (uint64_t chunk : {4096, 65536}) {
    SCOPED_TRACE(chunk);
    chunk_setting setting(chunk);
    const sheet_reading one = read_sheet(path, 1, window, marked);
    EXPECT_EQ(one.parse_threads, 0);
    for (int workers : {2, 4, 8}) {
      SCOPED_TRACE(workers);
      const sheet_reading several = read_sheet(path, workers, window, marked);
      EXPECT_EQ(several.text, one.text);
      range.fewest = std::min(range.fewest, several.parse_threads);
      range.most = std::max(range.most, several.parse_threads);
    }
  }
  return range;
}

TEST(XlsbSlices, LargePartsReadAsOnOneThread) {
  struct part_case {
    const char *what;
    part_options options;
  };
  const part_case cases[] = {
      {"rows of 17 bytes", {12000, false, false, false, false}},
      {"rows as Excel writes them", {12000, true, false, false, false}},
      {"every header wide", {9000, true, true, false, false}},
      {"numbers and texts whose bytes look like row headers", {12000, true, false, false, true}},
  };
  for (const part_case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_package(generated_part(c.options), "xlsb-slices.xlsx");
    // The parse in slices reads these parts itself, on every thread count.
    EXPECT_GE(expect_as_one_thread(path, true).fewest, 2);
    EXPECT_GE(expect_as_one_thread(path, false, some_cells).fewest, 2);
  }
  // The team that grows a thread at a time, and ends one that did not pay.
  set_environment("QUON_PARSE_GROWTH", "always");
  const std::string path = write_package(generated_part({12000, true, false, false, false}), "xlsb-slices.xlsx");
  EXPECT_GE(expect_as_one_thread(path, true).fewest, 2);
  set_environment("QUON_PARSE_GROWTH", nullptr);
}

// A text whose bytes are whole row headers and cells reads, from inside
// it, as rows do: a slice cut there is a false start, found when the slice
// before it does not end at the cut, and the part is read on one thread.
TEST(XlsbSlices, AFalseStartFallsBackToOneThread) {
  const std::string path = write_package(generated_part({6000, true, false, true, false}), "xlsb-false-starts.xlsx");
  EXPECT_EQ(expect_as_one_thread(path, true).most, 0);
}

TEST(XlsbSlices, DamagedPartsReadAsOnOneThread) {
  const part_options o = {8000, true, false, false, false};
  const std::string rows = rows_of(o, 0, o.rows);
  const std::string first = records_before + rows_of(o, 0, 4000);
  const std::string second = rows_of(o, 4000, 4000);
  const std::string begin_cells = rec(brt_begin_sheet_data);
  struct damage_case {
    const char *what;
    std::string part;
    bool one_thread;  // only the one-thread parse reads it
  };
  const damage_case cases[] = {
      {"cut inside a record", (records_before + rows).substr(0, records_before.size() + rows.size() - 7), false},
      {"cells never closed", records_before + rows, false},
      {"a malformed header midway", first + std::string("\x81\x81\x00", 3) + second + cells_end, true},
      {"a malformed header at the end", records_before + rows + std::string("\x81\x81\x00", 3), false},
      {"a row past the limit midway", first + row_header(1048576) + rec(brt_cell_real, cell(0) + f64(4)) + second + cells_end,
       true},
      {"a row past the limit at the end", records_before + rows + row_header(1048576) + cells_end, true},
      {"rows going back midway", first + rows_of(o, 100, 4000) + cells_end, true},
      {"rows after the cells end", first + rec(brt_end_sheet_data) + second + cells_end, true},
      {"a record longer than a slice's carry room",
       first + rec(brt_cell_st, cell(3) + wide(std::string(600000, 'y'))) + second + cells_end, true},
      {"rows before the cells begin",
       records_before.substr(0, records_before.size() - begin_cells.size()) + rows_of(o, 0, 3000) + begin_cells + rows +
           cells_end,
       true},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.what);
    const thread_range threads = expect_as_one_thread(write_package(c.part, "xlsb-damaged.xlsx"), true);
    if (c.one_thread) EXPECT_EQ(threads.most, 0);
    else EXPECT_GE(threads.fewest, 2);
  }
}

// Where a chunk is cut: at the last row header after which rows and cells
// chain on far enough, never inside a record that merely holds such bytes.
TEST(XlsbSlices, RowsStartWhereRecordsChainOn) {
  const std::string row = rec(brt_cell_rk, cell(0) + u32(6)) + rec(brt_cell_real, cell(1) + f64(2));
  std::string rows;
  std::vector<size_t> starts;
  for (uint32_t r = 0; r < 6; r++) {
    starts.push_back(rows.size());
    rows += row_header(r, false, true) + row;
  }
  struct start_case {
    const char *what;
    std::string bytes;
    int64_t start;  // -1: none
  };
  const std::string lookalike = rec(brt_cell_st, cell(0) + units_of(row_header(9, false, true) + row));
  std::string wide_rows;
  for (uint32_t r = 0; r < 4; r++)
    wide_rows += wide_rec(brt_row_hdr, row_header(r).substr(2)) + wide_rec(brt_cell_rk, cell(0) + u32(6));
  const start_case cases[] = {
      {"two rows after it", rows, static_cast<int64_t>(starts[3])},
      {"one row in view", rows.substr(0, starts[2] + 3), -1},
      {"a cell that holds a row header's bytes", rows.substr(0, starts[1]) + lookalike + lookalike,
       -1},
      {"a header written wide", wide_rows, static_cast<int64_t>(wide_rec(brt_row_hdr, row_header(0).substr(2)).size() +
                                                                   wide_rec(brt_cell_rk, cell(0) + u32(6)).size())},
      {"rows going back", row_header(4) + row + row_header(2) + row + row_header(3) + row + row_header(1), -1},
      {"a cell past XFD", rows.substr(0, starts[3]) + row_header(3, false, true) + rec(brt_cell_real, cell(16384) + f64(1)) +
                              row_header(4, false, true) + row + row_header(5, false, true) + row,
       static_cast<int64_t>(starts[1])},
  };
  for (const start_case &c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(c.bytes.data());
    const uint8_t *found = last_row_start(p, p + c.bytes.size());
    EXPECT_EQ(found == nullptr ? -1 : found - p, c.start);
  }
}

// An interrupt while the slices are parsed unwinds the read through the
// cleanup that joins every thread; the next read is whole.
TEST(XlsbSlices, AnInterruptJoinsEveryThread) {
  const std::string path = write_package(generated_part({12000, true, false, false, false}), "xlsb-interrupt.xlsx");
  chunk_setting setting(4096);
  for (int64_t at : {1, 3, 10}) {
    SCOPED_TRACE(at);
    interrupt_polls = 0;
    interrupt_at_poll = at;
    EXPECT_THROW(read_sheet(path, 4, every_cell, true), std::runtime_error);
    interrupt_at_poll = 0;
    set_environment("QUON_THREADS", nullptr);
  }
  EXPECT_EQ(read_sheet(path, 4, every_cell, true).text, read_sheet(path, 1, every_cell, true).text);
}

}  // namespace
