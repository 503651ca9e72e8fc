// The globals of a legacy workbook stream, over streams written here record
// by record: the sheet list with names in every string form, kinds and
// visibility, the date system, and the outcomes of streams quon cannot
// read. Real .xls files are read where the shared corpus is present.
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

}  // namespace
