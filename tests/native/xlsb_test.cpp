// The .xlsb format's cores: the record layer and its structures, the
// workbook, shared strings and styles parts into the model, and worksheet
// parts into the stores, every part written here record by record; then
// every part of the corpus's .xlsb workbooks, and what their .xlsx twins
// say of the same sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "books.h"
#include "chunks.h"
#include "xlsb_records.h"

namespace {

std::string str(text_span s) { return s.ptr == nullptr ? std::string("<null>") : std::string(s.ptr, static_cast<size_t>(s.len)); }

part_buffer buffer(const std::string &bytes) { return part_buffer{const_cast<char *>(bytes.data()), static_cast<int64_t>(bytes.size())}; }

TEST(XlsbRecords, HeadersAreReadOrRefusedWithinTheirBytes) {
  struct header_case {
    std::string bytes;
    int step;
    uint32_t type;
    uint32_t size;
  };
  const header_case cases[] = {
      {std::string("\x00\x00", 2), xlsb_read, 0, 0},
      {std::string("\x07\x02\xAA\xBB", 4), xlsb_read, 7, 2},
      {std::string("\x81\x01\x00", 3), xlsb_read, 129, 0},             // a two-byte type
      {std::string("\xFF\x7F\x00", 3), xlsb_read, 16383, 0},           // the largest
      {std::string("\x07\x83\x00", 3) + "abc", xlsb_read, 7, 3},       // a two-byte size
      {"", xlsb_end, 0, 0},
      {std::string("\x81", 1), xlsb_cut, 0, 0},                        // the type cut short
      {std::string("\x07", 1), xlsb_cut, 0, 0},                        // no size
      {std::string("\x07\x80", 2), xlsb_cut, 0, 0},                    // the size cut short
      {std::string("\x07\x05", 2) + "abc", xlsb_cut, 0, 0},            // the data runs past the end
      {std::string("\x07\xFF\xFF\xFF\x7F", 5), xlsb_cut, 0, 0},        // 2^28 - 1 bytes claimed
      {std::string("\x81\x81\x00", 3), xlsb_bad_header, 0, 0},         // a type of three bytes
      {std::string("\x07\x80\x80\x80\x80\x00", 6), xlsb_bad_header, 0, 0},  // a size of five
  };
  for (const header_case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const uint8_t *p = reinterpret_cast<const uint8_t *>(c.bytes.data());
    const uint8_t *end = p + c.bytes.size();
    xlsb_record record = {99, 99, nullptr};
    EXPECT_EQ(next_xlsb_record(&p, end, &record), c.step);
    if (c.step != xlsb_read) {
      EXPECT_EQ(p, reinterpret_cast<const uint8_t *>(c.bytes.data()));  // nothing taken
      continue;
    }
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.size, c.size);
    EXPECT_EQ(p, end);
    EXPECT_EQ(record.data + record.size, end);
  }
  // The builder writes what the reader reads, for every width of each field.
  for (uint32_t type : {0u, 127u, 128u, 617u, 16383u})
    for (uint32_t size : {0u, 1u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u}) {
      const std::string bytes = header(type, size) + std::string(size, 'x');
      const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
      xlsb_record record;
      ASSERT_EQ(next_xlsb_record(&p, p + bytes.size(), &record), xlsb_read);
      EXPECT_EQ(record.type, type);
      EXPECT_EQ(record.size, size);
    }
}

TEST(XlsbRecords, WideStringsDecodeToUtf8WithinTheirRecord) {
  struct string_case {
    std::string bytes;
    bool read;
    std::string text;
  };
  const string_case cases[] = {
      {wide("Sheet1"), true, "Sheet1"},
      {wide(u"\u00e9\u2603"), true, "\xC3\xA9\xE2\x98\x83"},
      {wide(u"\U0001F600"), true, "\xF0\x9F\x98\x80"},                   // a surrogate pair
      {wide(std::u16string(1, char16_t(0xD83D)) + u"a"), true, "\xEF\xBF\xBD" "a"},  // a lone high surrogate
      {wide(std::u16string(1, char16_t(0xDE00))), true, "\xEF\xBF\xBD"},  // a lone low one
      {wide(""), true, ""},
      {u32(3) + u16('a') + u16('b'), false, ""},                         // the count runs past the bytes
      {u32(0x80000000u) + u16('a'), false, ""},                          // a count whose bytes overflow
      {std::string("\x01\x00", 2), false, ""},                           // the count itself cut short
  };
  for (const string_case &c : cases) {
    SCOPED_TRACE(c.text);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(c.bytes.data());
    const uint8_t *end = p + c.bytes.size();
    xlsb_wide_string s;
    ASSERT_EQ(read_wide_string(&p, end, &s, false), c.read);
    if (!c.read) continue;
    EXPECT_EQ(p, end);
    EXPECT_EQ(str(wide_text(s)), c.text);
  }
  // A nullable string's null count takes no units.
  const std::string null = u32(0xFFFFFFFFu) + "rest";
  const uint8_t *p = reinterpret_cast<const uint8_t *>(null.data());
  xlsb_wide_string s;
  ASSERT_TRUE(read_wide_string(&p, p + null.size(), &s, true));
  EXPECT_TRUE(s.null);
  EXPECT_EQ(p, reinterpret_cast<const uint8_t *>(null.data()) + 4);
  p = reinterpret_cast<const uint8_t *>(null.data());
  EXPECT_FALSE(read_wide_string(&p, p + null.size(), &s, false));
}

TEST(XlsbRecords, RkNumbersOfEveryForm) {
  uint64_t bits;
  const double third = 1.0 / 3;
  std::memcpy(&bits, &third, 8);
  const uint32_t top = static_cast<uint32_t>(bits >> 32) & 0xFFFFFFFCu;
  double kept;
  const uint64_t kept_bits = static_cast<uint64_t>(top) << 32;
  std::memcpy(&kept, &kept_bits, 8);
  struct rk_case {
    uint32_t rk;
    double value;
  };
  const rk_case cases[] = {
      {(12345u << 2) | 2, 12345},                            // an integer
      {(12345u << 2) | 3, 123.45},                           // an integer, hundredths
      {static_cast<uint32_t>(-7 * 4) | 2, -7},               // a negative integer
      {top, kept},                                           // a double's top 30 bits
      {top | 1, kept / 100},                                 // the same, hundredths
      {0, 0},
  };
  for (const rk_case &c : cases) EXPECT_EQ(rk_number(c.rk), c.value) << c.rk;
  const xlsb_cell header_fields = read_cell_header(reinterpret_cast<const uint8_t *>(cell(16383, 0xFFABCDEF).data()));
  EXPECT_EQ(header_fields.column, 16383u);
  EXPECT_EQ(header_fields.style, 0xABCDEF);  // 24 bits; the flags above them are not the style's
}

TEST(XlsbRecords, AreasAreWrittenAsReferences) {
  EXPECT_EQ(str(area_text(xlsb_area{0, 9, 0, 2})), "A1:C10");
  EXPECT_EQ(str(area_text(xlsb_area{4, 4, 27, 27})), "AB5");
  EXPECT_EQ(str(area_text(xlsb_area{0, 1048575, 0, 16383})), "A1:XFD1048576");
  EXPECT_EQ(area_text(xlsb_area{3, 2, 0, 0}).ptr, nullptr);
  EXPECT_EQ(area_text(xlsb_area{0, 1048576, 0, 0}).ptr, nullptr);
  EXPECT_EQ(area_text(xlsb_area{-1, 2, 0, 0}).ptr, nullptr);
}

// A BrtBundleSh.
std::string bundle(uint32_t state, uint32_t tab, const std::string &rid, const std::u16string &name) {
  return rec(brt_bundle_sh, u32(state) + u32(tab) + (rid.empty() ? u32(0xFFFFFFFFu) : wide(rid)) + wide(name));
}
// A BrtName with its formula's tokens.
std::string name_record(const std::string &name, uint32_t itab, const std::string &tokens, uint32_t flags = 0) {
  return rec(brt_name, u32(flags) + u8(0) + u32(itab) + wide(name) + u32(static_cast<uint32_t>(tokens.size())) + tokens +
                           u32(0) + u32(0xFFFFFFFFu));
}
// Tokens: a reference or an area on sheet table entry ixti.
std::string ref3d(uint16_t ixti, uint32_t row, uint16_t col) { return u8(0x3A) + u16(ixti) + u32(row) + u16(col); }
std::string area3d(uint16_t ixti, uint32_t r1, uint32_t r2, uint16_t c1, uint16_t c2) {
  return u8(0x3B) + u16(ixti) + u32(r1) + u32(r2) + u16(c1) + u16(c2);
}

// An entry of the sheet table: a supporting workbook, the first and last sheet.
std::string xti(uint32_t book, uint32_t first, uint32_t last) { return u32(book) + u32(first) + u32(last); }

std::string workbook_part(const std::string &names) {
  return rec(brt_begin_sheet) + rec(brt_wb_prop, u32(1) + u32(0) + wide("")) +
         rec(143) + bundle(0, 1, "rId1", u"Data") + bundle(1, 2, "rId2", u"Named Ranges") + bundle(2, 3, "rId3", u"Bot10") +
         bundle(0, 4, "rId4", u"O'Brien \u2603") + rec(144) +
         rec(brt_sup_self) + rec(brt_extern_sheet, u32(7) + xti(0, 0, 0) + xti(0, 1, 1) + xti(0, 2, 2) + xti(0, 3, 3) +
                                                       xti(0, 0, 2) + xti(0, 0xFFFFFFFFu, 0xFFFFFFFFu) + xti(7, 0, 0)) +
         names + rec(brt_end_sheet);
}

TEST(XlsbWorkbook, SheetListDateSystemAndNames) {
  const std::string names =
      name_record("one", 0xFFFFFFFFu, ref3d(0, 1, 0)) +                                  // Data!$A$2
      name_record("box", 1, area3d(1, 1, 5, 0x4000 | 0, 0x8000 | 2)) +                   // relative flags
      name_record("cols", 0xFFFFFFFFu, area3d(2, 0, 1048575, 1, 3)) +
      name_record("rows", 0xFFFFFFFFu, area3d(3, 2, 9, 0, 16383)) +
      name_record("span", 0xFFFFFFFFu, area3d(4, 0, 0, 0, 0)) +                          // three sheets
      name_record("gone", 0xFFFFFFFFu, ref3d(5, 0, 0)) +                                 // a deleted sheet
      name_record("elsewhere", 0xFFFFFFFFu, ref3d(6, 0, 0)) +                            // another workbook: NA
      name_record("bad_ixti", 0xFFFFFFFFu, ref3d(9, 0, 0)) +
      name_record("both", 0xFFFFFFFFu, ref3d(0, 0, 0) + ref3d(0, 1, 1) + u8(0x10)) +    // a union
      name_record("rate", 0xFFFFFFFFu, u8(0x1F) + f64(0.05)) +
      name_record("word", 0xFFFFFFFFu, u8(0x17) + u16(3) + u16('a') + u16('"') + u16('b')) +
      name_record("sum", 0xFFFFFFFFu, ref3d(0, 0, 0) + u8(0x41) + u16(4)) +              // a function: NA
      name_record("cut", 0xFFFFFFFFu, ref3d(0, 0, 0).substr(0, 5)) +                     // tokens cut short: NA
      name_record("_FilterDatabase", 3, area3d(0, 0, 21, 0, 4), 0x21) +                  // built in, hidden
      name_record("far", 9, ref3d(0, 0, 0));                                             // a scope past the list: left out
  const std::string part = workbook_part(names);
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  ASSERT_EQ(read_xlsb_workbook(buffer(part), &model, true), xlsb_part_read);
  EXPECT_EQ(model.date1904, 1);
  ASSERT_EQ(model.sheet_count, 4);
  EXPECT_EQ(str(model.sheets[0].name), "Data");
  EXPECT_EQ(str(model.sheets[3].name), "O'Brien \xE2\x98\x83");
  EXPECT_EQ(str(model.sheets[2].locator), "rId3");
  const int32_t visibility[] = {sheet_visible, sheet_hidden, sheet_very_hidden, sheet_visible};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(model.sheets[i].visibility, visibility[i]);
    EXPECT_EQ(model.sheets[i].kind, sheet_unknown);
  }
  struct expected_name {
    const char *name;
    int64_t scope;
    const char *formula;  // null: NA
    int32_t hidden;
  };
  const expected_name expected[] = {
      {"one", -1, "Data!$A$2", 0},
      {"box", 1, "'Named Ranges'!A$2:$C6", 0},
      {"cols", -1, "'Bot10'!$B:$D", 0},
      {"rows", -1, "'O''Brien \xE2\x98\x83'!$3:$10", 0},
      {"span", -1, "Data:'Bot10'!$A$1", 0},
      {"gone", -1, "#REF!", 0},
      {"elsewhere", -1, nullptr, 0},
      {"bad_ixti", -1, nullptr, 0},
      {"both", -1, "Data!$A$1,Data!$B$2", 0},
      {"rate", -1, "0.05", 0},
      {"word", -1, "\"a\"\"b\"", 0},
      {"sum", -1, nullptr, 0},
      {"cut", -1, nullptr, 0},
      {"_xlnm._FilterDatabase", 3, "Data!$A$1:$E$22", 1},
  };
  ASSERT_EQ(model.name_count, static_cast<int64_t>(sizeof expected / sizeof expected[0]));
  for (int64_t i = 0; i < model.name_count; i++) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(str(model.names[i].name), expected[i].name);
    EXPECT_EQ(model.names[i].scope, expected[i].scope);
    EXPECT_EQ(str(model.names[i].formula), expected[i].formula != nullptr ? expected[i].formula : "<null>");
    EXPECT_EQ(model.names[i].hidden, expected[i].hidden);
  }
  // Without names asked for, none are read.
  ASSERT_EQ(read_xlsb_workbook(buffer(part), &model, false), xlsb_part_read);
  EXPECT_EQ(model.name_count, 0);
}

TEST(XlsbWorkbook, DamageIsReported) {
  const std::string whole = rec(brt_begin_sheet) + bundle(0, 1, "rId1", u"One") + bundle(0, 2, "rId2", u"Two");
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  // The part cut inside its last record keeps the sheets before it.
  EXPECT_EQ(read_xlsb_workbook(buffer(whole.substr(0, whole.size() - 3)), &model, false), xlsb_part_damaged);
  EXPECT_EQ(model.sheet_count, 1);
  // A sheet record whose name runs past the record.
  const std::string cut = rec(brt_bundle_sh, u32(0) + u32(1) + wide("rId1") + u32(40) + u16('x'));
  EXPECT_EQ(read_xlsb_workbook(buffer(cut), &model, false), xlsb_part_damaged);
  EXPECT_EQ(read_xlsb_workbook(buffer(""), &model, false), xlsb_part_read);
  EXPECT_EQ(model.sheet_count, 0);
}

// The shared strings part, fed in chunks of the given sizes.
xlsb_strings_scan scan_strings(const std::string &part, std::vector<uint64_t> sizes, const na_set *na) {
  memory_chunks chunks;
  chunks.bytes = part;
  chunks.sizes = sizes;
  chunks.headroom = 16;
  chunks.position = 0;
  chunks.turn = 0;
  chunks.outstanding = 0;
  const chunk_source source = memory_source(&chunks);
  xlsb_strings_scan scan;
  std::memset(&scan, 0, sizeof scan);
  scan.part_size = part.size();
  scan_sst_chunks(&source, &scan, na);
  return scan;
}

std::string sst_item(const std::u16string &text, uint8_t flags = 0, const std::string &runs = "") {
  return rec(brt_sst_item, u8(flags) + wide(text) + runs);
}

TEST(XlsbStrings, EveryCutReadsTheSameTable) {
  text_span na_texts[] = {{"NA", 2}};
  na_set na = {na_texts, nullptr, 1, 0, 2, 2};
  const std::string part = rec(brt_begin_sst, u32(9) + u32(5)) + sst_item(u"plain") +
                           sst_item(u"rich", 1, u32(2) + u32(0) + u32(0)) +                          // formatting runs
                           sst_item(u"\u6f22\u5b57", 2, u32(1) + std::string(12, '\0')) +            // phonetic runs
                           sst_item(u" NA ") + sst_item(u"") + rec(brt_sst_item, u8(0) + u32(50)) +  // the last cut short
                           rec(brt_end_sst) + rec(999, "after");
  for (uint64_t size : {1, 2, 3, 7, 16, 64, 4096}) {
    SCOPED_TRACE(size);
    const xlsb_strings_scan scan = scan_strings(part, {size}, &na);
    EXPECT_TRUE(scan.done);
    EXPECT_FALSE(scan.damaged);
    ASSERT_EQ(scan.table.count, 6);
    const char *texts[] = {"plain", "rich", "\xE6\xBC\xA2\xE5\xAD\x97", " NA ", "", ""};
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(std::string(scan.table.strings[i].ptr == nullptr ? "" : scan.table.strings[i].ptr,
                            static_cast<size_t>(scan.table.strings[i].len)),
                texts[i]);
      EXPECT_EQ(scan.table.na[i], i >= 3 ? 1 : 0);  // NA texts are matched trimmed; an empty text is NA
    }
  }
  // A part that ends inside a record is damaged; one whose records are
  // whole but lack the table's end is read as far as it goes.
  const xlsb_strings_scan cut = scan_strings(part.substr(0, part.size() - 12), {5}, &na);
  EXPECT_TRUE(cut.damaged);
  const std::string open = rec(brt_begin_sst, u32(9) + u32(5)) + sst_item(u"a");
  const xlsb_strings_scan unended = scan_strings(open, {3}, &na);
  EXPECT_FALSE(unended.damaged);
  EXPECT_EQ(unended.table.count, 1);
}

TEST(XlsbStyles, DateFlagsFollowTheNumberFormats) {
  auto xf = [](uint16_t format) { return rec(brt_xf, u16(0) + u16(format) + std::string(12, '\0')); };
  const std::string part = rec(278) + rec(615, u32(3)) + rec(brt_fmt, u16(164) + wide("yyyy-mm-dd")) +
                           rec(brt_fmt, u16(165) + wide("0.00%")) + rec(brt_fmt, u16(166) + wide("[h]:mm")) + rec(616) +
                           rec(626, u32(2)) + xf(14) + xf(14) + rec(627) +  // style XFs: not the cells'
                           rec(brt_begin_cell_xfs, u32(6)) + xf(0) + xf(14) + xf(164) + xf(165) + xf(166) +
                           rec(brt_xf, u16(0)) + rec(brt_end_cell_xfs) + rec(279);
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  ASSERT_EQ(read_xlsb_date_styles(buffer(part), &model), xlsb_part_read);
  ASSERT_EQ(model.date_style_count, 6);
  const uint8_t expected[] = {0, 1, 1, 0, 1, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(model.date_styles[i], expected[i]) << i;
  EXPECT_EQ(read_xlsb_date_styles(buffer(part.substr(0, part.size() - 5)), &model), xlsb_part_damaged);
  EXPECT_EQ(read_xlsb_date_styles(part_buffer{nullptr, 0}, &model), xlsb_part_read);
  EXPECT_EQ(model.date_style_count, 0);
}

// A worksheet part around the given records before the cells, the cells,
// and the records after them.
std::string sheet_part(const std::string &cells, const std::string &before = "", const std::string &after = "",
                       bool end = true) {
  return rec(brt_begin_sheet) + rec(brt_ws_prop, std::string(23, '\0')) +
         rec(brt_ws_dim, u32(0) + u32(9) + u32(0) + u32(2)) + before + rec(brt_begin_sheet_data) + cells +
         (end ? rec(brt_end_sheet_data) + after + rec(brt_end_sheet) : "");
}

workbook_model sheet_model() {
  static const uint8_t date_styles[2] = {0, 1};
  static const uint8_t string_na[3] = {0, 0, 1};
  static text_span na_texts[] = {{"NA", 2}};
  static double na_numbers[] = {-99};
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  model.date_styles = const_cast<uint8_t *>(date_styles);
  model.date_style_count = 2;
  model.shared_string_na = const_cast<uint8_t *>(string_na);
  model.shared_string_count = 3;
  model.na = na_set{na_texts, na_numbers, 1, 1, 2, 2};
  return model;
}

const sheet_window whole_sheet = {0, -1, 0, -1, 0, 0, -1, -1};

struct parsed_sheet {
  column_list list;
  uint8_t used[3];
  bool at_end;
};

parsed_sheet parse_part(const std::string &part, uint64_t chunk, const sheet_window &window = whole_sheet) {
  parsed_sheet out;
  const workbook_model model = sheet_model();
  memory_chunks chunks;
  chunks.bytes = part;
  chunks.sizes = {chunk};
  chunks.headroom = 8;
  chunks.position = 0;
  chunks.turn = 0;
  chunks.outstanding = 0;
  const chunk_source source = memory_source(&chunks);
  reset_column_list(&out.list, nullptr);
  std::memset(out.used, 0, sizeof out.used);
  out.at_end = parse_xlsb_streamed(&source, &out.list, &window, &model, out.used);
  return out;
}

// A stored cell as text, for comparisons: its kind and value.
std::string cell_at(const column_list &list, int32_t c, int64_t r) {
  if (c >= list.count) return "-";
  const column_store *store = &list.stores[c];
  switch (kind_at(store, r)) {
    case kind_empty: return "-";
    case kind_number: return "n" + testing::PrintToString(value_at(store, r));
    case kind_date: return "d" + testing::PrintToString(value_at(store, r));
    case kind_shared: return "s" + testing::PrintToString(value_at(store, r));
    case kind_text: return "t" + str(span_at(store, r));
    case kind_boolean: return value_at(store, r) != 0 ? "TRUE" : "FALSE";
    case kind_na: return "NA";
    default: return "?";
  }
}

// Cells of every kind, as the xlsx parser stores the same cells.
std::string every_kind() {
  return row_header(0) + rec(brt_cell_real, cell(0) + f64(1.5)) + rec(brt_cell_rk, cell(1) + u32((7u << 2) | 2)) +
         rec(brt_cell_isst, cell(2) + u32(1)) + row_header(1) + rec(brt_cell_real, cell(0, 1) + f64(45000)) +
         rec(brt_cell_bool, cell(1) + u8(1)) + rec(brt_cell_error, cell(2) + u8(0x2A)) + row_header(2) +
         rec(brt_cell_st, cell(0) + wide(u"caf\u00e9")) + rec(brt_cell_blank, cell(1, 1)) +
         rec(brt_fmla_string, cell(2) + wide("") + u16(0) + u32(0)) + row_header(3) +
         rec(brt_fmla_num, cell(0) + f64(-99) + u16(0) + u32(0)) + rec(brt_fmla_bool, cell(1) + u8(0) + u16(0) + u32(0)) +
         rec(brt_fmla_error, cell(2) + u8(7) + u16(0) + u32(0)) + row_header(5) +
         rec(brt_cell_isst, cell(0) + u32(2)) + rec(brt_cell_isst, cell(1) + u32(3)) +
         rec(brt_cell_rstring, cell(2) + u8(1) + wide("rich") + u32(1) + u32(0)) + row_header(6) +
         rec(brt_cell_st, cell(0) + wide(" NA")) + rec(brt_cell_bool, cell(1) + u8(2)) +
         rec(brt_cell_real, cell(16384) + f64(1)) + rec(brt_cell_blank, cell(20000)) + row_header(8) +
         rec(brt_cell_st, cell(0) + u32(9) + u16('a') + u16('b')) + rec(brt_cell_real, cell(1) + u32(1)) +
         rec(brt_cell_st, cell(2) + u16(0));
}

TEST(XlsbSheet, CellsAreStoredAsXlsxStoresThemOnEveryCut) {
  const std::string part = sheet_part(every_kind());
  const char *expected[9][3] = {
      {"n1.5", "n7", "s1"},     {"d45000", "TRUE", "NA"}, {"tcaf\xC3\xA9", "-", "NA"},
      {"NA", "FALSE", "NA"},    {"-", "-", "-"},          {"NA", "NA", "trich"},
      {"NA", "NA", "-"},        {"-", "-", "-"},          {"tab", "-", "NA"},
  };
  for (uint64_t chunk : {1, 2, 3, 5, 8, 13, 64, 100000}) {
    SCOPED_TRACE(chunk);
    const parsed_sheet p = parse_part(part, chunk);
    EXPECT_TRUE(p.at_end);
    EXPECT_EQ(p.list.form, form_sheet_data);
    for (int r = 0; r < 9; r++)
      for (int c = 0; c < 3; c++) EXPECT_EQ(cell_at(p.list, c, r), expected[r][c]) << "row " << r << " column " << c;
    EXPECT_EQ(p.list.missing_strings, 1);         // index 3 of a table of three
    EXPECT_EQ(p.list.cells_past_last_column, 1);  // the blank one past XFD holds nothing
    EXPECT_EQ(p.list.texts_cut_short, 2);         // a count past its record, a count cut short
    EXPECT_EQ(p.list.truncated_row, 0);
    EXPECT_EQ(p.list.min_row, 0);
    EXPECT_EQ(p.list.max_row, 8);
    EXPECT_EQ(p.used[0] + 2 * p.used[1] + 4 * p.used[2], 2);  // only string 1 is used: 2 is an NA text
    EXPECT_EQ(p.list.stores[0].counts.dates, 1);
  }
}

TEST(XlsbSheet, TheWindowBoundsWhatIsStored) {
  const std::string part = sheet_part(every_kind());
  const sheet_window window = {1, 4, 1, 3, fixed_both, fixed_both, -1, -1};  // B2:C4
  const parsed_sheet p = parse_part(part, 7, window);
  EXPECT_EQ(cell_at(p.list, 0, 0), "TRUE");
  EXPECT_EQ(cell_at(p.list, 1, 0), "NA");
  EXPECT_EQ(cell_at(p.list, 1, 1), "NA");  // an empty text
  EXPECT_EQ(cell_at(p.list, 0, 2), "FALSE");
  EXPECT_EQ(p.list.min_row, 0);
  EXPECT_EQ(p.list.max_row, 2);
  EXPECT_LE(p.list.count, 2);
  EXPECT_EQ(p.list.cells_past_last_column, 0);  // row 7 lies outside the window
}

TEST(XlsbSheet, DamageIsCountedAsXlsxCountsIt) {
  const std::string cells = row_header(0) + rec(brt_cell_real, cell(0) + f64(1)) + row_header(4) +
                            rec(brt_cell_real, cell(0) + f64(2)) + rec(brt_cell_real, cell(1) + f64(3));
  const std::string whole = sheet_part(cells);
  struct damage_case {
    const char *what;
    std::string part;
    int32_t truncated_row;
    int64_t over_limit_row;
    int32_t form;
    int64_t cells;
  };
  const damage_case cases[] = {
      {"complete", whole, 0, 0, form_sheet_data, 3},
      {"cut inside a cell record", sheet_part(cells, "", "", false).substr(0, sheet_part(cells, "", "", false).size() - 4), 5, 0,
       form_sheet_data, 2},
      {"cells never closed", sheet_part(cells, "", "", false), 5, 0, form_sheet_data, 3},
      {"a malformed header", sheet_part(cells, "", "", false) + std::string("\x81\x81\x00", 3), 5, 0, form_sheet_data, 3},
      {"a row past the limit", sheet_part(cells + row_header(1048576) + rec(brt_cell_real, cell(0) + f64(4))), 0, 1048577,
       form_sheet_data, 3},
      {"no cells", rec(brt_begin_sheet) + rec(brt_ws_dim, std::string(16, '\0')) + rec(brt_end_sheet), 0, 0,
       form_no_sheet_data, 0},
      {"a chartsheet", rec(brt_begin_sheet) + rec(brt_cs_prop, std::string(26, '\0')) + rec(brt_end_sheet), 0, 0,
       form_no_cells, 0},
      {"a dialog sheet", rec(brt_begin_sheet) + rec(brt_ws_prop, u8(0x10) + std::string(22, '\0')) + rec(brt_end_sheet), 0, 0,
       form_no_cells, 0},
      {"empty", "", 0, 0, form_empty, 0},
      {"not a sheet's records", rec(brt_sst_item, u8(0) + wide("x")), 0, 0, form_not_xml, 0},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.what);
    for (uint64_t chunk : {3, 1000}) {
      const parsed_sheet p = parse_part(c.part, chunk);
      EXPECT_EQ(p.list.truncated_row, c.truncated_row);
      EXPECT_EQ(p.list.over_limit_row, c.over_limit_row);
      EXPECT_EQ(p.list.form, c.form);
      int64_t cells = 0;
      for (int32_t k = 0; k < p.list.count; k++) cells += p.list.stores[k].counts.cells;
      EXPECT_EQ(cells, c.cells);
    }
  }
}

TEST(XlsbSheet, HiddenRowsColumnsAndMergedAreasAreKept) {
  const std::string before = rec(brt_ws_fmt_info, u32(0xFFFFFFFFu) + u16(10) + u16(300) + u16(0x02) + u16(0)) +
                             rec(390, u32(2)) + rec(brt_col_info, u32(1) + u32(2) + u32(0) + u32(0) + u16(1)) +
                             rec(brt_col_info, u32(5) + u32(5) + u32(0) + u32(0) + u16(0)) + rec(391);
  const std::string cells = row_header(0) + rec(brt_cell_real, cell(0) + f64(1)) + row_header(2, true) +
                            rec(brt_cell_real, cell(0) + f64(2)) + row_header(3);
  const std::string after = rec(brt_begin_merge_cells, u32(3)) + rec(brt_merge_cell, u32(0) + u32(1) + u32(0) + u32(2)) +
                            rec(brt_merge_cell, u32(4) + u32(1048575) + u32(1) + u32(1)) +
                            rec(brt_merge_cell, u32(5) + u32(5) + u32(5) + u32(5)) +  // one cell: nothing to fill
                            rec(brt_end_merge_cells);
  const std::string part = sheet_part(cells, before, after);
  for (uint64_t chunk : {2, 9, 100000}) {
    SCOPED_TRACE(chunk);
    hidden_marks *marks = make_hidden_marks(true, true);
    sheet_window window = whole_sheet;
    window.hidden = marks;
    window.merged_areas = 1;
    const parsed_sheet p = parse_part(part, chunk, window);
    EXPECT_EQ(marks->unlisted_hidden, 1);
    EXPECT_EQ(marks->rows[0], row_shown);
    EXPECT_EQ(marks->rows[1], row_unlisted);
    EXPECT_EQ(marks->rows[2], row_hidden);
    EXPECT_EQ(marks->rows[3], row_shown);
    EXPECT_EQ(marks->cols[0] + 2 * marks->cols[1] + 4 * marks->cols[2] + 8 * marks->cols[5], 6);
    ASSERT_EQ(p.list.merged_count, 2);
    EXPECT_EQ(p.list.merged[0].last_col, 2);
    EXPECT_EQ(p.list.merged[1].last_row, merged_open_end);  // to the last row: whole columns
  }
  // Without the window's asking, nothing is kept.
  const parsed_sheet plain = parse_part(part, 9);
  EXPECT_EQ(plain.list.merged_count, 0);
}

TEST(XlsbSheet, TheStatedRangeIsReadBeforeTheCells) {
  const std::string part = sheet_part("");
  const uint8_t *p = reinterpret_cast<const uint8_t *>(part.data());
  EXPECT_EQ(str(xlsb_dimension_in(p, p + part.size())), "A1:C10");
  const std::string none = rec(brt_begin_sheet) + rec(brt_begin_sheet_data) + rec(brt_ws_dim, std::string(16, '\0'));
  p = reinterpret_cast<const uint8_t *>(none.data());
  EXPECT_EQ(xlsb_dimension_in(p, p + none.size()).ptr, nullptr);  // after the cells: not the sheet's statement
}

// A BrtBeginList of a table on `area`, with its name (stName null, as the
// application writes it) and display name, and its columns' captions.
std::string table_part(const xlsb_area &area, uint32_t header, uint32_t totals, const std::string &display,
                       const std::vector<std::u16string> &captions) {
  std::string out = rec(brt_begin_list, u32(area.first_row) + u32(area.last_row) + u32(area.first_col) +
                                            u32(area.last_col) + u32(0) + u32(1) + u32(header) + u32(totals) + u32(0) +
                                            std::string(24, '\xFF') + u32(0) + u32(0xFFFFFFFFu) + wide(display) +
                                            u32(0) + std::string(12, '\xFF'));
  out += rec(161, std::string(16, '\0')) + rec(162) + rec(345, u32(static_cast<uint32_t>(captions.size())));
  uint32_t id = 1;
  for (const std::u16string &caption : captions)
    out += rec(brt_begin_list_col, u32(id++) + u32(0) + std::string(12, '\xFF') + u32(0) + u32(0xFFFFFFFFu) +
                                       (caption.empty() ? u32(0xFFFFFFFFu) : wide(caption)) + u32(0xFFFFFFFFu)) +
           rec(348);
  return out + rec(brt_end_list_cols) + rec(brt_end_list);
}

TEST(XlsbTables, NameRangeRowsAndColumns) {
  table_entry table;
  const std::string part = table_part(xlsb_area{0, 20, 0, 4}, 1, 1, "Sales", {u"Foo", u"Bar", u"", u"Qu\u00fcx"});
  ASSERT_TRUE(read_xlsb_table(buffer(part), 2, &table));
  EXPECT_EQ(str(table.name), "Sales");
  EXPECT_EQ(table.sheet, 2);
  EXPECT_EQ(str(table.ref), "A1:E21");
  EXPECT_EQ(table.header_rows, 1);
  EXPECT_EQ(table.totals_rows, 1);
  ASSERT_EQ(table.column_count, 4);
  EXPECT_EQ(str(table.columns[1]), "Bar");
  EXPECT_EQ(str(table.columns[2]), "");  // neither caption nor name
  EXPECT_EQ(str(table.columns[3]), "Qu\xC3\xBCx");
  ASSERT_TRUE(read_xlsb_table(buffer(table_part(xlsb_area{2, 9, 1, 1}, 0, 0, "T", {u"a"})), 0, &table));
  EXPECT_EQ(table.header_rows, 0);
  EXPECT_EQ(str(table.ref), "B3:B10");
  // No usable table: no area, no name, cut short before its columns end, none at all.
  EXPECT_FALSE(read_xlsb_table(buffer(table_part(xlsb_area{5, 2, 0, 0}, 1, 0, "T", {u"a"})), 0, &table));
  EXPECT_FALSE(read_xlsb_table(buffer(table_part(xlsb_area{0, 2, 0, 0}, 1, 0, "", {u"a"})), 0, &table));
  EXPECT_FALSE(read_xlsb_table(buffer(part.substr(0, part.size() - 20)), 0, &table));
  EXPECT_FALSE(read_xlsb_table(buffer(rec(brt_begin_sheet)), 0, &table));
}

// One sheet's cells, parsed by the book's format, as "A1=value" lines.
struct book_cells {
  int32_t state;
  int32_t form;
  int32_t truncated_row;
  std::vector<std::string> cells;
};

book_cells parse_book_sheet(opened_book *book, int64_t i, bool binary) {
  book_cells out = {stream_damaged, 0, 0, {}};
  xlsx_package *package = &book->package;
  const relationship_index index = index_relationships(package->relationships);
  char part[part_path_size];
  sheet_part_name(package, &index, book->model.sheets[i].locator, i + 1, part);
  if (part[0] == '\0') return out;
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (open_part_stream(package, part, &stream) != 1) return out;
  column_list list;
  reset_column_list(&list, nullptr);
  std::vector<uint8_t> used(static_cast<size_t>(book->model.shared_string_count) + 1);
  out.state = binary ? parse_xlsb_sheet(package, part, &stream, &list, &whole_sheet, used.data(), nullptr, 1)
                     : parse_sheet(package, part, &stream, &list, &whole_sheet, used.data(), nullptr, 1);
  close_part_stream(&stream);
  out.form = list.form;
  out.truncated_row = list.truncated_row;
  for (int32_t c = 0; c < list.count; c++) {
    for (int64_t r = 0; r <= list.max_row; r++) {
      const uint8_t kind = kind_at(&list.stores[c], r);
      if (kind == kind_empty) continue;
      std::string value = cell_at(list, c, r);
      if (kind == kind_shared) {
        const text_span text = book->model.shared_strings[static_cast<int64_t>(value_at(&list.stores[c], r))];
        value = "t" + std::string(text.ptr == nullptr ? "" : text.ptr, static_cast<size_t>(text.len));
      }
      char letters[8];
      letters[column_letters(c + 1, letters)] = '\0';
      out.cells.push_back(std::string(letters) + std::to_string(r + 1) + "=" + value);
    }
  }
  std::sort(out.cells.begin(), out.cells.end());
  return out;
}

// Every part of every .xlsb of the corpus reads to a sound outcome: the
// workbook, its strings and styles, and every worksheet, complete.
TEST(XlsbCorpus, EveryPartReadsToASoundOutcome) {
  const std::vector<std::string> names = corpus_files(".xlsb");
  if (names.empty()) GTEST_SKIP() << corpus_xlsb_folder << " is absent";
  int books = 0, sheets = 0, encrypted = 0;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    arena_trim();
    static opened_book book;
    if (!open_book(corpus_xlsb_folder + "/" + name, true, &book)) {
      // Only a password-protected workbook is no ZIP package.
      EXPECT_EQ(open_package(&book.package, (corpus_xlsb_folder + "/" + name).c_str()), open_ole2);
      close_package(&book.package);
      encrypted++;
      continue;
    }
    books++;
    EXPECT_EQ(book.workbook, xlsb_part_read);
    EXPECT_GE(book.model.sheet_count, 1);
    EXPECT_TRUE(book.strings == strings_read || book.strings == strings_absent) << book.strings;
    EXPECT_EQ(book.styles, xlsb_part_read);
    for (int64_t i = 0; i < book.model.sheet_count; i++) {
      SCOPED_TRACE(str(book.model.sheets[i].name));
      const book_cells cells = parse_book_sheet(&book, i, true);
      EXPECT_EQ(cells.state, stream_complete);
      EXPECT_TRUE(cells.form == form_sheet_data || cells.form == form_no_cells) << cells.form;
      EXPECT_EQ(cells.truncated_row, 0);
      sheets++;
    }
    close_package(&book.package);
  }
  std::printf("xlsb corpus: %d workbooks, %d sheets read; %d password-protected\n", books, sheets, encrypted);
  EXPECT_GT(books, 60);
}

// Where a twin differs by what its writer did, not by how it is read:
// the cached values of volatile formulas (NOW, TODAY, RAND) differ between
// the two saves, and SheetJS wrote the .xlsx's formulas without values
// (NA cells) that its .xlsb leaves out; one twin is another workbook.
struct twin_difference {
  const char *stem;
  const char *sheet;
  const char *cells;  // the cells that differ ("" for the whole workbook)
};
const twin_difference twin_differences[] = {
    {"sheetjs-formula_stress_test", "Date", "B6 B7"},
    {"sheetjs-formula_stress_test", "Math", "B46"},
    {"sheetjs-wtf_path", "SheetJS", "C2 D1 E1"},
    {"sheetjs-issue2717_issue2717", "", ""},
};

// The cells of a sheet less those its twin is known to differ in.
std::vector<std::string> comparable(const std::vector<std::string> &cells, const std::string &stem,
                                    const std::string &sheet) {
  std::vector<std::string> kept;
  for (const std::string &cell : cells) {
    const std::string ref = cell.substr(0, cell.find('='));
    bool known = false;
    for (const twin_difference &d : twin_differences)
      known = known || (stem == d.stem && sheet == d.sheet && (" " + std::string(d.cells) + " ").find(" " + ref + " ") != std::string::npos);
    if (!known) kept.push_back(cell);
  }
  return kept;
}

// For the workbooks with an .xlsx twin: the same sheet list, date system,
// defined names and cells as the xlsx cores read from the twin.
TEST(XlsbCorpus, TwinsReadAsTheirXlsx) {
  const std::vector<std::string> names = corpus_files(".xlsx");
  if (names.empty()) GTEST_SKIP() << corpus_xlsb_folder << " is absent";
  int twins = 0, sheets = 0, tables = 0;
  for (const std::string &xlsx_name : names) {
    const std::string stem = xlsx_name.substr(0, xlsx_name.size() - 5);
    SCOPED_TRACE(stem);
    arena_trim();
    static opened_book binary;
    static opened_book markup;
    ASSERT_TRUE(open_book(corpus_xlsb_folder + "/" + stem + ".xlsb", true, &binary));
    ASSERT_TRUE(open_book(corpus_xlsb_folder + "/" + xlsx_name, false, &markup));
    bool other_workbook = false;
    for (const twin_difference &d : twin_differences) other_workbook = other_workbook || (stem == d.stem && d.sheet[0] == '\0');
    if (other_workbook) continue;
    twins++;
    EXPECT_EQ(binary.model.date1904, markup.model.date1904);
    ASSERT_EQ(binary.model.sheet_count, markup.model.sheet_count);
    for (int64_t i = 0; i < markup.model.sheet_count; i++) {
      EXPECT_EQ(str(binary.model.sheets[i].name), str(markup.model.sheets[i].name));
      EXPECT_EQ(binary.model.sheets[i].visibility, markup.model.sheets[i].visibility);
    }
    EXPECT_EQ(binary.model.name_count, markup.model.name_count);
    for (int64_t k = 0; k < markup.model.name_count && k < binary.model.name_count; k++) {
      // The same names, perhaps in another order.
      bool found = false;
      for (int64_t j = 0; j < binary.model.name_count && !found; j++) {
        const defined_name &a = markup.model.names[k];
        const defined_name &b = binary.model.names[j];
        found = str(a.name) == str(b.name) && a.scope == b.scope && a.hidden == b.hidden &&
                (b.formula.ptr == nullptr || str(a.formula) == str(b.formula));
      }
      EXPECT_TRUE(found) << str(markup.model.names[k].name) << " " << str(markup.model.names[k].formula);
    }
    for (int64_t i = 0; i < markup.model.sheet_count; i++) {
      if (markup.model.sheets[i].kind != sheet_worksheet) continue;
      SCOPED_TRACE(str(markup.model.sheets[i].name));
      const std::string sheet = str(markup.model.sheets[i].name);
      book_cells a = parse_book_sheet(&markup, i, false);
      book_cells b = parse_book_sheet(&binary, i, true);
      a.cells = comparable(a.cells, stem, sheet);
      b.cells = comparable(b.cells, stem, sheet);
      std::vector<std::string> only_xlsx, only_xlsb;
      std::set_difference(a.cells.begin(), a.cells.end(), b.cells.begin(), b.cells.end(), std::back_inserter(only_xlsx));
      std::set_difference(b.cells.begin(), b.cells.end(), a.cells.begin(), a.cells.end(), std::back_inserter(only_xlsb));
      EXPECT_TRUE(only_xlsx.empty() && only_xlsb.empty())
          << "xlsx only: " << testing::PrintToString(only_xlsx) << "\nxlsb only: " << testing::PrintToString(only_xlsb);
      sheets++;
    }
    // Every table part of the package reads as the twin's table of that name.
    read_sheet_details(&markup.package, &markup.model, false, true);
    for (zip_int64_t e = 0; e < zip_get_num_entries(binary.package.zip, 0); e++) {
      const std::string part = zip_get_name(binary.package.zip, static_cast<zip_uint64_t>(e), ZIP_FL_ENC_RAW);
      if (part.compare(0, 10, "xl/tables/") != 0) continue;
      part_buffer bytes = {nullptr, 0};
      ASSERT_EQ(extract_xlsb_part(&binary.package, part.c_str(), &bytes), 1);
      table_entry table;
      ASSERT_TRUE(read_xlsb_table(bytes, -1, &table)) << part;
      const table_entry *twin = nullptr;
      for (int64_t t = 0; t < markup.model.table_count; t++)
        if (str(markup.model.tables[t].name) == str(table.name)) twin = &markup.model.tables[t];
      ASSERT_NE(twin, nullptr) << str(table.name);
      EXPECT_EQ(str(table.ref), str(twin->ref));
      EXPECT_EQ(table.header_rows, twin->header_rows);
      EXPECT_EQ(table.totals_rows, twin->totals_rows);
      ASSERT_EQ(table.column_count, twin->column_count);
      for (int32_t c = 0; c < table.column_count; c++) EXPECT_EQ(str(table.columns[c]), str(twin->columns[c]));
      tables++;
    }
    close_package(&binary.package);
    close_package(&markup.package);
  }
  std::printf("xlsb twins: %d workbooks, %d worksheets, %d tables compared\n", twins, sheets, tables);
  EXPECT_GE(tables, 1);
}

}  // namespace
