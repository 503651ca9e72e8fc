// The sheet list as the xlsx module puts it in the workbook model: names
// decoded, each sheet's kind from its relationship's Type and its
// visibility from "state"; and how requests find a sheet in it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness.h"

namespace {

std::string str(text_span s) { return std::string(s.ptr, static_cast<size_t>(s.len)); }

part_buffer buffer(std::string &text) { return part_buffer{&text[0], static_cast<int64_t>(text.size())}; }

const char relationships_namespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct listed_sheet {
  std::string name;
  int32_t kind;
  int32_t visibility;
};

void read_list(std::string &workbook, std::string *relationships, workbook_model *model) {
  static xlsx_package package;
  std::memset(&package, 0, sizeof package);
  std::memset(model, 0, sizeof *model);
  package.model = model;
  package.workbook = buffer(workbook);
  if (relationships != nullptr) package.relationships = buffer(*relationships);
  workbook_names names;
  read_workbook_names(package.workbook, &names);
  read_sheet_list(&package, &names, model);
}

TEST(SheetList, ReadsNamesKindsAndVisibility) {
  std::string workbook = std::string("<workbook xmlns:r=\"") + relationships_namespace +
                         "\"><sheets>"
                         "<sheet name=\"Data &amp; more\" sheetId=\"1\" r:id=\"rId1\"/>"
                         "<sheet name=\"Chart\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/>"
                         "<sheet name=\"Macro\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId3\"/>"
                         "<sheet name=\"Dialog\" sheetId=\"4\" r:id=\"rId4\" state=\"visible\"/>"
                         "<sheet name=\"Lost\" sheetId=\"5\" r:id=\"rId9\"/>"
                         "</sheets></workbook>";
  const std::string base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string relationships =
      "<Relationships>"
      "<Relationship Id=\"rId1\" Type=\"" + base + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"" + base + "chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" "
      "Target=\"macrosheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId4\" Type=\"" + base + "dialogsheet\" Target=\"dialogsheets/sheet1.xml\"/>"
      "</Relationships>";
  workbook_model model;
  read_list(workbook, &relationships, &model);
  const listed_sheet expected[] = {
      {"Data & more", sheet_worksheet, sheet_visible},
      {"Chart", sheet_chartsheet, sheet_hidden},
      {"Macro", sheet_macrosheet, sheet_very_hidden},
      {"Dialog", sheet_dialogsheet, sheet_visible},
      {"Lost", sheet_unknown, sheet_visible},  // its relationship is missing
  };
  ASSERT_EQ(model.sheet_count, 5);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(str(model.sheets[i].name), expected[i].name);
    EXPECT_EQ(model.sheets[i].kind, expected[i].kind);
    EXPECT_EQ(model.sheets[i].visibility, expected[i].visibility);
  }
  EXPECT_EQ(str(model.sheets[1].locator), "rId2");
}

TEST(SheetList, WithoutRelationshipsEverySheetIsAWorksheet) {
  std::string workbook = "<x:workbook><x:sheets><x:sheet name=\"A\"/><x:sheet name=\"B\"/></x:sheets></x:workbook>";
  workbook_model model;
  read_list(workbook, nullptr, &model);
  ASSERT_EQ(model.sheet_count, 2);
  EXPECT_EQ(str(model.sheets[1].name), "B");
  EXPECT_EQ(model.sheets[0].kind, sheet_worksheet);
}

TEST(SheetList, RequestsFindSheetsByPositionOrDecodedName) {
  std::string workbook = "<workbook><sheets><sheet name=\"a&lt;b\"/><sheet name=\"\"/><sheet name=\"a&lt;b\"/>"
                         "</sheets></workbook>";
  workbook_model model;
  read_list(workbook, nullptr, &model);
  struct request {
    int64_t number;
    const char *name;
    int64_t index;
  } requests[] = {
      {1, nullptr, 0}, {3, nullptr, 2}, {0, nullptr, -1}, {4, nullptr, -1}, {-1, nullptr, -1},
      {0, "a<b", 0},     // the first of two sheets of that name
      {0, "", 1},        // an empty name is a name
      {0, "a&lt;b", -1}, // names compare decoded
      {0, "A<B", -1},    // and byte for byte
  };
  // Many requests find their sheets through the list in name order, with
  // the same answers.
  const int64_t *order = order_sheet_names(&model);
  for (const request &r : requests) {
    SCOPED_TRACE(r.name != nullptr ? r.name : std::to_string(r.number));
    EXPECT_EQ(find_sheet_entry(&model, r.number, r.name), r.index);
    if (r.name != nullptr) {
      EXPECT_EQ(find_ordered_sheet(&model, order, r.name), r.index);
    }
  }
}

TEST(SheetList, NameOrderFindsTheFirstOfEachName) {
  // Names that begin one another, repeats, bytes past ASCII and the empty
  // name, in no order.
  const char *names[] = {"b", "ab", "a", "", "ab", "\xC3\xA9", "abc", "b", "a\xC3\xA9", "ab\x01"};
  const int64_t n = static_cast<int64_t>(sizeof names / sizeof names[0]);
  sheet_entry sheets[sizeof names / sizeof names[0]];
  std::memset(sheets, 0, sizeof sheets);
  for (int64_t i = 0; i < n; i++) sheets[i].name = text_span{names[i], static_cast<int32_t>(std::strlen(names[i]))};
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  model.sheets = sheets;
  model.sheet_count = n;
  const int64_t *order = order_sheet_names(&model);
  for (const char *name : {"b", "ab", "a", "", "\xC3\xA9", "abc", "a\xC3\xA9", "ab\x01", "abcd", "c", "\xC3", "A"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_ordered_sheet(&model, order, name), find_sheet_entry(&model, 0, name));
  }
}

// A table part's markup as the listing keeps it: white space between
// elements and comments dropped, runs of it in tags made one space, values
// as they are; the same wherever the stream's chunks are cut.
std::string kept_markup(const std::string &text, size_t cut, uint64_t room, bool *full) {
  std::string out(room + 1, '\0');
  table_markup m;
  std::memset(&m, 0, sizeof m);
  m.bytes = &out[0];
  m.capacity = room;
  keep_markup(&m, text.data(), text.data() + cut);
  keep_markup(&m, text.data() + cut, text.data() + text.size());
  *full = m.full != 0;
  return out.substr(0, m.length);
}

TEST(TableMarkup, KeepsWhatMattersWhereverTheChunksAreCut) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n  <table a = \"x  y\"   b='1 \"2\"'\n>\n <!-- c \"q' -- -->\t"
      "<tableColumns><tableColumn name=\"p  q\"/><!----><!--->--></tableColumns></table>";
  const std::string expected =
      "<?xml version=\"1.0\"?><table a = \"x  y\" b='1 \"2\"' ><tableColumns><tableColumn name=\"p  q\"/>"
      "</tableColumns></table>";
  for (size_t cut = 0; cut <= text.size(); cut++) {
    bool full = true;
    EXPECT_EQ(kept_markup(text, cut, 1024, &full), expected) << "cut at " << cut;
    EXPECT_FALSE(full);
  }
  bool full = false;
  EXPECT_EQ(kept_markup(text, 5, 12, &full), expected.substr(0, 12));
  EXPECT_TRUE(full);
}

}  // namespace
