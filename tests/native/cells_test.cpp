// The read of cells (xlsx/cells/): a shared formula's text moved to each
// cell of its group, and a worksheet part parsed for its cells, which must
// read the same wherever the chunks of a streamed part are cut.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "harness.h"
#include "chunks.h"

namespace {

std::string shifted(const std::string &formula, int64_t rows, int64_t cols) {
  std::vector<char> out(shifted_formula_room(static_cast<int32_t>(formula.size())));
  const int64_t n = shift_formula(formula.data(), static_cast<int32_t>(formula.size()), rows, cols, out.data());
  return std::string(out.data(), static_cast<size_t>(n));
}

TEST(ShiftFormula, MovesRelativeReferencesOnly) {
  struct shift_case {
    const char *formula;
    int64_t rows, cols;
    const char *expected;
  };
  const shift_case cases[] = {
      {"A1", 1, 1, "B2"},
      {"$A$1+$A1+A$1", 2, 3, "$A$1+$A3+D$1"},
      {"a1+xfc2", 0, 1, "B1+XFD2"},
      {"A1:B2 C3", -0, 0, "A1:B2 C3"},
      {"A2:B3", -1, 0, "A1:B2"},
      // Off the sheet, the whole reference (a whole area) is #REF!.
      {"A1+B2:C3", -1, 0, "#REF!+B1:C2"},
      {"A2:B3", -2, 0, "#REF!"},
      {"XFD1", 0, 1, "#REF!"},
      {"SUM(A:C)+ROWS(3:5)", 2, 1, "SUM(B:D)+ROWS(5:7)"},
      {"A1#*2", 1, 0, "A2#*2"},
      {"\"A1\"&'A1'!A1&Tbl1[A1]&A1(1)", 1, 1, "\"A1\"&'A1'!B2&Tbl1[A1]&A1(1)"},
      {"[1]Sheet1!$A$1+[1]Sheet1!A1", 1, 0, "[1]Sheet1!$A$1+[1]Sheet1!A2"},
      {"#DIV/0!+#N/A+#NAME?", 5, 5, "#DIV/0!+#N/A+#NAME?"},
      {"A", 1, 1, "A"},
      {"12", 1, 1, "12"},
      {"\"unclosed A1", 1, 1, "\"unclosed A1"},
      {"", 3, 3, ""},
  };
  for (const shift_case &c : cases) EXPECT_EQ(shifted(c.formula, c.rows, c.cols), c.expected) << c.formula;
}

TEST(ShiftFormula, StaysWithinTheRoomItAsks) {
  // The densest growth: one-letter references and one-digit rows.
  std::string formula;
  for (int i = 0; i < 200; i++) formula += i % 2 ? "1:1," : "A1,";
  const std::string out = shifted(formula, 1048575, 0);
  EXPECT_LE(out.size(), shifted_formula_room(static_cast<int32_t>(formula.size())));
  EXPECT_EQ(out.substr(0, 29), "A1048576,1048576:1048576,A104");
}

// Every cell of a part, read through chunks of the given sizes.
struct read_cells {
  std::vector<std::string> cells;  // "B2 kind value formula"
  std::vector<std::string> links;
  sheet_damage damage;
};

read_cells read_part(const std::string &part, std::vector<uint64_t> sizes) {
  memory_chunks chunks{part, sizes, 64, 0, 0, {}, {}, 0};
  const chunk_source source = memory_source(&chunks);
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  memory_pool pool;
  pool_init(&pool);
  pool_cursor memory = {&pool, nullptr, 0};
  sheet_cells sheet;
  init_sheet_cells(&sheet, 0);
  parse_sheet_cells(&source, &model, &sheet, &memory);
  read_cells out;
  out.damage = sheet.damage;
  for (int64_t i = 0; i < sheet.cells.count; i++) {
    const cell_record *c = static_cast<const cell_record *>(item_at(&sheet.cells, i));
    std::string text = std::to_string(c->row) + ":" + std::to_string(c->col) + " " + std::to_string(c->kind) + " " +
                       (c->value.ptr != nullptr ? std::string(c->value.ptr, static_cast<size_t>(c->value.len)) : "-");
    if (c->formula >= 0) {
      const formula_record *f = static_cast<const formula_record *>(item_at(&sheet.formulas, c->formula));
      text += " f" + std::to_string(f->kind) + ":" + std::string(f->text.ptr, static_cast<size_t>(f->text.len));
    }
    if (c->runs >= 0) {
      const run_list *runs = static_cast<const run_list *>(item_at(&sheet.run_lists, c->runs));
      for (int32_t r = 0; r < runs->count; r++)
        text += " [" + std::string(runs->runs[r].text.ptr, static_cast<size_t>(runs->runs[r].text.len)) + "]";
    }
    out.cells.push_back(text);
  }
  for (int64_t i = 0; i < sheet.links.count; i++) {
    const link_record *l = static_cast<const link_record *>(item_at(&sheet.links, i));
    out.links.push_back(std::to_string(l->first_row) + ":" + std::to_string(l->last_col) + " " +
                        std::string(l->location.ptr, static_cast<size_t>(l->location.len)));
  }
  pool_release(&pool);
  pthread_mutex_destroy(&pool.lock);
  arena_trim();
  return out;
}

const std::string sample_part =
    "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<sheetFormatPr defaultRowHeight=\"16\"/><cols><col min=\"1\" max=\"2\" width=\"9.5\"/></cols><sheetData>"
    "<row r=\"1\" ht=\"20\"><c r=\"A1\"><v>1.5</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>x &amp; </t></r><r><t><![CDATA[<y>]]></t></r></is></c></row>"
    "<!-- <row r=\"9\"><c r=\"Z9\"><v>0</v></c></row> -->"
    "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" ref=\"A2:A3\" si=\"0\">A1*2</f><v>3</v></c><c r=\"B2\" t=\"e\"><v>#N/A</v></c>"
    "<c r=\"C2\" s=\"1\"/></row>"
    "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>6</v></c><c t=\"str\"><f>\"a\"</f><v>a</v></c></row>"
    "</sheetData><hyperlinks><hyperlink ref=\"A1:B2\" location=\"S!A1\"/></hyperlinks></worksheet>";

TEST(SheetCells, ReadsTheSameWhereverTheChunksAreCut) {
  const read_cells whole = read_part(sample_part, {1 << 20});
  ASSERT_EQ(whole.cells.size(), 8u);
  EXPECT_EQ(whole.cells[0], "1:1 1 1.5");
  EXPECT_EQ(whole.cells[2], "1:3 6 x & <y> [x & ] [<y>]");
  EXPECT_EQ(whole.cells[3], "2:1 1 3 f1:A1*2");
  EXPECT_EQ(whole.cells[5], "2:3 0 -");
  EXPECT_EQ(whole.cells[6], "3:1 1 6 f2:");
  EXPECT_EQ(whole.cells[7], "3:2 5 a f0:\"a\"");
  ASSERT_EQ(whole.links.size(), 1u);
  EXPECT_EQ(whole.links[0], "1:2 S!A1");
  EXPECT_EQ(whole.damage.truncated_row, 0);
  for (uint64_t size = 1; size < sample_part.size(); size++) {
    const read_cells cut = read_part(sample_part, {size});
    EXPECT_EQ(cut.cells, whole.cells) << "chunks of " << size;
    EXPECT_EQ(cut.links, whole.links) << "chunks of " << size;
    EXPECT_EQ(cut.damage.truncated_row, 0) << "chunks of " << size;
  }
  EXPECT_EQ(read_part(sample_part, {7, 1, 300, 2}).cells, whole.cells);
}

TEST(SheetCells, APartCutOffKeepsItsWholeCellsAndSaysWhere) {
  for (size_t end = sample_part.find("<row r=\"2\""); end < sample_part.find("</sheetData>"); end += 13) {
    const read_cells cut = read_part(sample_part.substr(0, end), {64});
    EXPECT_GE(cut.cells.size(), 3u) << end;
    EXPECT_GE(cut.damage.truncated_row, 1) << end;
  }
}

}  // namespace
