// The globals and the sheets of a legacy workbook stream, over streams
// written here record by record: the sheet list with names in every string
// form, kinds and visibility, the date system, the shared strings and date
// styles, every kind of cell record, and the outcomes of streams quon
// cannot read. Real .xls files are read where the shared corpus is present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

std::string str(text_span s) { return std::string(s.ptr, static_cast<size_t>(s.len)); }

std::string u16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

std::string record(uint16_t type, const std::string &data) { return u16(type) + u16(static_cast<uint32_t>(data.size())) + data; }

std::string bof(uint16_t version, uint16_t kind = 0x0005) { return record(0x0809, u16(version) + u16(kind) + std::string(12, '\0')); }
const std::string eof = record(0x000A, "");

// A BIFF8 sheet record: compressed (one byte a character) or wide (UTF-16LE
// code units) name.
std::string sheet8(uint32_t offset, int state, int kind, const std::string &name, bool wide) {
  const size_t count = wide ? name.size() / 2 : name.size();
  return record(0x0085, u32(offset) + std::string{static_cast<char>(state), static_cast<char>(kind),
                                                  static_cast<char>(count), static_cast<char>(wide ? 1 : 0)} + name);
}

std::string sheet5(uint32_t offset, const std::string &bytes) {
  return record(0x0085, u32(offset) + std::string{0, 0, static_cast<char>(bytes.size())} + bytes);
}

int read_globals(const std::string &stream, workbook_model *model, xls_globals *globals) {
  std::memset(model, 0, sizeof *model);
  part_buffer buffer = {const_cast<char *>(stream.data()), static_cast<int64_t>(stream.size())};
  return read_xls_globals(buffer, model, globals);
}

TEST(XlsGlobals, ReadsTheSheetListAndDateSystem) {
  // "Ünï" wide, then U+1F600 as a surrogate pair, then an unpaired low
  // surrogate.
  const std::string wide = u16(0xDC) + u16(0x6E) + u16(0xEF) + u16(0xD83D) + u16(0xDE00) + u16(0xDC00);
  const std::string stream = bof(0x0600) + record(0x0042, u16(1200)) + record(0x0022, u16(1)) +
                             sheet8(0x1234, 0, 0, "Data \xE9", false) + sheet8(0x2000, 0, 0, wide, true) +
                             sheet8(0x3000, 1, 2, "Chart1", false) + sheet8(0x4000, 2, 1, "Macro", false) +
                             sheet8(0x5000, 0, 6, "Module1", false) + eof + bof(0x0600, 0x0010) + eof;
  workbook_model model;
  xls_globals globals;
  ASSERT_EQ(read_globals(stream, &model, &globals), xls_done);
  EXPECT_EQ(globals.version, biff8);
  EXPECT_EQ(globals.codepage, 1200);
  EXPECT_EQ(model.date1904, 1);
  struct expected_sheet {
    const char *name;
    int32_t kind;
    int32_t visibility;
    int64_t offset;
  } expected[] = {
      {"Data \xC3\xA9", sheet_worksheet, sheet_visible, 0x1234},  // compressed strings are Latin-1
      {"\xC3\x9C" "n\xC3\xAF\xF0\x9F\x98\x80\xEF\xBF\xBD", sheet_worksheet, sheet_visible, 0x2000},
      {"Chart1", sheet_chartsheet, sheet_hidden, 0x3000},
      {"Macro", sheet_macrosheet, sheet_very_hidden, 0x4000},
      {"Module1", sheet_unknown, sheet_visible, 0x5000},
  };
  ASSERT_EQ(model.sheet_count, 5);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(str(model.sheets[i].name), expected[i].name);
    EXPECT_EQ(model.sheets[i].kind, expected[i].kind);
    EXPECT_EQ(model.sheets[i].visibility, expected[i].visibility);
    EXPECT_EQ(model.sheets[i].offset, expected[i].offset);
  }
}

TEST(XlsGlobals, ReadsBiff5NamesAsWindows1252) {
  const std::string stream = bof(0x0500) + sheet5(100, "Umsatz \x80 \xE9t\xE9 \x81") + eof;
  workbook_model model;
  xls_globals globals;
  ASSERT_EQ(read_globals(stream, &model, &globals), xls_done);
  EXPECT_EQ(globals.version, biff5);
  EXPECT_EQ(globals.codepage, 1252);
  EXPECT_EQ(model.date1904, 0);
  ASSERT_EQ(model.sheet_count, 1);
  EXPECT_EQ(str(model.sheets[0].name), "Umsatz \xE2\x82\xAC \xC3\xA9t\xC3\xA9 \xC2\x81");
}

TEST(XlsGlobals, NamesWhatItCannotRead) {
  const std::string sheet = sheet8(100, 0, 0, "S", false);
  const struct {
    const char *what;
    std::string stream;
    int outcome;
  } cases[] = {
      {"empty", "", xls_not_biff},
      {"no BOF first", record(0x0085, "") + eof, xls_not_biff},
      {"BIFF2", record(0x0009, u16(2) + u16(0x10)) + eof, xls_old_biff},
      {"BIFF3", record(0x0209, u16(0) + u16(0x10)) + eof, xls_old_biff},
      {"BIFF4", record(0x0409, u16(0) + u16(0x10)) + eof, xls_old_biff},
      {"encrypted", bof(0x0600) + record(0x002F, u16(1) + std::string(52, '\0')) + sheet + eof, xls_encrypted},
      {"header cut", bof(0x0600) + sheet + "\x85", xls_damaged},
      {"record past the end", bof(0x0600) + u16(0x0085) + u16(40) + "abc", xls_damaged},
      {"short BOF", record(0x0809, u16(0x0600)) + eof, xls_damaged},
      {"short sheet record", bof(0x0600) + record(0x0085, u32(1) + "\0\0") + eof, xls_damaged},
      {"name past its record", bof(0x0600) + record(0x0085, u32(1) + std::string{0, 0, 9, 1} + "ab") + eof,
       xls_damaged},
      {"BIFF5 name past its record", bof(0x0500) + record(0x0085, u32(1) + std::string{0, 0, 9} + "ab") + eof,
       xls_damaged},
      {"no EOF", bof(0x0600) + sheet, xls_damaged},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    workbook_model model;
    xls_globals globals;
    EXPECT_EQ(read_globals(c.stream, &model, &globals), c.outcome);
    if (c.outcome == xls_old_biff) {
      EXPECT_GE(globals.old_biff, 2);
    }
  }
}

// One string of an SST: its header (count, flags, run and phonetic counts)
// and its characters; runs and phonetic data follow as the caller adds them.
std::string sst_string(const std::string &chars, size_t count, bool wide, int runs = -1, int phonetic = -1) {
  std::string out = u16(static_cast<uint32_t>(count));
  out += static_cast<char>((wide ? 1 : 0) | (runs >= 0 ? 8 : 0) | (phonetic >= 0 ? 4 : 0));
  if (runs >= 0) out += u16(static_cast<uint32_t>(runs));
  if (phonetic >= 0) out += u32(static_cast<uint32_t>(phonetic));
  return out + chars;
}

std::string sst_head(uint32_t total, uint32_t unique) { return u32(total) + u32(unique); }

std::vector<std::string> strings_of(const workbook_model &model) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < model.shared_string_count; i++) out.push_back(str(model.shared_strings[i]));
  return out;
}

TEST(XlsGlobals, ReadsSharedStringsAcrossContinueRecords) {
  const std::string wide = u16(0xDC) + u16(0x6E) + u16(0xEF);  // "Ünï"
  // One record: compressed, wide, rich (two runs) with phonetic data, an
  // empty string, and one that is an NA text once trimmed.
  const std::string one = record(0x00FC, sst_head(6, 5) + sst_string("abc", 3, false) + sst_string(wide, 3, true) +
                                             sst_string("bold", 4, false, 2, 6) + std::string(8, 'r') +
                                             std::string(6, 'p') + sst_string("", 0, false) +
                                             sst_string(" NA ", 4, false));
  // Split: the characters of the first string go on in a CONTINUE record
  // whose flag byte makes them wide; the second's header ends a record and
  // its characters start the next after their flag byte; the third's runs
  // are split without one.
  const std::string split = record(0x00FC, sst_head(3, 3) + sst_string("ab", 5, false)) +
                            record(0x003C, std::string("\x01") + u16(0x3B4) + u16(0x3B5) + u16(0x3B6) +
                                               sst_string("", 2, false)) +
                            record(0x003C, std::string(1, '\0') + "xy" + sst_string("r", 1, false, 1) + "RR") +
                            record(0x003C, "RR");
  const char na_text[] = "NA";
  text_span na_texts[1] = {{na_text, 2}};
  const struct {
    const char *what;
    std::string stream;
    std::vector<std::string> strings;
    std::vector<int> na;
  } cases[] = {
      {"one record", bof(0x0600) + one + eof, {"abc", "\xC3\x9C" "n\xC3\xAF", "bold", "", " NA "}, {0, 0, 0, 1, 1}},
      {"continued", bof(0x0600) + split + eof, {"ab\xCE\xB4\xCE\xB5\xCE\xB6", "xy", "r"}, {0, 0, 0}},
      {"fewer than claimed", bof(0x0600) + record(0x00FC, sst_head(9, 9) + sst_string("a", 1, false)) + eof, {"a"}, {0}},
      // Some writers count too few: every string the records hold is read,
      // across CONTINUE records too.
      {"more than claimed",
       bof(0x0600) + record(0x00FC, sst_head(1, 1) + sst_string("a", 1, false) + sst_string("NA", 2, false)) +
           record(0x003C, sst_string("b", 1, false)) + eof,
       {"a", "NA", "b"}, {0, 1, 0}},
      {"none claimed", bof(0x0600) + record(0x00FC, sst_head(0, 0) + sst_string("a", 1, false)) + eof, {"a"}, {0}},
      // Past the count, bytes that are no whole string end the table.
      {"bytes past the count", bof(0x0600) + record(0x00FC, sst_head(1, 1) + sst_string("a", 1, false) + sst_string("b", 9, false)) + eof,
       {"a"}, {0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    workbook_model model;
    xls_globals globals;
    std::memset(&model, 0, sizeof model);
    model.na = na_set{na_texts, nullptr, 1, 0, 2, 2};
    part_buffer buffer = {const_cast<char *>(c.stream.data()), static_cast<int64_t>(c.stream.size())};
    ASSERT_EQ(read_xls_globals(buffer, &model, &globals), xls_done);
    EXPECT_EQ(strings_of(model), c.strings);
    ASSERT_EQ(static_cast<size_t>(model.shared_string_count), c.na.size());
    for (size_t i = 0; i < c.na.size(); i++) EXPECT_EQ(model.shared_string_na[i], c.na[i]) << i;
  }
}

TEST(XlsGlobals, SharedStringsCutShortAreDamage) {
  const std::string cases[] = {
      record(0x00FC, "\x01\x00"),                                           // no counts
      record(0x00FC, sst_head(1, 1) + sst_string("ab", 5, false)),         // characters run out
      record(0x00FC, sst_head(1, 1) + sst_string("ab", 2, false, 3)),      // runs run out
      record(0x00FC, sst_head(1, 1) + sst_string("ab", 2, false, -1, 9)),  // phonetic data runs out
      record(0x00FC, sst_head(1, 1) + sst_string("\x41", 1, true)),          // half a code unit
  };
  for (const std::string &sst : cases) {
    workbook_model model;
    xls_globals globals;
    EXPECT_EQ(read_globals(bof(0x0600) + sst + eof, &model, &globals), xls_damaged);
  }
}

// Every real workbook stream of the corpus, where it is present: the
// globals of those the compound-file reader opens read to their EOF, with
// at least one sheet (the corpus's fuzzer-made files only need an outcome
// in range).
TEST(XlsGlobals, ReadsRealWorkbooks) {
  const std::string folder = corpus_xls_folder;
  const std::vector<std::string> names = corpus_xls_files();
  if (names.empty()) GTEST_SKIP() << folder << " is absent";
  int read = 0, encrypted = 0, other = 0, with_strings = 0;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    arena_trim();
    const std::string image = slurp(folder + "/" + name);
    compound_file file;
    if (cfb_open(&file, image.data(), static_cast<int64_t>(image.size())) != cfb_done) continue;
    part_buffer stream;
    int found = cfb_read_named_stream(&file, "Workbook", &stream);
    if (found == cfb_absent) found = cfb_read_named_stream(&file, "Book", &stream);
    if (found != cfb_done) continue;
    workbook_model model;
    std::memset(&model, 0, sizeof model);
    xls_globals globals;
    const int outcome = read_xls_globals(stream, &model, &globals);
    EXPECT_TRUE(outcome >= xls_damaged && outcome <= xls_done);
    if (outcome == xls_encrypted) encrypted++;
    if (outcome != xls_done) {
      other += outcome != xls_encrypted;
      continue;
    }
    read++;
    if (name.compare(0, 11, "clusterfuzz") != 0) {
      EXPECT_GE(model.sheet_count, 1);
      // Every string the table claims is read: a misreading of the
      // CONTINUE layout would lose the thread long before the end.
      if (globals.claimed_strings >= 0) {
        EXPECT_EQ(model.shared_string_count, globals.claimed_strings);
        with_strings++;
      }
    }
  }
  std::printf("workbook streams: %d read (%d with shared strings), %d encrypted, %d other\n", read, with_strings,
              encrypted, other);
  EXPECT_GT(read, 150);
}

// --- A sheet's cells ---------------------------------------------------------

std::string cell(uint16_t row, uint16_t column, uint16_t style) { return u16(row) + u16(column) + u16(style); }
std::string le_double(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return u32(static_cast<uint32_t>(bits)) + u32(static_cast<uint32_t>(bits >> 32));
}
// A FORMULA record: its cached result (8 bytes), flags, and a formula that
// is never looked at.
std::string formula(uint16_t row, uint16_t column, uint16_t style, const std::string &result) {
  return record(0x0006, cell(row, column, style) + result + u16(0) + u32(0) + u16(3) + "\x1e\x01\x00");
}
std::string special(int type, int value) {
  return std::string{static_cast<char>(type), 0, static_cast<char>(value), 0, 0, 0, '\xff', '\xff'};
}
// An XF record whose number format is `format` (the rest is never read).
std::string xf(uint16_t format) { return record(0x00E0, u16(0) + u16(format) + std::string(16, '\0')); }

// A workbook whose globals are `globals` and whose one sheet holds `cells`:
// the sheet's offset is where its BOF lands.
std::string workbook(uint16_t version, const std::string &globals, const std::string &cells) {
  const std::string name = version == 0x0600 ? std::string{1, 0, 'S'} : std::string{1, 'S'};
  const size_t sheet_size = 4 + 4 + 2 + name.size();
  const size_t offset = bof(version).size() + globals.size() + sheet_size + eof.size();
  const std::string sheet = record(0x0085, u32(static_cast<uint32_t>(offset)) + std::string{0, 0} + name);
  return bof(version) + globals + sheet + eof + bof(version, 0x0010) + cells;
}

struct read_sheet {
  workbook_model model;
  xls_globals globals;
  column_list list;
  std::vector<uint8_t> used;
  int outcome;
};

void read_first_sheet(const std::string &stream, read_sheet *out, sheet_window window = {0, -1, 0, -1, 0, 0, -1, -1},
                      na_set na = {nullptr, nullptr, 0, 0, INT32_MAX, 0}) {
  std::memset(&out->model, 0, sizeof out->model);
  out->model.na = na;
  part_buffer buffer = {const_cast<char *>(stream.data()), static_cast<int64_t>(stream.size())};
  ASSERT_EQ(read_xls_globals(buffer, &out->model, &out->globals), xls_done);
  ASSERT_GE(out->model.sheet_count, 1);
  out->used.assign(static_cast<size_t>(out->model.shared_string_count) + 1, 0);
  reset_column_list(&out->list, nullptr);
  out->outcome = read_xls_sheet(buffer, &out->globals, &out->model, &out->model.sheets[0], &out->list, &window,
                                out->used.data());
}

// A cell as a test reads it: its kind, and its value or text.
std::string shown(const column_list &list, int32_t c, int64_t r) {
  if (c >= list.count) return "-";
  const column_store *store = &list.stores[c];
  char number[64];
  switch (kind_at(store, r)) {
    case kind_empty: return "-";
    case kind_na: return "NA";
    case kind_text: return "t:" + str(span_at(store, r));
    case kind_boolean: return value_at(store, r) != 0 ? "TRUE" : "FALSE";
    case kind_shared: std::snprintf(number, sizeof number, "s%g", value_at(store, r)); return number;
    case kind_date: std::snprintf(number, sizeof number, "d%.17g", value_at(store, r)); return number;
    default: std::snprintf(number, sizeof number, "%.17g", value_at(store, r)); return number;
  }
}

TEST(XlsSheet, ReadsEveryKindOfCell) {
  // Styles: 0 general, 1 a built-in date format, 2 a custom one, 3 a
  // custom format that is no date.
  const std::string globals = record(0x041E, u16(164) + u16(10) + std::string(1, '\0') + "yyyy-mm-dd") +
                              record(0x041E, u16(165) + u16(6) + std::string(1, '\0') + "0.00%;") + xf(0) + xf(14) + xf(164) +
                              xf(165) + record(0x00FC, sst_head(2, 2) + sst_string("shared", 6, false) +
                                                          sst_string("n/a", 3, false));
  const std::string wide = u16(0x3B1) + u16(0x3B2);  // "αβ"
  const std::string cells =
      record(0x0203, cell(0, 0, 0) + le_double(1.5)) +              // A1 NUMBER
      record(0x027E, cell(0, 1, 0) + u32((123u << 2) | 2)) +         // B1 RK integer
      record(0x027E, cell(0, 2, 0) + u32((12345u << 2) | 3)) +       // C1 RK integer / 100
      record(0x027E, cell(0, 3, 1) + u32(0x40E00000)) +              // D1 RK double (32768), date style
      record(0x027E, cell(0, 4, 0) + u32(static_cast<uint32_t>(-5 * 4) | 2)) +  // E1 RK negative
      record(0x00BD, u16(1) + u16(1) + u16(0) + u32((7u << 2) | 2) + u16(3) + u32((8u << 2) | 2) + u16(2)) +  // B2:C2
      record(0x00FD, cell(2, 0, 0) + u32(0)) +                       // A3 shared string
      record(0x00FD, cell(2, 1, 0) + u32(1)) +                       // B3 shared NA text
      record(0x00FD, cell(2, 2, 0) + u32(9)) +                       // C3 index past the table
      record(0x0204, cell(3, 0, 0) + u16(3) + std::string(1, '\0') + "\xE9t\xE9") +  // A4 LABEL compressed
      record(0x0204, cell(3, 1, 0) + u16(2) + std::string(1, '\1') + wide) +        // B4 LABEL wide
      record(0x00D6, cell(3, 2, 0) + u16(4) + std::string(1, '\0') + "rich" + u16(1) + u32(0)) +  // C4 RSTRING
      record(0x0205, cell(4, 0, 0) + std::string{1, 0}) +            // A5 TRUE
      record(0x0205, cell(4, 1, 0) + std::string{0, 0}) +            // B5 FALSE
      record(0x0205, cell(4, 2, 0) + std::string{7, 1}) +            // C5 #DIV/0!
      formula(5, 0, 2, le_double(45000)) +                           // A6 number, custom date style
      formula(5, 1, 0, special(1, 1)) +                              // B6 boolean
      formula(5, 2, 0, special(2, 42)) +                             // C6 error
      formula(5, 3, 0, special(3, 0)) +                              // D6 empty text
      formula(5, 4, 3, le_double(0.25)) +                            // E6 percent: no date
      // F6: a text result, in a STRING record after a shared formula's
      // record, that goes on in a CONTINUE record with two-byte characters.
      formula(5, 5, 0, special(0, 0)) + record(0x04BC, std::string(10, '\0')) +
      record(0x0207, u16(4) + std::string(1, '\0') + "ab") + record(0x003C, std::string(1, '\1') + wide) +
      // G6: a text result whose STRING record never comes.
      formula(5, 6, 0, special(0, 0)) +
      record(0x0201, cell(6, 0, 0)) +                                // A7 BLANK: no value
      record(0x00BE, u16(6) + u16(1) + u16(0) + u16(0) + u16(2)) +   // B7:C7 MULBLANK
      // A chart embedded in the sheet: its series values are not cells.
      bof(0x0600, 0x0020) + record(0x0203, cell(0, 0, 0) + le_double(99)) + record(0x0203, cell(9, 9, 0) + le_double(99)) + eof +
      record(0x0203, cell(7, 0, 0) + le_double(-0.0)) + eof;
  const char na_text[] = "n/a";
  text_span na_texts[1] = {{na_text, 3}};
  read_sheet sheet;
  read_first_sheet(workbook(0x0600, globals, cells), &sheet, {0, -1, 0, -1, 0, 0, -1, -1},
                   na_set{na_texts, nullptr, 1, 0, 3, 3});
  ASSERT_EQ(sheet.outcome, xls_done);
  const column_list &list = sheet.list;
  const std::vector<std::vector<std::string>> expected = {
      {"1.5", "123", "123.45", "d32768", "-5", "-", "-"},
      {"-", "7", "8", "-", "-", "-", "-"},
      {"s0", "NA", "NA", "-", "-", "-", "-"},
      {"t:\xC3\xA9t\xC3\xA9", "t:\xCE\xB1\xCE\xB2", "t:rich", "-", "-", "-", "-"},
      {"TRUE", "FALSE", "NA", "-", "-", "-", "-"},
      {"d45000", "TRUE", "NA", "NA", "0.25", "t:ab\xCE\xB1\xCE\xB2", "NA"},
      {"-", "-", "-", "-", "-", "-", "-"},
      {"-0", "-", "-", "-", "-", "-", "-"},
  };
  for (size_t r = 0; r < expected.size(); r++) {
    for (size_t c = 0; c < expected[r].size(); c++) {
      EXPECT_EQ(shown(list, static_cast<int32_t>(c), static_cast<int64_t>(r)), expected[r][c]) << "row " << r + 1 << " column " << c + 1;
    }
  }
  EXPECT_EQ(list.min_row, 0);
  EXPECT_EQ(list.max_row, 7);
  EXPECT_EQ(list.missing_strings, 1);
  EXPECT_EQ(list.truncated_row, 0);
  EXPECT_EQ(sheet.used[0], 1);
  EXPECT_EQ(sheet.used[1], 0);
}

TEST(XlsSheet, ReadsOnlyTheWindow) {
  std::string cells;
  for (uint16_t r = 0; r < 6; r++) {
    for (uint16_t c = 0; c < 6; c++) cells += record(0x027E, cell(r, c, 0) + u32(((r * 10u + c) << 2) | 2));
  }
  // MULRK cells across the window's edge.
  cells += record(0x00BD, u16(2) + u16(0) + u16(0) + u32((100u << 2) | 2) + u16(0) + u32((101u << 2) | 2) +
                              u16(0) + u32((102u << 2) | 2) + u16(2));
  read_sheet sheet;
  read_first_sheet(workbook(0x0600, "", cells + eof), &sheet, {1, 4, 2, 4, 0, 0, -1, -1});
  ASSERT_EQ(sheet.outcome, xls_done);
  EXPECT_EQ(sheet.list.count, 2);
  EXPECT_EQ(shown(sheet.list, 0, 0), "12");
  EXPECT_EQ(shown(sheet.list, 1, 2), "33");
  EXPECT_EQ(shown(sheet.list, 0, 1), "102");  // C3 from the MULRK, later in the stream
  EXPECT_EQ(sheet.list.min_row, 0);
  EXPECT_EQ(sheet.list.max_row, 2);
  EXPECT_EQ(sheet.list.cells_past_last_column, 0);
  // A cell past column IV, the last a .xls sheet has, is left out and
  // counted, and does not widen or lengthen the sheet, even where the
  // window has no end.
  read_sheet damaged;
  read_first_sheet(workbook(0x0600, "", record(0x0203, cell(0, 0, 0) + le_double(1)) +
                                            record(0x0203, cell(50000, 12000, 0) + le_double(2)) +
                                            record(0x00BD, u16(1) + u16(255) + u16(0) + u32(6) + u16(0) + u32(10) + u16(256)) + eof),
                   &damaged);
  EXPECT_EQ(damaged.list.count, 256);
  EXPECT_EQ(damaged.list.max_row, 1);
  EXPECT_EQ(damaged.list.cells_past_last_column, 2);
}

TEST(XlsSheet, ReadsBiff5Texts) {
  const std::string cells = record(0x0204, cell(0, 0, 0) + u16(5) + "\x80 \xE9t\xE9") +
                            formula(1, 0, 0, special(0, 0)) + record(0x0207, u16(2) + "ok") + eof;
  read_sheet sheet;
  read_first_sheet(workbook(0x0500, "", cells), &sheet);
  ASSERT_EQ(sheet.outcome, xls_done);
  EXPECT_EQ(shown(sheet.list, 0, 0), "t:\xE2\x82\xAC \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(shown(sheet.list, 0, 1), "t:ok");
}

TEST(XlsSheet, ReadsBiff5TextsInTheirCodePage) {
  // A code page the system cannot convert is read as Windows-1252 and
  // said to be missing; bytes a code page does not define become U+FFFD.
  const struct {
    int code_page;
    std::string bytes;
    const char *text;
    int missing;
  } cases[] = {
      {1251, "\xcf\xf0\xe8\xe2\xe5\xf2", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 0},  // "Привет"
      {932, "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac", 0},                                    // "日本", two bytes each
      {932, "a\x81", "a\xef\xbf\xbd", 0},                                                          // a lead byte cut off
      {10000, "\x8a", "\xc3\xa4", 0},                                                              // Mac Roman "ä"
      // Converters that hold a character back for a combining mark that
      // may follow give it at the text's end, and before a replacement.
      {1258, "Data", "Data", 0},
      {1255, "\xe0", "\xd7\x90", 0},                                                             // "א"
      {1255, "\xe0\xff\xe1", "\xd7\x90\xef\xbf\xbd\xd7\x91", 0},                                    // "א", undefined, "ב"
      {1252, "\x80", "\xe2\x82\xac", 0},
      {4242, "\x80", "\xe2\x82\xac", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code_page);
    const std::string globals = record(0x0042, u16(static_cast<uint32_t>(c.code_page)));
    const std::string cells = record(0x0204, cell(0, 0, 0) + u16(static_cast<uint32_t>(c.bytes.size())) + c.bytes) + eof;
    std::string stream = workbook(0x0500, globals, cells);
    read_sheet sheet;
    read_first_sheet(stream, &sheet);
    EXPECT_EQ(sheet.outcome, xls_done);
    EXPECT_EQ(shown(sheet.list, 0, 0), std::string("t:") + c.text);
    EXPECT_EQ(sheet.globals.converter.missing, c.missing);
    close_xls_globals(&sheet.globals);
  }
  // BIFF8 strings say their own width: its code page (1200) opens nothing.
  read_sheet wide;
  read_first_sheet(workbook(0x0600, record(0x0042, u16(1251)), eof), &wide);
  EXPECT_EQ(wide.globals.converter.handle, nullptr);
}

TEST(XlsSheet, SaysWhatItCannotRead) {
  // A sheet cut off before its EOF keeps its cells and says where it ends;
  // so does one whose last record runs past the stream's end. Records too
  // short for their kind, and strings longer than their record, are read
  // as far as they go and never past it.
  const std::string three = record(0x027E, cell(2, 0, 0) + u32((3u << 2) | 2));
  const struct {
    const char *what;
    std::string cells;
    int32_t truncated_row;
    std::string a3;
    std::string c3;       // a text whose count runs past its record keeps what it holds
    int64_t cut_short;    // texts counted so
  } cases[] = {
      {"no EOF", three, 3, "3", "-", 0},
      {"a record past the end", three + u16(0x0203) + u16(14) + "abc", 3, "3", "-", 0},
      {"short records", three + record(0x0203, cell(2, 1, 0)) + record(0x027E, "\x01") + record(0x00BD, cell(0, 0, 0)) +
                            record(0x0204, cell(2, 2, 0) + u16(60) + std::string(1, '\0') + "ab") +
                            record(0x0204, cell(2, 3, 0) + u16(4)) + record(0x0204, cell(2, 4, 0)) + eof,
       0, "3", "t:ab", 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    read_sheet sheet;
    read_first_sheet(workbook(0x0600, "", c.cells), &sheet);
    ASSERT_EQ(sheet.outcome, xls_done);
    EXPECT_EQ(sheet.list.truncated_row, c.truncated_row);
    EXPECT_EQ(shown(sheet.list, 0, 2), c.a3);
    EXPECT_EQ(shown(sheet.list, 2, 2), c.c3);
    EXPECT_EQ(sheet.list.texts_cut_short, c.cut_short);
  }
  // A sheet whose offset points at no BOF, or past the stream.
  std::string stream = workbook(0x0600, "", eof);
  workbook_model model;
  xls_globals globals;
  ASSERT_EQ(read_globals(stream, &model, &globals), xls_done);
  sheet_window window = {0, -1, 0, -1, 0, 0, -1, -1};
  for (int64_t offset : {int64_t{0} + 4, int64_t{1} << 40, int64_t{-1}}) {
    sheet_entry entry = model.sheets[0];
    entry.offset = offset;
    column_list list;
    reset_column_list(&list, nullptr);
    part_buffer buffer = {const_cast<char *>(stream.data()), static_cast<int64_t>(stream.size())};
    EXPECT_EQ(read_xls_sheet(buffer, &globals, &model, &entry, &list, &window, nullptr), xls_sheet_misplaced);
  }
  // One whose offset is the globals' own BOF.
  {
    sheet_entry entry = model.sheets[0];
    entry.offset = 0;
    column_list list;
    reset_column_list(&list, nullptr);
    part_buffer buffer = {const_cast<char *>(stream.data()), static_cast<int64_t>(stream.size())};
    EXPECT_EQ(read_xls_sheet(buffer, &globals, &model, &entry, &list, &window, nullptr), xls_sheet_globals);
  }
  // A chart sheet holds no cells.
  read_sheet chart;
  std::string charted = workbook(0x0600, "", eof);
  charted.replace(charted.size() - eof.size() - 12, 2, u16(0x0020));
  read_first_sheet(charted + record(0x0203, cell(0, 0, 0) + le_double(1)) + eof, &chart);
  EXPECT_EQ(chart.outcome, xls_done);
  EXPECT_EQ(chart.list.count, 0);
}

// The progress display measures a sheet's records up to the next sheet's,
// whatever order the list gives them in, or to the stream's end.
TEST(XlsSheet, SizesEachSheetForTheProgressDisplay) {
  const std::string sheet_bodies[3] = {bof(0x0600, 0x0010) + record(0x0203, cell(0, 0, 0) + le_double(1)) + eof,
                                       bof(0x0600, 0x0010) + eof,
                                       bof(0x0600, 0x0010) + record(0x0204, cell(0, 0, 0) + u16(2) + std::string(1, '\0') + "ab") + eof};
  // The list names the second body first, then the third, the first, and
  // the second again.
  const int order[4] = {1, 2, 0, 1};
  const size_t globals_size = bof(0x0600).size() + 4 * (4 + 8 + 1) + eof.size();
  size_t starts[3];
  for (size_t k = 0, at = globals_size; k < 3; k++) {
    starts[k] = at;
    at += sheet_bodies[k].size();
  }
  std::string stream = bof(0x0600);
  for (int k : order) stream += sheet8(static_cast<uint32_t>(starts[k]), 0, 0, std::string(1, static_cast<char>('A' + k)), false);
  stream += eof + sheet_bodies[0] + sheet_bodies[1] + sheet_bodies[2];
  workbook_model model;
  xls_globals globals;
  ASSERT_EQ(read_globals(stream, &model, &globals), xls_done);
  ASSERT_EQ(model.sheet_count, 4);
  sheet_window window = {0, -1, 0, -1, 0, 0, -1, -1};
  part_buffer buffer = {const_cast<char *>(stream.data()), static_cast<int64_t>(stream.size())};
  for (int64_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    column_list list;
    reset_column_list(&list, nullptr);
    ASSERT_EQ(read_xls_sheet(buffer, &globals, &model, &model.sheets[i], &list, &window, nullptr), xls_done);
    const int k = order[i];
    EXPECT_EQ(reading_progress.total, sheet_bodies[k].size());
  }
  progress_reset();
}

// Every sheet of every real workbook the corpus holds reads to an outcome,
// with stores that hold what the sheet's counts say.
TEST(XlsSheet, ReadsRealWorkbooks) {
  const std::string folder = corpus_xls_folder;
  const std::vector<std::string> names = corpus_xls_files();
  if (names.empty()) GTEST_SKIP() << folder << " is absent";
  int sheets = 0;
  int64_t cells = 0;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    arena_trim();
    const std::string image = slurp(folder + "/" + name);
    workbook_model model;
    std::memset(&model, 0, sizeof model);
    legacy_workbook legacy;
    if (open_legacy_workbook(nullptr, image.data(), static_cast<int64_t>(image.size()), &model, &legacy) != legacy_xls)
      continue;
    std::vector<uint8_t> used(static_cast<size_t>(model.shared_string_count) + 1, 0);
    sheet_window window = {0, -1, 0, -1, 0, 0, -1, -1};
    for (int64_t i = 0; i < model.sheet_count; i++) {
      column_list list;
      reset_column_list(&list, nullptr);
      EXPECT_EQ(read_xls_sheet(legacy.stream, &legacy.globals, &model, &model.sheets[i], &list, &window, used.data()),
                xls_done);
      sheets++;
      for (int32_t c = 0; c < list.count; c++) cells += list.stores[c].counts.cells;
    }
  }
  std::printf("sheets: %d read, %lld cells\n", sheets, static_cast<long long>(cells));
  EXPECT_GT(sheets, 450);
}

}  // namespace
