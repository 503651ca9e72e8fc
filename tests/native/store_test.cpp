// Column stores: the block geometry over every row position of a sheet,
// cells on both sides of every block boundary up to the last row, the
// memory a column's first cells take, parsers on several threads filling
// the same columns at once, and the texts of a character column's numbers
// made on a worker while the calling thread reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

// Rows of a block in order: 64, 64, 128, ..., 2,048, then 4,096 each.
int64_t nth_block_rows(int32_t k) {
  if (k == 0) return first_block_rows;
  return k < head_block_count ? int64_t{32} << k : row_block_rows;
}

TEST(BlockGeometry, BlocksTileEveryRowPositionAndGrowToFullSize) {
  int64_t start = 0;
  int32_t k = 0;
  while (start < row_position_limit) {
    const int64_t rows = nth_block_rows(k);
    ASSERT_EQ(start % rows, 0) << "block " << k;
    for (int64_t r = start; r < start + rows; r++) {
      ASSERT_EQ(block_start(r), start) << r;
      ASSERT_EQ(block_end(r), start + rows) << r;
      if (r < row_block_rows) {
        ASSERT_EQ(head_block_number(r), k) << r;
      } else {
        ASSERT_EQ((r >> row_block_shift) - 1, k - head_block_count) << r;
      }
    }
    start += rows;
    k++;
  }
  EXPECT_EQ(start, row_position_limit);
  EXPECT_EQ(k, head_block_count + tail_block_slots);
}

xlsx_package test_package() {
  // The model outlives every package made here; each call starts it afresh.
  static workbook_model model;
  std::memset(&model, 0, sizeof model);
  xlsx_package package;
  std::memset(&package, 0, sizeof package);
  package.model = &model;
  model.na.min_length = INT32_MAX;
  return package;
}

const sheet_window whole = {0, -1, 0, -1, 0, 0, -1, -1};

// A number in column A and a text in column B, both from the row number.
std::string cells_row(int64_t row) {
  const std::string n = std::to_string(row);
  return "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>t" +
         n + "</t></is></c></row>";
}

std::string sheet(const std::string &rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; }

// Every cell of the column must be where the rows say, and every other
// row position empty; blocks have the size their position gives.
void expect_cells_at(const column_store *a, const column_store *b, const std::vector<int64_t> &rows) {
  std::vector<uint8_t> wanted(row_position_limit, 0);
  for (int64_t row : rows) wanted[row - 1] = 1;
  for (int64_t r = 0; r < row_position_limit; r = block_end(r)) {
    const row_block *block = block_of(a, r);
    if (block == nullptr) {
      for (int64_t q = r; q < block_end(r); q++) ASSERT_FALSE(wanted[q]) << "no block for row position " << q;
      continue;
    }
    ASSERT_EQ(block->first_row, block_start(r));
    ASSERT_EQ(block->rows, block_end(r) - block_start(r));
    for (int64_t q = r; q < block_end(r); q++) {
      const uint8_t kind = block->kinds[q - block->first_row];
      if (!wanted[q]) {
        ASSERT_EQ(kind, kind_empty) << q;
        continue;
      }
      ASSERT_EQ(kind, kind_number) << q;
      ASSERT_EQ(block_values(block)[q - block->first_row], static_cast<double>(q + 1)) << q;
      ASSERT_EQ(kind_at(b, q), kind_text) << q;
      const text_span t = span_at(b, q);
      ASSERT_EQ(std::string(t.ptr, static_cast<size_t>(t.len)), "t" + std::to_string(q + 1)) << q;
    }
  }
}

// A whole sheet part parsed on this thread, its stores in the arena. Text
// cells may point into the part: the caller keeps `xml` while it reads them.
void parse_on_this_thread(const std::string &xml, column_list *list) {
  xlsx_package package = test_package();
  sheet_tags tags;
  make_sheet_tags(xml.data(), static_cast<int64_t>(xml.size()), &tags);
  reset_column_list(list, nullptr);
  parse_whole_part(part_buffer{const_cast<char *>(xml.data()), static_cast<int64_t>(xml.size())}, list, &whole,
                   &tags, &package, nullptr);
}

TEST(ColumnStore, CellsOnBothSidesOfEveryBlockBoundaryUpToTheLastRow) {
  std::vector<int64_t> rows;
  for (int64_t r = 0; r < row_position_limit; r = block_end(r)) {
    if (r > 0) rows.push_back(r);    // the last row of the block before
    rows.push_back(r + 1);
  }
  rows.push_back(row_position_limit);
  std::string body;
  for (int64_t row : rows) body += cells_row(row);
  column_list list;
  const std::string xml = sheet(body);
  parse_on_this_thread(xml, &list);
  ASSERT_EQ(list.count, 2);
  expect_cells_at(&list.stores[0], &list.stores[1], rows);
  EXPECT_EQ(list.stores[0].counts.numbers, static_cast<int64_t>(rows.size()));
  EXPECT_EQ(list.stores[1].counts.texts, static_cast<int64_t>(rows.size()));
}

// Parses a sheet whose row 1 holds a number in each of the first n
// columns, from an emptied arena; gives the arena bytes the parse took.
uint64_t parse_first_row(int32_t n, column_list *list) {
  std::string row = "<row r=\"1\">";
  for (int32_t c = 0; c < n; c++) row += "<c><v>" + std::to_string(c) + "</v></c>";
  const std::string xml = sheet(row + "</row>");
  xlsx_package package = test_package();
  sheet_tags tags;
  make_sheet_tags(xml.data(), static_cast<int64_t>(xml.size()), &tags);
  arena_trim();
  reset_column_list(list, nullptr);
  parse_whole_part(part_buffer{const_cast<char *>(xml.data()), static_cast<int64_t>(xml.size())}, list, &whole,
                   &tags, &package, nullptr);
  uint64_t used = 0;
  for (const arena_block *b = scratch_arena; b != nullptr; b = b->next) used += b->used;
  return used;
}

TEST(ColumnStore, ACellInRowOneTakesASmallBlockAndNoTable) {
  column_list list;
  const uint64_t one = parse_first_row(1, &list);
  const uint64_t many = parse_first_row(301, &list);
  ASSERT_EQ(list.count, 301);
  for (int32_t c = 0; c < list.count; c++) {
    const column_store &store = list.stores[c];
    ASSERT_NE(store.head[0], nullptr) << c;
    EXPECT_EQ(store.head[0]->rows, first_block_rows) << c;
    for (int32_t k = 1; k < head_block_count; k++) EXPECT_EQ(store.head[k], nullptr) << c;
    EXPECT_EQ(store.tail, nullptr) << c;
  }
  // A 64-row block (600 bytes) and the column's share of the list; a
  // 4,096-row block took 36 KB, a table of every block's slot 2 KB.
  EXPECT_LT((many - one) / 300, uint64_t{1024});
}

TEST(ColumnStore, ParsersOnSeveralThreadsFillTheSameBlocks) {
  // Each thread parses every eighth row of the same two columns, so the
  // threads race to make every block, the table of full blocks and every
  // block's spans. A block that moved or grew once made would lose the
  // cells other threads wrote into it.
  const int threads = 8;
  const int64_t last_row = 9000;
  std::vector<std::string> parts(threads);
  for (int64_t row = 1; row <= last_row; row++) parts[(row - 1) % threads] += cells_row(row);
  for (std::string &part : parts) part = sheet(part);
  std::vector<int64_t> rows;
  for (int64_t row = 1; row <= last_row; row++) rows.push_back(row);

  xlsx_package package = test_package();
  sheet_tags tags;
  make_sheet_tags(parts[0].data(), static_cast<int64_t>(parts[0].size()), &tags);
  for (int round = 0; round < 20; round++) {
    memory_pool pool;
    pool_init(&pool);
    column_list list;
    reset_column_list(&list, &pool);
    grow_column_list(&list, max_columns - 1);  // the list never grows while threads write
    std::vector<sheet_parser> parsers(threads);
    for (int t = 0; t < threads; t++) {
      init_parser(&parsers[t], parts[t].data(), parts[t].data() + parts[t].size(), &tags, &list, &whole, &package,
                  nullptr);
      parsers[t].writer.on_calling_thread = 0;
    }
    std::vector<std::thread> team;
    for (int t = 0; t < threads; t++) team.emplace_back(parse_sheet_range, &parsers[t]);
    for (std::thread &thread : team) thread.join();
    for (int t = 0; t < threads; t++) ASSERT_EQ(parsers[t].failed, 0);
    expect_cells_at(&list.stores[0], &list.stores[1], rows);
    pool_release(&pool);
    pthread_mutex_destroy(&pool.lock);
    if (HasFatalFailure()) return;
  }
}

// Column A a number in every row, column B mostly numbers (fractions that
// need 16 or 17 digits, whole numbers, negative ones) with a text in every
// 13th row and no cell in every 17th; the rows of one full block are all
// texts, a block without a number.
std::string number_text_rows(int64_t last_row) {
  std::string rows;
  char value[40];
  for (int64_t row = 1; row <= last_row; row++) {
    const std::string n = std::to_string(row);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
    const bool sparse = row > 4096 && row <= 8192;  // row positions 4,096 to 8,191
    if (row % 13 == 0 || sparse) {
      rows += "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t>t" + n + "</t></is></c>";
    } else if (row % 17 != 0) {
      std::snprintf(value, sizeof value, "%.17g", row % 3 == 0 ? -static_cast<double>(row) : row / 7.0);
      rows += "<c r=\"B" + n + "\"><v>" + value + "</v></c>";
    }
    rows += "</row>";
  }
  return sheet(rows);
}

TEST(NumberTexts, AWorkerMakesEveryNumbersTextBlockByBlock) {
  const int64_t last_row = 12000;
  column_list list;
  const std::string xml = number_text_rows(last_row);
  parse_on_this_thread(xml, &list);
  sheet_extent extent;
  compute_extent(&list, &whole, 1, &extent);  // a header row: the data start inside the first block
  const int32_t codes[2] = {code_guess, code_guess};
  memory_pool pool;
  pool_init(&pool);
  sheet_columns columns;
  type_columns(&list, &extent, codes, 0, &whole, "s", &pool, &columns);
  ASSERT_EQ(columns.job_count, 2);
  // Made first, though its column comes second.
  ASSERT_EQ(columns.jobs[0].kind, conv_number_texts);
  ASSERT_EQ(columns.jobs[0].column, 1);
  EXPECT_EQ(columns.jobs[1].kind, conv_number);
  EXPECT_EQ(columns.texts[0], nullptr);
  const number_texts *texts = columns.texts[1];
  ASSERT_NE(texts, nullptr);

  // The calling thread checks each block as soon as it is marked ready,
  // while the worker goes on with the next.
  const column_store *store = &list.stores[1];
  int64_t checked = extent.data_start;
  int64_t number_cells = 0;
  auto check_ready_blocks = [&](int64_t ready) {
    while (checked < ready) {
      const int64_t end = block_end(checked) < extent.row_end ? block_end(checked) : extent.row_end;
      const text_span *made = ready_number_texts(texts, checked, end);
      const row_block *block = block_of(store, checked);
      for (int64_t r = checked; r < end; r++) {
        const uint8_t kind = kind_at(store, r);
        if (kind != kind_number) continue;
        number_cells++;
        ASSERT_NE(made, nullptr) << r;
        char expected[number_text_room];
        const int32_t n = number_text(value_at(store, r), expected);
        ASSERT_EQ(std::string(made[r - block->first_row].ptr, made[r - block->first_row].len), std::string(expected, n))
            << r;
      }
      checked = end;
    }
  };
  std::thread worker(run_conversion_job, &columns.jobs[0]);
  while (checked < extent.row_end && !HasFatalFailure())
    check_ready_blocks(__atomic_load_n(&texts->ready_row, __ATOMIC_ACQUIRE));
  worker.join();
  EXPECT_EQ(texts->ready_row, extent.row_end);
  EXPECT_EQ(number_cells, list.stores[1].counts.numbers - 1);  // less the header's
  // The block without a number has no texts.
  EXPECT_EQ(ready_number_texts(texts, 6000, 6100), nullptr);
  // Not ready past the mark.
  number_texts unfinished = *texts;
  unfinished.ready_row = 4096;
  EXPECT_NE(ready_number_texts(&unfinished, 4000, 4096), nullptr);
  EXPECT_EQ(ready_number_texts(&unfinished, 8192, 12288), nullptr);
  pool_release(&pool);
  pthread_mutex_destroy(&pool.lock);
}

}  // namespace
