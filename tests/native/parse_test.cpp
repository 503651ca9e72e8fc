// The parallel parse against the serial one, natively: which sheets take
// the parallel path, and that it gives the serial result when it does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "package/part_reader.cpp"
#include "sheet/parse_sheet.cpp"

namespace {

struct parsed_sheet {
  std::string xml;
  column_list list;
  uint8_t used[4];
};

xlsx_package test_package() {
  static const uint8_t date_styles[2] = {0, 1};
  static const uint8_t string_na[4] = {0, 0, 0, 0};
  xlsx_package package;
  std::memset(&package, 0, sizeof package);
  package.date_styles = const_cast<uint8_t *>(date_styles);
  package.date_style_count = 2;
  package.shared_string_na = const_cast<uint8_t *>(string_na);
  package.shared_string_count = 4;
  package.na.min_length = INT32_MAX;
  return package;
}

std::string sheet(const std::string &dimension, const std::string &rows) {
  return "<worksheet>" + (dimension.empty() ? "" : "<dimension ref=\"" + dimension + "\"/>") + "<sheetData>" +
         rows + "</sheetData></worksheet>";
}

std::string row(int r, int number = -1) {
  const std::string n = std::to_string(number < 0 ? r : number);
  return "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r) + "</v></c><c r=\"B" + n +
         "\" t=\"s\"><v>" + std::to_string(r % 4) + "</v></c><c r=\"C" + n + "\" t=\"inlineStr\"><is><t>x" +
         std::to_string(r) + "</t></is></c></row>";
}

std::string rows(int from, int to) {
  std::string out;
  for (int r = from; r <= to; r++) out += row(r);
  return out;
}

const sheet_window whole = {0, -1, 0, -1, 0, 0, -1};

// Returns whether the parallel attempt kept its result.
int parse_parallel(const std::string &xml, column_list *list, uint8_t *used, const sheet_window &window) {
  xlsx_package package = test_package();
  part_buffer part = {const_cast<char *>(xml.data()), static_cast<int64_t>(xml.size())};
  sheet_tags tags;
  make_sheet_tags(part.bytes, part.length, &tags);
  reset_column_list(list, &tags.prefix);
  std::memset(used, 0, 4);
  thread_list threads = {nullptr, 0, nullptr};
  return parse_in_parallel(part, list, &window, &tags, &package, used, 4, &threads);
}

void parse_serial(const std::string &xml, column_list *list, uint8_t *used, const sheet_window &window) {
  xlsx_package package = test_package();
  part_buffer part = {const_cast<char *>(xml.data()), static_cast<int64_t>(xml.size())};
  sheet_tags tags;
  make_sheet_tags(part.bytes, part.length, &tags);
  reset_column_list(list, &tags.prefix);
  std::memset(used, 0, 4);
  parse_serially(part, list, &window, &tags, &package, used);
}

void expect_same(const column_list &a, const column_list &b) {
  ASSERT_EQ(a.count, b.count);
  EXPECT_EQ(a.min_row, b.min_row);
  EXPECT_EQ(a.max_row, b.max_row);
  for (int32_t c = 0; c < a.count; c++) {
    const column_store &x = a.stores[c];
    const column_store &y = b.stores[c];
    EXPECT_EQ(std::memcmp(&x.counts, &y.counts, sizeof x.counts), 0) << c;
    for (int64_t r = 0; r <= a.max_row; r++) {
      const uint8_t k = r < x.capacity ? x.kinds[r] : 0;
      ASSERT_EQ(k, r < y.capacity ? y.kinds[r] : 0) << c << " " << r;
      if (k == kind_number || k == kind_shared) {
        EXPECT_EQ(x.values[r], y.values[r]);
      }
      if (k == kind_text) {
        EXPECT_EQ(x.spans[r].ptr, y.spans[r].ptr);
      }
    }
  }
}

TEST(ParallelParse, WellFormedSheetsTakeTheParallelPathAndMatch) {
  const sheet_window windows[] = {whole, {10, 150, 1, 3, 0, 0, -1}, {0, 40, 0, -1, 0, 0, -1}};
  const std::string xml = sheet("A1:C200", rows(1, 200));
  for (const sheet_window &window : windows) {
    column_list parallel, serial;
    uint8_t used_parallel[4], used_serial[4];
    ASSERT_EQ(parse_parallel(xml, &parallel, used_parallel, window), 1);
    parse_serial(xml, &serial, used_serial, window);
    expect_same(parallel, serial);
    EXPECT_EQ(std::memcmp(used_parallel, used_serial, 4), 0);
  }
}

TEST(ParallelParse, EveryTriggerFallsBackToTheSerialParse) {
  const std::string body = rows(1, 200);
  const std::pair<const char *, std::string> triggers[] = {
      {"no dimension", sheet("", body)},
      {"one-cell dimension", sheet("A1", body)},
      {"dimension without a row", sheet("A1:C", body)},
      {"more rows than declared", sheet("A1:C150", body)},
      {"cell beyond the last column", sheet("A1:B200", body)},
      {"rows out of order", sheet("A1:C200", rows(1, 100) + rows(151, 200) + rows(101, 150))},
      {"row without a number", sheet("A1:C200", rows(1, 120) + "<row><c><v>1</v></c></row>" + rows(121, 200))},
      {"row beyond the limit", sheet("A1:C200", rows(1, 180) + row(7, 1048577) + rows(181, 200))},
      {"grid larger than the part", sheet("A1:XFD1048576", body)},
  };
  for (const auto &t : triggers) {
    column_list list;
    uint8_t used[4];
    EXPECT_EQ(parse_parallel(t.second, &list, used, whole), 0) << t.first;
  }
  // Past the window's end a range reads on, so a row that comes back into
  // the window makes it fail rather than miss the row.
  column_list list;
  uint8_t used[4];
  const sheet_window first_rows = {0, 50, 0, -1, 0, 0, -1};
  EXPECT_EQ(parse_parallel(sheet("A1:C200", rows(1, 190) + row(5, 20) + rows(191, 200)), &list, used, first_rows), 0);
}

TEST(ParallelParse, MarkupOpenAcrossABoundaryFallsBackOrMatches) {
  // An unclosed value swallows the next row tag in one pass. Where that
  // tag starts a range, the range before it must fail; elsewhere both
  // parses see the same bytes and must agree.
  int fell_back = 0;
  for (int damaged = 2; damaged < 200; damaged++) {
    const std::string xml = sheet("A1:C200", rows(1, damaged - 1) + "<row r=\"" + std::to_string(damaged) +
                                                  "\"><c r=\"A1\"><v>1" + rows(damaged + 1, 200));
    column_list parallel, serial;
    uint8_t used_parallel[4], used_serial[4];
    parse_serial(xml, &serial, used_serial, whole);
    if (parse_parallel(xml, &parallel, used_parallel, whole)) {
      expect_same(parallel, serial);
    } else {
      fell_back++;
    }
  }
  EXPECT_GE(fell_back, 1);
}

}  // namespace
