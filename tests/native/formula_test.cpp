// The decoder of formulas stored parsed (formula/decode.cpp): token arrays
// written here for both layouts (.xls BIFF8 and .xlsb BIFF12) against the
// text an .xlsx holds; damaged arrays against the outcome that says why
// they were not decoded; then every cell formula of the corpus's .xls and
// .xlsb workbooks, against the <f> texts of their .xlsx twins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "books.h"

namespace {

std::string u8(uint32_t v) { return std::string(1, static_cast<char>(v & 0xFF)); }
std::string u16(uint32_t v) { return u8(v) + u8(v >> 8); }
std::string u32(uint32_t v) { return u16(v) + u16(v >> 16); }
std::string f64(double v) {
  std::string out(8, '\0');
  std::memcpy(&out[0], &v, 8);
  return out;
}

// Tokens as a layout writes them (b12: BIFF12, else BIFF8). A column word
// is the column with the relative flags: rc() for a relative column and
// row, as a formula typed "A1" stores them.
const uint16_t col_rel = 0x4000, row_rel = 0x8000;
uint16_t rc(uint16_t col) { return static_cast<uint16_t>(col | col_rel | row_rel); }

struct tokens {
  bool b12;
  std::string row(uint32_t r) const { return b12 ? u32(r) : u16(r); }
  std::string ref(uint32_t r, uint16_t c, uint8_t ptg = 0x44) const { return u8(ptg) + row(r) + u16(c); }
  std::string area(uint32_t r1, uint32_t r2, uint16_t c1, uint16_t c2, uint8_t ptg = 0x25) const {
    return u8(ptg) + row(r1) + row(r2) + u16(c1) + u16(c2);
  }
  std::string ref3d(uint16_t ixti, uint32_t r, uint16_t c, uint8_t ptg = 0x5A) const {
    return u8(ptg) + u16(ixti) + row(r) + u16(c);
  }
  std::string area3d(uint16_t ixti, uint32_t r1, uint32_t r2, uint16_t c1, uint16_t c2, uint8_t ptg = 0x3B) const {
    return u8(ptg) + u16(ixti) + row(r1) + row(r2) + u16(c1) + u16(c2);
  }
  // A string of UTF-16 units: BIFF12 always wide; BIFF8 compressed where
  // every unit fits a byte.
  std::string str(const std::u16string &units) const {
    bool narrow = !b12;
    for (char16_t u : units) narrow = narrow && u < 0x100;
    std::string out = u8(0x17) + (b12 ? u16(static_cast<uint32_t>(units.size()))
                                      : u8(static_cast<uint32_t>(units.size())) + u8(narrow ? 0 : 1));
    for (char16_t u : units) out += narrow ? u8(u) : u16(u);
    return out;
  }
  std::string str(const std::string &ascii) const { return str(std::u16string(ascii.begin(), ascii.end())); }
  std::string array() const { return u8(0x60) + std::string(b12 ? 14 : 7, '\0'); }
  // An array constant's extra data: rows and columns, then values made
  // by the value builders below.
  std::string array_extra(uint32_t rows, uint32_t cols, const std::string &values) const {
    return (b12 ? u32(rows) + u32(cols) : u8(cols - 1) + u16(rows - 1)) + values;
  }
  // The layouts number the kinds of value apart, and pad them apart.
  std::string value_num(double v) const { return u8(b12 ? 0 : 1) + f64(v); }
  std::string value_str(const std::string &ascii) const {
    std::string out = u8(b12 ? 1 : 2) + u16(static_cast<uint32_t>(ascii.size())) + (b12 ? "" : u8(0));
    for (char c : ascii) out += b12 ? u16(static_cast<uint8_t>(c)) : u8(static_cast<uint8_t>(c));
    return out;
  }
  std::string value_bool(bool v) const { return u8(b12 ? 2 : 4) + u8(v) + std::string(b12 ? 0 : 7, '\0'); }
  std::string value_err(uint8_t code) const { return u8(b12 ? 4 : 0x10) + u8(code) + std::string(b12 ? 3 : 7, '\0'); }
  std::string exp(uint32_t r, uint16_t c) const { return u8(0x01) + row(r) + (b12 ? "" : u16(c)); }
};

std::string num(double v) { return u8(0x1F) + f64(v); }
std::string integer(uint16_t v) { return u8(0x1E) + u16(v); }
std::string op(uint8_t token) { return u8(token); }
std::string func(uint16_t number) { return u8(0x41) + u16(number); }
std::string func_var(uint8_t count, uint16_t number) { return u8(0x42) + u8(count) + u16(number); }
std::string attr(uint8_t kind, uint16_t data = 0) { return u8(0x19) + u8(kind) + u16(data); }
std::string space(uint8_t type, uint8_t count) { return u8(0x19) + u8(0x40) + u8(type) + u8(count); }
std::string name(uint32_t index) { return u8(0x43) + u32(index); }
std::string name_x(uint16_t ixti, uint32_t index) { return u8(0x59) + u16(ixti) + u32(index); }

// The workbook the tests' tokens point into: the sheet table's entries
// (0 Data, 1 "My sheet", 2 Jan to Mar, 3 deleted sheets, 4 another
// workbook's), its names (1 Rate, 2 and 3 later versions' functions) and an
// add-in's names behind entry 5 of the table.
int put_test_sheets(formula_buffer *out, const void *, uint32_t ixti) {
  static const char *const sheets[] = {"Data", "My sheet", "Jan", "Mar"};
  switch (ixti) {
    case 0:
    case 1: put_sheet(out, text_span{sheets[ixti], static_cast<int32_t>(std::strlen(sheets[ixti]))}); break;
    case 2: put_text(out, "Jan:Mar"); break;
    case 3: put_text(out, "#REF!"); return sheet_deleted;
    default: return sheet_none;
  }
  put_text(out, "!");
  return sheet_named;
}
bool put_test_name(formula_buffer *out, const void *, uint32_t index) {
  static const char *const names[] = {"Rate", "_xlfn.XLOOKUP", "_xlfn.ISO.CEILING"};
  if (index < 1 || index > 3) return false;
  put_text(out, names[index - 1]);
  return true;
}
bool put_test_external_name(formula_buffer *out, const void *, uint32_t ixti, uint32_t index) {
  if (ixti != 5 || index < 1 || index > 2) return false;
  put_text(out, index == 1 ? "_xlfn.IFERROR" : "EDATE");
  return true;
}
const formula_resolver test_resolver = {put_test_sheets, put_test_name, put_test_external_name, nullptr};

// The text of the tokens, or "!outcome@offset" where they are not decoded
// (a PtgExp's "=>row,col").
std::string decode(const std::string &rgce, bool b12, const std::string &rgcb = "", int64_t row = 0, int32_t col = 0,
                   int32_t room = formula_text_room, const formula_resolver *resolver = &test_resolver) {
  std::vector<char> bytes(static_cast<size_t>(room) + 1);
  formula_buffer out = {bytes.data(), 0, room, false};
  const formula_tokens in = {reinterpret_cast<const uint8_t *>(rgce.data()), static_cast<int32_t>(rgce.size()),
                             rgcb.empty() ? nullptr : reinterpret_cast<const uint8_t *>(rgcb.data()),
                             static_cast<int32_t>(rgcb.size()), row, col, false};
  formula_result result;
  const int outcome = formula_text(&in, b12 ? &biff12_layout : &biff8_layout, resolver, &out, &result);
  EXPECT_EQ(outcome, result.outcome);
  if (outcome == formula_elsewhere)
    return std::string(result.table ? "=>table " : "=>") + std::to_string(result.row) + "," + std::to_string(result.col);
  if (outcome != formula_decoded) return "!" + std::to_string(outcome) + "@" + std::to_string(result.offset);
  EXPECT_EQ(result.offset, -1);
  return std::string(out.bytes, static_cast<size_t>(out.length));
}

struct formula_case {
  const char *what;
  std::string rgce;
  std::string rgcb;
  const char *text;
  int64_t row = 0;  // the cell
  int32_t col = 0;
};

// Cases whose text is the same in both layouts.
std::vector<formula_case> shared_cases(const tokens &t) {
  const uint32_t last_row = t.b12 ? 0xFFFFF : 0xFFFF;
  const uint16_t last_col = t.b12 ? 0x3FFF : 0xFF;
  const std::string a1 = t.ref(0, rc(0)), b1 = t.ref(0, rc(1)), c3 = t.ref(2, rc(2));
  return {
      // References.
      {"a cell", a1, "", "A1"},
      {"absolute", t.ref(0, 0), "", "$A$1"},
      {"mixed", t.ref(9, col_rel | 27) + t.ref(9, row_rel | 27) + op(0x03), "", "AB$10+$AB10"},
      {"an area", t.area(0, 2, 0, rc(1)), "", "$A$1:B3"},
      {"whole columns", t.area(0, last_row, 1, 3), "", "$B:$D"},
      {"whole rows", t.area(2, 9, rc(0), rc(last_col)), "", "3:10"},
      {"every cell", t.area(0, last_row, 0, last_col), "", t.b12 ? "$A$1:$XFD$1048576" : "$A$1:$IV$65536"},
      {"on a sheet", t.ref3d(0, 0, 0), "", "Data!$A$1"},
      {"quoted sheet", t.area3d(1, 0, 1, rc(0), rc(1)), "", "'My sheet'!A1:B2"},
      {"sheet range", t.ref3d(2, 4, rc(3)), "", "Jan:Mar!D5"},
      {"deleted sheet", t.ref3d(3, 0, 0), "", "#REF!"},
      {"deleted cell", t.ref(0, 0, 0x2A) + t.area(0, 1, 0, 1, 0x4B) + op(0x03), "", "#REF!+#REF!"},
      {"deleted cell on a sheet", t.ref3d(0, 0, 0, 0x3C) + t.area3d(1, 0, 1, 0, 1, 0x3D) + op(0x03), "",
       "Data!#REF!+'My sheet'!#REF!"},
      // Shared formulas' relative references, from the cell they are read for.
      {"relative cell", t.ref(static_cast<uint32_t>(-1) & (t.b12 ? 0xFFFFFFFFu : 0xFFFF), rc(1), 0x4C), "", "D5", 5, 2},
      {"relative area", t.area(0, 2, rc(0), static_cast<uint16_t>(rc(0x3FFF)), 0x2D), "", "C4:B6", 3, 2},
      {"absolute parts stay", t.ref(7, 3, 0x2C) + t.ref(1, row_rel | 3, 0x2C) + op(0x03), "", "$D$8+$D3", 1, 5},
      // Names.
      {"a name", name(1) + num(2) + op(0x05), "", "Rate*2"},
      {"an add-in's name", name_x(5, 2) + a1 + integer(3) + func_var(3, 255), "", "EDATE(A1,3)"},
      {"a later version's function", name(2) + a1 + t.area(0, last_row, col_rel | 1, col_rel | 1) +
           t.area(0, last_row, col_rel | 2, col_rel | 2) + func_var(4, 255), "", "_xlfn.XLOOKUP(A1,B:B,C:C)"},
      {"a later function xlsx writes bare", name(3) + a1 + func_var(2, 255), "", "ISO.CEILING(A1)"},
      {"a function of the table by a later name", name_x(5, 1) + a1 + t.str("none") + func_var(3, 255), "",
       "IFERROR(A1,\"none\")"},
      // Constants.
      {"integer", integer(65535), "", "65535"},
      {"numbers", num(0.1) + num(2.5) + op(0x03) + num(1e20) + op(0x03) + num(-3) + op(0x03), "", "0.1+2.5+1E+20+-3"},
      {"a string with a quote", t.str("say \"hi\""), "", "\"say \"\"hi\"\"\""},
      {"a string beyond Latin-1", t.str(u"\u00e9\u20ac\U0001F600"), "", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"an empty string", t.str(""), "", "\"\""},
      {"booleans", u8(0x1D) + u8(1) + u8(0x1D) + u8(0) + op(0x0B), "", "TRUE=FALSE"},
      {"errors", u8(0x1C) + u8(0x2A) + u8(0x1C) + u8(0x07) + op(0x08), "", "#N/A&#DIV/0!"},
      {"a missing argument", a1 + op(0x16) + integer(1) + func_var(3, 1), "", "IF(A1,,1)"},
      // Array constants, every kind of value.
      {"numbers in rows", t.array(), t.array_extra(2, 2, t.value_num(1) + t.value_num(2) + t.value_num(3) + t.value_num(4)),
       "{1,2;3,4}"},
      {"every kind", t.array(), t.array_extra(1, 5, t.value_str("a\"b") + t.value_bool(true) + t.value_err(0x2A) +
                                                    t.value_num(-1.5) + t.value_bool(false)),
       "{\"a\"\"b\",TRUE,#N/A,-1.5,FALSE}"},
      {"two arrays", t.array() + t.array() + func_var(2, 4), t.array_extra(1, 1, t.value_num(1)) + t.array_extra(2, 1, t.value_str("x") + t.value_err(0x07)),
       "SUM({1},{\"x\";#DIV/0!})"},
      // Operators, with the application's own parentheses and no others.
      {"binary", a1 + b1 + op(0x03) + c3 + op(0x04) + num(2) + op(0x05) + num(4) + op(0x06) + integer(2) + op(0x07), "",
       "A1+B1-C3*2/4^2"},
      {"comparisons", a1 + b1 + op(0x09) + a1 + b1 + op(0x0A) + op(0x08) + a1 + b1 + op(0x0C) + op(0x08) + a1 + b1 +
           op(0x0D) + op(0x08) + a1 + b1 + op(0x0E) + op(0x08), "",
       "A1<B1&A1<=B1&A1>=B1&A1>B1&A1<>B1"},
      {"stored parentheses", integer(1) + integer(2) + op(0x03) + op(0x15) + integer(3) + op(0x05), "", "(1+2)*3"},
      {"none stored", integer(1) + integer(2) + integer(3) + op(0x05) + op(0x03), "", "1+2*3"},
      {"nested", a1 + op(0x15) + op(0x15) + op(0x13), "", "-((A1))"},
      {"unary and percent", a1 + op(0x12) + integer(50) + op(0x14) + op(0x13) + op(0x07), "", "+A1^-50%"},
      {"range and intersection", a1 + c3 + op(0x11) + b1 + t.ref(3, rc(1)) + op(0x11) + op(0x0F), "", "A1:C3 B1:B4"},
      {"union in a function", a1 + c3 + op(0x10) + func_var(1, 4), "", "SUM((A1,C3))"},
      {"union stored in parentheses", a1 + c3 + op(0x10) + op(0x15) + func_var(1, 4), "", "SUM((A1,C3))"},
      {"union alone", a1 + c3 + op(0x10) + b1 + op(0x10), "", "A1,C3,B1"},
      {"union within memory tokens", u8(0x29) + u16(t.b12 ? 21 : 15) + a1 + c3 + op(0x10) + func_var(1, 4), "",
       "SUM((A1,C3))"},
      {"memory area", u8(0x26) + u32(0) + u16(static_cast<uint32_t>(a1.size())) + a1 + t.array() + func_var(2, 4),
       (t.b12 ? u32(1) + u32(0) + u32(0) + u32(0) + u32(0) : u16(1) + u16(0) + u16(0) + u16(0) + u16(0)) +
           t.array_extra(1, 1, t.value_num(7)),
       "SUM(A1,{7})"},
      {"memory error", u8(0x27) + u8(0x17) + u8(0) + u16(0) + u16(0) + t.ref(0, 0, 0x2A), "", "#REF!"},
      // Functions: fixed, variable, none, and macro commands.
      {"fixed", a1 + integer(2) + func(27), "", "ROUND(A1,2)"},
      {"variable", a1 + b1 + c3 + func_var(3, 4), "", "SUM(A1,B1,C3)"},
      {"no arguments", func(74) + func(221) + op(0x04), "", "NOW()-TODAY()"},
      {"nested calls", a1 + func(24) + func(20) + integer(1) + func_var(2, 109), "", "LOG(SQRT(ABS(A1)),1)"},
      {"a macro command", t.str("x") + func_var(1, 0x8000 | 118), "", "ALERT(\"x\")"},
      {"later functions in the table", a1 + t.str("") + func(480), "", "IFERROR(A1,\"\")"},
      // Attributes: control flow left out, SUM of one, volatile, spaces.
      {"if", a1 + integer(0) + op(0x0D) + attr(0x02, 7) + t.str("yes") + attr(0x08, 9) + t.str("no") + attr(0x08, 3) +
           func_var(3, 1), "", "IF(A1>0,\"yes\",\"no\")"},
      {"choose", integer(2) + attr(0x04, 2) + u16(6) + u16(10) + u16(14) + t.str("a") + attr(0x08, 8) + t.str("b") +
           attr(0x08, 3) + func_var(3, 100), "", "CHOOSE(2,\"a\",\"b\")"},
      {"sum of one", t.area(0, 2, rc(0), rc(0)) + attr(0x10), "", "SUM(A1:A3)"},
      {"volatile", attr(0x01) + func(63), "", "RAND()"},
      {"spaces around an operator", a1 + space(0, 1) + b1 + space(0, 2) + op(0x03), "", "A1  + B1"},
      {"a line break", a1 + space(1, 1) + b1 + op(0x05), "", "A1*\nB1"},
      {"spaces in parentheses", a1 + space(2, 1) + space(4, 2) + op(0x15), "", " (A1  )"},
      {"spaces and volatile", u8(0x19) + u8(0x41) + u8(0) + u8(3) + func(63), "", "   RAND()"},
      {"spaces at the end", a1 + space(0, 2), "", "A1  "},
      // Shared and data-table formulas are another cell's.
      {"shared", t.exp(4, 2), t.b12 ? u32(2) : "", "=>4,2"},
      // Bit 7 of a token is reserved and passed over.
      {"reserved bit", op(0x9E) + u16(7), "", "7"},
  };
}

TEST(FormulaText, EveryTokenInBothLayouts) {
  for (bool b12 : {false, true}) {
    const tokens t = {b12};
    for (const formula_case &c : shared_cases(t)) {
      SCOPED_TRACE(std::string(c.what) + (b12 ? " (BIFF12)" : " (BIFF8)"));
      EXPECT_EQ(decode(c.rgce, b12, c.rgcb, c.row, c.col), c.text);
    }
  }
}

// A token of the reference (0x20), value (0x40) or array (0x60) class
// reads the same.
TEST(FormulaText, EveryClassOfATokenReadsTheSame) {
  for (bool b12 : {false, true}) {
    const tokens t = {b12};
    for (uint8_t cls : {0x20, 0x40, 0x60}) {
      SCOPED_TRACE(cls);
      EXPECT_EQ(decode(t.ref(0, rc(0), static_cast<uint8_t>(cls | 0x04)), b12), "A1");
      EXPECT_EQ(decode(t.area3d(0, 0, 1, 0, 1, static_cast<uint8_t>(cls | 0x1B)), b12), "Data!$A$1:$B$2");
      EXPECT_EQ(decode(name(1).replace(0, 1, 1, static_cast<char>(cls | 0x03)), b12), "Rate");
      EXPECT_EQ(decode(integer(4) + u8(cls | 0x01) + u16(20), b12), "SQRT(4)");
    }
  }
}

// Relative references of a shared formula, read for cells at the sheet's
// edges: an offset past the last row or column comes round from the first,
// as the application wraps them.
TEST(FormulaText, SharedFormulasWrapAtTheSheetsEdges) {
  struct edge {
    bool b12;
    int64_t row;
    int32_t col;
    int32_t row_offset;
    int32_t col_offset;
    const char *text;
  };
  const edge edges[] = {
      {false, 0, 0, -1, -1, "IV65536"},       {false, 65535, 255, 1, 1, "A1"},
      {false, 10, 250, 0, 10, "E11"},         {false, 3, 4, -3, -4, "A1"},
      {true, 0, 0, -1, -1, "XFD1048576"},     {true, 1048575, 16383, 1, 2, "B1"},
      {true, 5, 16380, 2, 5, "B8"},           {true, 100, 27, -100, -27, "A1"},
  };
  for (const edge &e : edges) {
    SCOPED_TRACE(e.text);
    const tokens t = {e.b12};
    const uint32_t row = e.b12 ? static_cast<uint32_t>(e.row_offset) : static_cast<uint32_t>(e.row_offset) & 0xFFFF;
    const uint16_t col = static_cast<uint16_t>((static_cast<uint32_t>(e.col_offset) & 0x3FFF) | col_rel | row_rel);
    EXPECT_EQ(decode(t.ref(row, col, 0x2C), e.b12, "", e.row, e.col), e.text);
  }
}

// The layouts differ where they store differently: BIFF8's rows of two
// bytes and one-byte strings, BIFF12's rows of four bytes; a PtgExp's
// column in BIFF12's extra data; a data table's formula.
TEST(FormulaText, WhatTheLayoutsStoreDifferently) {
  EXPECT_EQ(decode(u8(0x24) + u16(99) + u16(rc(2)), false), "C100");
  EXPECT_EQ(decode(u8(0x24) + u32(1048575) + u16(rc(16383)), true), "XFD1048576");
  EXPECT_EQ(decode(u8(0x17) + u8(2) + u8(0) + "\xE9t", false), "\"\xC3\xA9t\"");
  EXPECT_EQ(decode(u8(0x17) + u8(1) + u8(1) + u16(0x263A), false), "\"\xE2\x98\xBA\"");
  EXPECT_EQ(decode(u8(0x01) + u16(7) + u16(3), false), "=>7,3");
  EXPECT_EQ(decode(u8(0x01) + u32(700000), true, u32(16000)), "=>700000,16000");
  EXPECT_EQ(decode(u8(0x02) + u16(1) + u16(2), false), "=>table 1,2");
}

// Damaged tokens say why they were not decoded, and which token stopped
// them; none is read past its bytes.
TEST(FormulaText, DamageIsReportedWithItsToken) {
  for (bool b12 : {false, true}) {
    SCOPED_TRACE(b12 ? "BIFF12" : "BIFF8");
    const tokens t = {b12};
    const std::string a1 = t.ref(0, rc(0));
    const std::string at_a1 = "@" + std::to_string(a1.size());
    struct damaged {
      const char *what;
      std::string rgce;
      std::string rgcb;
      std::string outcome;
    };
    const damaged cases[] = {
        {"nothing", "", "", "!-3@-1"},
        {"an unknown token", a1 + u8(0x18) + u8(0x19), "", "!-1" + at_a1},
        {"token zero", u8(0x00), "", "!-1@0"},
        {"an unknown attribute", a1 + attr(0x03), "", "!-1" + at_a1},
        {"an unknown space", a1 + space(9, 1), "", "!-1" + at_a1},
        {"an unknown error", a1 + u8(0x1C) + u8(0x99) + op(0x03), "", "!-1" + at_a1},
        {"a cut reference", a1.substr(0, a1.size() - 1), "", "!-2@0"},
        {"a cut number", u8(0x1F) + std::string(7, '\0'), "", "!-2@0"},
        {"a cut string", t.str("abc").substr(0, t.str("abc").size() - 1), "", "!-2@0"},
        {"a cut jump table", integer(1) + attr(0x04, 5) + u16(1), "", "!-2@3"},
        {"an array without its values", t.array(), "", "!-2@0"},
        {"an array cut short", t.array(), t.array_extra(2, 2, t.value_num(1)), "!-2@0"},
        {"an array claiming more than is left", t.array(), t.array_extra(0xFFFF, 0xFF, ""), "!-2@0"},
        {"an unknown array value", t.array(), t.array_extra(1, 1, u8(0x07) + std::string(8, '\0')), "!-1@0"},
        {"an operator alone", op(0x03), "", "!-3@0"},
        {"one operand short", a1 + op(0x05), "", "!-3" + at_a1},
        {"operands left over", a1 + a1, "", "!-3@-1"},
        {"too few arguments", a1 + func(27), "", "!-3" + at_a1},
        {"too few for a variable one", a1 + func_var(3, 4), "", "!-3" + at_a1},
        {"a user function without its name", func_var(0, 255), "", "!-3@0"},
        {"an unknown function", a1 + func(1000), "", "!-4" + at_a1},
        {"a gap in the table", a1 + func(202), "", "!-4" + at_a1},
        {"a variable function called as fixed", a1 + func(4), "", "!-4" + at_a1},
        {"an unknown command", func_var(0, 0x8000 | 0x7FFF), "", "!-4@0"},
        {"an unknown sheet", t.ref3d(9, 0, 0), "", "!-6@0"},
        {"an unknown name", name(9), "", "!-6@0"},
        {"an unknown external name", name_x(5, 3), "", "!-6@0"},
        {"a shared formula's column missing", t.exp(1, 1), "", b12 ? "!-2@0" : "=>1,1"},
    };
    for (const damaged &c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(decode(c.rgce, b12, c.rgcb), c.outcome);
    }
  }
  // A resolver without writers refuses what needs them.
  const formula_resolver none = {nullptr, nullptr, nullptr, nullptr};
  const tokens t = {false};
  EXPECT_EQ(decode(t.ref3d(0, 0, 0), false, "", 0, 0, formula_text_room, &none), "!-6@0");
  EXPECT_EQ(decode(name(1), false, "", 0, 0, formula_text_room, &none), "!-6@0");
  EXPECT_EQ(decode(name_x(5, 1), false, "", 0, 0, formula_text_room, &none), "!-6@0");
}

// The text is bounded by its buffer; a stack deeper than any formula's is
// refused, as is a run of spaces past what one token may stand after.
TEST(FormulaText, TheTextAndTheStackAreBounded) {
  const tokens t = {false};
  const std::string sum = t.ref(0, rc(0)) + t.ref(0, rc(1)) + func_var(2, 4);
  EXPECT_EQ(decode(sum, false, "", 0, 0, 12), "SUM(A1,B1)");
  EXPECT_EQ(decode(sum, false, "", 0, 0, 10), "SUM(A1,B1)");
  EXPECT_EQ(decode(sum, false, "", 0, 0, 9), "!-5@10");
  EXPECT_EQ(decode(t.str("abcdef"), false, "", 0, 0, 7), "!-5@0");
  // 600 operands, joined by one call each of 200: the stack holds 512.
  std::string deep;
  for (int i = 0; i < 600; i++) deep += integer(1);
  EXPECT_EQ(decode(deep, false), "!-5@" + std::to_string(512 * 3));
  std::string wide_call;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 200; j++) wide_call += integer(static_cast<uint16_t>(j));
    wide_call += func_var(200, 4);
  }
  wide_call += func_var(3, 4);
  const std::string text = decode(wide_call, false);
  EXPECT_EQ(text.compare(0, 10, "SUM(SUM(0,"), 0) << text;
  std::string spaces;
  for (int i = 0; i < 3; i++) spaces += space(0, 255);
  EXPECT_EQ(decode(spaces + integer(1), false), "!-5@8");
}

// --- The corpus ----------------------------------------------------------

bool is_valid_utf8(const std::string &text) {
  for (const char *p = text.data(), *end = p + text.size(); p < end;) {
    uint32_t code;
    const int n = decode_utf8_char(p, end, &code);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// A cell, by its 0-based row and column.
using cell_key = std::pair<int64_t, int32_t>;

std::string cell_name(const cell_key &cell) {
  char letters[8];
  letters[column_letters(cell.second + 1, letters)] = '\0';
  return std::string(letters) + std::to_string(cell.first + 1);
}

// The XML text between p and end with its five entities and character
// references undone.
std::string unescape_xml(const char *p, const char *end) {
  std::string out;
  while (p < end) {
    if (*p != '&') {
      out += *p++;
      continue;
    }
    const char *semi = static_cast<const char *>(std::memchr(p, ';', static_cast<size_t>(end - p)));
    if (semi == nullptr) break;
    const std::string entity(p + 1, semi);
    if (entity == "amp") out += '&';
    else if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "quot") out += '"';
    else if (entity == "apos") out += '\'';
    else if (!entity.empty() && entity[0] == '#') {
      const uint32_t code = static_cast<uint32_t>(
          entity[1] == 'x' ? std::strtoul(entity.c_str() + 2, nullptr, 16) : std::strtoul(entity.c_str() + 1, nullptr, 10));
      char utf8[8];
      out.append(utf8, static_cast<size_t>(encode_utf8(code, utf8)));
    }
    p = semi + 1;
  }
  return out;
}

// The <f> texts of a worksheet part's cells, by cell: only those that hold
// one (a shared formula's other cells hold none).
std::map<cell_key, std::string> xlsx_formulas(const part_buffer &part) {
  std::map<cell_key, std::string> out;
  const char *p = part.bytes;
  const char *end = p + part.length;
  while ((p = std::search(p, end, "<c ", "<c " + 3)) != end) {
    const char *tag_end = std::find(p, end, '>');
    const char *cell_end = std::search(tag_end, end, "</c>", "</c>" + 4);
    const char *r = std::search(p, tag_end, " r=\"", " r=\"" + 4);
    p = tag_end;
    if (tag_end == end || tag_end[-1] == '/' || r == tag_end) continue;
    cell_key cell = {0, 0};
    for (r += 4; *r >= 'A' && *r <= 'Z'; r++) cell.second = cell.second * 26 + (*r - 'A' + 1);
    for (; *r >= '0' && *r <= '9'; r++) cell.first = cell.first * 10 + (*r - '0');
    cell.first--;
    cell.second--;
    const char *f = std::search(tag_end, cell_end, "<f", "<f" + 2);
    if (f == cell_end || (f[2] != '>' && f[2] != ' ')) continue;
    const char *f_end = std::find(f, cell_end, '>');
    if (f_end == cell_end || f_end[-1] == '/') continue;
    const char *close = std::search(f_end, cell_end, "</f>", "</f>" + 4);
    if (close != cell_end) out[cell] = unescape_xml(f_end + 1, close);
  }
  return out;
}

// A formula as a sheet's records store it: its tokens and extra data.
struct stored_formula {
  std::string rgce;
  std::string rgcb;
};

// Every formula cell of a sheet, and the shared and array formulas those
// that hold a PtgExp stand for, by the cell that holds them first.
struct sheet_formulas {
  std::map<cell_key, stored_formula> cells;
  std::map<cell_key, stored_formula> shared;
};

// How the corpus's formulas compared with their twins', for the report.
struct formula_tally {
  int formulas = 0;     // cell formulas found
  int decoded = 0;
  int tables = 0;       // a data table's cells (PtgTbl): no text, as xlsx writes none
  int compared = 0;     // of those decoded, where the twin holds a text
  int matched = 0;
  std::map<std::string, int> failures;    // by outcome and token
  std::vector<std::string> differences;   // "file sheet!cell: ours | twin's"
};

// Decodes a sheet's formulas; where the twin is given, compares them with
// its texts.
void decode_sheet(const sheet_formulas &sheet, const formula_layout *layout, const formula_resolver *resolver,
                  const std::map<cell_key, std::string> *twin, const std::string &where, formula_tally *tally) {
  std::vector<char> bytes(formula_text_room);
  for (const auto &entry : sheet.cells) {
    tally->formulas++;
    const stored_formula *stored = &entry.second;
    formula_buffer out = {bytes.data(), 0, formula_text_room, false};
    formula_result result;
    int outcome = formula_elsewhere;
    // A PtgExp names the cell whose shared or array formula this is, read
    // for this cell; one that names the cell itself was written by a
    // writer that stores no shared formula after it.
    for (int hops = 0; hops < 2 && outcome == formula_elsewhere; hops++) {
      const formula_tokens in = {reinterpret_cast<const uint8_t *>(stored->rgce.data()),
                                 static_cast<int32_t>(stored->rgce.size()),
                                 reinterpret_cast<const uint8_t *>(stored->rgcb.data()),
                                 static_cast<int32_t>(stored->rgcb.size()), entry.first.first, entry.first.second, false};
      outcome = formula_text(&in, layout, resolver, &out, &result);
      if (outcome != formula_elsewhere) break;
      const auto found = sheet.shared.find(cell_key{result.row, result.col});
      if (found == sheet.shared.end()) break;
      stored = &found->second;
    }
    if (outcome == formula_elsewhere && result.table) {
      tally->tables++;
      continue;
    }
    if (outcome != formula_decoded) {
      char token[64];
      std::snprintf(token, sizeof token, "outcome %d, token 0x%02X", outcome, outcome == formula_elsewhere ? 0 : result.token);
      if (++tally->failures[token] <= 3) {
        std::string hex;
        for (size_t i = 0; i < stored->rgce.size() && i < 48; i++) {
          char byte[4];
          std::snprintf(byte, sizeof byte, "%02x", static_cast<uint8_t>(stored->rgce[i]));
          hex += byte;
        }
        tally->differences.push_back(where + "!" + cell_name(entry.first) + ": " + token + " in " + hex);
      }
      continue;
    }
    tally->decoded++;
    const std::string text(out.bytes, static_cast<size_t>(out.length));
    EXPECT_TRUE(is_valid_utf8(text)) << where << " " << cell_name(entry.first);
    if (twin == nullptr) continue;
    const auto theirs = twin->find(entry.first);
    if (theirs == twin->end()) continue;
    tally->compared++;
    if (theirs->second == text) tally->matched++;
    else tally->differences.push_back(where + "!" + cell_name(entry.first) + ": " + text + " | " + theirs->second);
  }
}

void report(const char *what, const formula_tally &tally) {
  std::printf("%s: %d cell formulas, %d decoded, %d of data tables; %d compared with the .xlsx twin, %d the same\n",
              what, tally.formulas, tally.decoded, tally.tables, tally.compared, tally.matched);
  for (const auto &failure : tally.failures) std::printf("  not decoded: %s: %d\n", failure.first.c_str(), failure.second);
  for (const std::string &d : tally.differences) std::printf("  %s\n", d.c_str());
}

// The twin's worksheet parts' formulas, by sheet name.
std::map<std::string, std::map<cell_key, std::string>> twin_formulas(opened_book *book) {
  std::map<std::string, std::map<cell_key, std::string>> out;
  xlsx_package *package = &book->package;
  const relationship_index index = index_relationships(package->relationships);
  for (int64_t i = 0; i < book->model.sheet_count; i++) {
    char part[part_path_size];
    sheet_part_name(package, &index, book->model.sheets[i].locator, i + 1, part);
    part_buffer bytes = {nullptr, 0};
    if (part[0] == '\0' || extract_markup_part(package, part, &bytes) != 1) continue;
    const text_span name = book->model.sheets[i].name;
    out[std::string(name.ptr, static_cast<size_t>(name.len))] = xlsx_formulas(bytes);
  }
  return out;
}

// --- .xlsb: the workbook's names and sheet table, the sheets' formulas ---

struct xlsb_book_names {
  xlsb_name_records kept;
  const workbook_model *model;
};

int put_xlsb_book_sheets(formula_buffer *out, const void *context, uint32_t ixti) {
  const xlsb_book_names *book = static_cast<const xlsb_book_names *>(context);
  const xlsb_sheet_context sheets = {&book->kept, book->model};
  return put_xlsb_sheets(out, &sheets, ixti);
}

// A BrtName's name: flags (4), chKey (1), itab (4: the sheet of a
// sheet's name, else 0xFFFFFFFF), then the name; a built-in one with its
// "_xlnm." prefix.
text_span xlsb_name_text(const xlsb_book_names *book, uint32_t index, int64_t *sheet) {
  if (index < 1 || index > book->kept.name_count) return text_span{nullptr, 0};
  const xlsb_record &record = book->kept.names[index - 1];
  const uint8_t *p = record.data + 9;
  xlsb_wide_string name;
  if (record.size < 9 || !read_wide_string(&p, record.data + record.size, &name, false)) return text_span{nullptr, 0};
  const uint32_t itab = read_le32(record.data + 5);
  *sheet = itab < static_cast<uint64_t>(book->model->sheet_count) ? static_cast<int64_t>(itab) : -1;
  const text_span text = wide_text(name);
  return read_le32(record.data) & 0x20 ? builtin_name_text(text) : text;
}

bool put_xlsb_book_name(formula_buffer *out, const void *context, uint32_t index) {
  int64_t sheet;
  const text_span text = xlsb_name_text(static_cast<const xlsb_book_names *>(context), index, &sheet);
  put_text(out, text.ptr, text.len);
  return text.ptr != nullptr;
}

// A PtgNameX into the workbook itself (an entry of the sheet table whose
// workbook is this one's, and whose sheets are -2): a sheet's name with
// its sheet, a workbook's with "[0]!", as the corpus's twins write them.
bool put_xlsb_book_external_name(formula_buffer *out, const void *context, uint32_t ixti, uint32_t index) {
  const xlsb_book_names *book = static_cast<const xlsb_book_names *>(context);
  const xlsb_record &table = book->kept.sheet_table;
  if (table.data == nullptr || table.size < 4 || ixti >= read_le32(table.data) || 4 + 12 * (ixti + 1ull) > table.size)
    return false;
  const uint32_t supporting = read_le32(table.data + 4 + 12 * ixti);
  if (supporting >= book->kept.book_count || book->kept.books[supporting] != brt_sup_self) return false;
  int64_t sheet;
  const text_span text = xlsb_name_text(book, index, &sheet);
  if (text.ptr == nullptr) return false;
  if (sheet >= 0) {
    put_sheet(out, book->model->sheets[sheet].name);
    put_text(out, "!");
  } else {
    put_text(out, "[0]!");
  }
  put_text(out, text.ptr, text.len);
  return true;
}

void keep_xlsb_book_names(const part_buffer &workbook, xlsb_book_names *out) {
  std::memset(&out->kept, 0, sizeof out->kept);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(workbook.bytes);
  const uint8_t *end = p + workbook.length;
  xlsb_record record;
  while (next_xlsb_record(&p, end, &record) == xlsb_read) keep_xlsb_name_record(&out->kept, record);
}

// A formula's cce (4 bytes), tokens, cb (4) and extra data at p; false
// where they run past end.
bool read_xlsb_formula(const uint8_t *p, const uint8_t *end, stored_formula *out) {
  if (end - p < 4) return false;
  const uint32_t cce = read_le32(p);
  if (static_cast<uint64_t>(end - p - 4) < static_cast<uint64_t>(cce) + 4) return false;
  out->rgce.assign(reinterpret_cast<const char *>(p + 4), cce);
  const uint32_t cb = read_le32(p + 4 + cce);
  if (static_cast<uint64_t>(end - p - 8 - cce) < cb) return false;
  out->rgcb.assign(reinterpret_cast<const char *>(p + 8 + cce), cb);
  return true;
}

const uint32_t brt_arr_fmla = 426, brt_shr_fmla = 427;

// A worksheet part's formula records: BrtFmlaString, BrtFmlaNum,
// BrtFmlaBool and BrtFmlaError (a Cell, the cached value, two bytes of
// flags, the formula) under their BrtRowHdr; BrtShrFmla and BrtArrFmla
// (the area, BrtArrFmla's flags byte, the formula) after the cell that
// holds them first.
sheet_formulas read_xlsb_formulas(const part_buffer &part) {
  sheet_formulas out;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(part.bytes);
  const uint8_t *end = p + part.length;
  xlsb_record record;
  int64_t row = 0;
  cell_key last = {-1, -1};  // the formula cell before a shared or array formula: the cell a PtgExp names
  while (next_xlsb_record(&p, end, &record) == xlsb_read) {
    const uint8_t *d = record.data;
    const uint8_t *d_end = d + record.size;
    if (record.type == brt_row_hdr && record.size >= 4) {
      row = read_le32(d);
    } else if (record.type >= brt_fmla_string && record.type <= brt_fmla_error && record.size >= 8) {
      const uint8_t *at = d + 8;
      xlsb_wide_string value;
      if (record.type == brt_fmla_string && !read_wide_string(&at, d_end, &value, false)) continue;
      at += record.type == brt_fmla_num ? 8 : record.type == brt_fmla_string ? 0 : 1;
      stored_formula formula;
      last = cell_key{row, static_cast<int32_t>(read_le32(d))};
      if (at + 2 <= d_end && read_xlsb_formula(at + 2, d_end, &formula)) out.cells[last] = formula;
    } else if ((record.type == brt_shr_fmla || record.type == brt_arr_fmla) && record.size >= 16) {
      stored_formula formula;
      if (read_xlsb_formula(d + (record.type == brt_arr_fmla ? 17 : 16), d_end, &formula)) out.shared[last] = formula;
    }
  }
  return out;
}

// Every cell formula of every .xlsb with an .xlsx twin decodes to its
// twin's text, but for the differences the report lists.
TEST(FormulaCorpus, XlsbFormulasReadAsTheirTwinsWrite) {
  const std::vector<std::string> names = corpus_files(".xlsx");
  if (names.empty()) GTEST_SKIP() << corpus_xlsb_folder << " is absent";
  formula_tally tally;
  for (const std::string &xlsx_name : names) {
    const std::string stem = xlsx_name.substr(0, xlsx_name.size() - 5);
    SCOPED_TRACE(stem);
    arena_trim();
    static opened_book binary;
    static opened_book markup;
    ASSERT_TRUE(open_book(corpus_xlsb_folder + "/" + stem + ".xlsb", true, &binary));
    ASSERT_TRUE(open_book(corpus_xlsb_folder + "/" + xlsx_name, false, &markup));
    const auto twin = twin_formulas(&markup);
    xlsb_book_names book;
    book.model = &binary.model;
    keep_xlsb_book_names(binary.package.workbook, &book);
    const formula_resolver resolver = {put_xlsb_book_sheets, put_xlsb_book_name, put_xlsb_book_external_name, &book};
    xlsx_package *package = &binary.package;
    const relationship_index index = index_relationships(package->relationships);
    for (int64_t i = 0; i < binary.model.sheet_count; i++) {
      char part[part_path_size];
      sheet_part_name(package, &index, binary.model.sheets[i].locator, i + 1, part);
      part_buffer bytes = {nullptr, 0};
      if (part[0] == '\0' || extract_xlsb_part(package, part, &bytes) != 1) continue;
      const text_span name = binary.model.sheets[i].name;
      const std::string sheet(name.ptr, static_cast<size_t>(name.len));
      const auto found = twin.find(sheet);
      decode_sheet(read_xlsb_formulas(bytes), &biff12_layout, &resolver, found == twin.end() ? nullptr : &found->second,
                   stem + " " + sheet, &tally);
    }
    close_package(&binary.package);
    close_package(&markup.package);
  }
  report("xlsb", tally);
  EXPECT_GT(tally.compared, 900);
  EXPECT_EQ(tally.matched, tally.compared);
  EXPECT_EQ(tally.decoded, tally.formulas);
}

// --- .xls: the globals' names and sheet table, the sheets' formulas ------

// The records a BIFF8 workbook's formulas point into: its names, the
// workbooks its sheet table points into, that table, and each workbook's
// external names (EXTERNNAME records, after their SUPBOOK).
struct xls_book_names {
  xls_name_records kept;
  std::vector<std::vector<xls_record>> external;  // by SUPBOOK
  const workbook_model *model;
};

// An external SUPBOOK (neither the workbook's own, 0x0401, nor an
// add-in's, 0x3A01): its count of sheets, the path's count, the path (a
// flags byte and the characters), then each sheet's name (a count of two
// bytes, a flags byte, the characters). Its number among the external
// links, and its sheet `k`'s name; 0 where it is no external workbook.
int32_t external_book(const xls_book_names *book, uint16_t supporting, int64_t k, text_span *sheet) {
  int32_t number = 0;
  for (int64_t b = 0; b <= supporting && b < book->kept.book_count; b++) {
    const xls_record &r = book->kept.books[b];
    const bool external = r.length >= 5 && read_le16(r.data + 2) != 0x0401 && read_le16(r.data + 2) != 0x3A01;
    number += external;
    if (b == supporting && !external) return 0;
  }
  const xls_record &r = book->kept.books[supporting];
  int64_t at = 5 + static_cast<int64_t>(read_le16(r.data + 2)) * ((r.data[4] & 1) ? 2 : 1);
  for (int64_t i = 0; i <= k; i++) {
    if (at + 3 > r.length) return 0;
    const int32_t count = read_le16(r.data + at);
    const int wide = r.data[at + 2] & 1;
    if (at + 3 + static_cast<int64_t>(count) * (wide ? 2 : 1) > r.length) return 0;
    if (i == k) *sheet = xls_text(r.data + at + 3, count, wide, nullptr);
    at += 3 + static_cast<int64_t>(count) * (wide ? 2 : 1);
  }
  return number;
}

// The sheet table's entry: the workbook's own sheets as the names'
// listings write them; another workbook's as "[1]Prices!".
int put_xls_book_sheets(formula_buffer *out, const void *context, uint32_t ixti) {
  const xls_book_names *book = static_cast<const xls_book_names *>(context);
  const xls_sheet_context sheets = {&book->kept, book->model};
  const int written = put_xls_sheets(out, &sheets, ixti);
  const xls_record &table = book->kept.sheet_table;
  if (written != sheet_none || table.data == nullptr || ixti >= read_le16(table.data) ||
      2 + 6 * (static_cast<int64_t>(ixti) + 1) > table.length)
    return written;
  const uint8_t *xti = table.data + 2 + 6 * ixti;
  text_span first = {nullptr, 0}, last = {nullptr, 0};
  const int32_t number = external_book(book, read_le16(xti), read_le16(xti + 2), &first);
  if (number == 0 || external_book(book, read_le16(xti), read_le16(xti + 4), &last) == 0) return sheet_none;
  put_book_sheet(out, number, first);
  if (read_le16(xti + 4) != read_le16(xti + 2)) {
    put_text(out, ":");
    put_sheet(out, last);
  }
  put_text(out, "!");
  return sheet_named;
}

// A NAME record's name: flags (2: fBuiltin 0x20), chKey, cch, cce, two
// bytes, itab (the 1-based sheet of a sheet's name), four bytes, the
// string's flags byte and its characters (a built-in name's code instead).
text_span xls_name_text(const xls_book_names *book, uint32_t index, int64_t *sheet) {
  if (index < 1 || index > book->kept.name_count) return text_span{nullptr, 0};
  const xls_record &record = book->kept.names[index - 1];
  const uint8_t *d = record.data;
  if (record.length < 16) return text_span{nullptr, 0};
  const int32_t count = d[3];
  const int wide = d[14] & 1;
  if (15 + static_cast<int64_t>(count) * (wide ? 2 : 1) > record.length) return text_span{nullptr, 0};
  const uint16_t itab = read_le16(d + 8);
  *sheet = itab >= 1 && itab <= book->model->sheet_count ? itab - 1 : -1;
  if (!(read_le16(d) & 0x20)) return xls_text(d + 15, count, wide, nullptr);
  const char *builtin = builtin_name(wide ? read_le16(d + 15) : d[15]);
  if (builtin == nullptr) return text_span{nullptr, 0};
  char *text = static_cast<char *>(arena_alloc(32));
  return text_span{text, static_cast<int32_t>(std::snprintf(text, 32, "_xlnm.%s", builtin))};
}

bool put_xls_book_name(formula_buffer *out, const void *context, uint32_t index) {
  int64_t sheet;
  const text_span text = xls_name_text(static_cast<const xls_book_names *>(context), index, &sheet);
  put_text(out, text.ptr, text.len);
  return text.ptr != nullptr;
}

// A PtgNameX: into the workbook itself (its SUPBOOK says 0x0401), one of
// its names, with its sheet where it is a sheet's, else with "[0]!", as the
// twins write them; into an add-in (0x3A01), the add-in's function of that
// name; into another workbook, that workbook's name with its number
// ("[1]!Rate"). EXTERNNAME: options, four bytes, then a short string:
// count, flags, characters.
bool put_xls_book_external_name(formula_buffer *out, const void *context, uint32_t ixti, uint32_t index) {
  const xls_book_names *book = static_cast<const xls_book_names *>(context);
  const xls_record &table = book->kept.sheet_table;
  if (table.data == nullptr || table.length < 2 || ixti >= read_le16(table.data) ||
      2 + 6 * (static_cast<int64_t>(ixti) + 1) > table.length)
    return false;
  const uint16_t supporting = read_le16(table.data + 2 + 6 * ixti);
  if (supporting >= book->kept.book_count || book->kept.books[supporting].length < 4) return false;
  const uint16_t kind = read_le16(book->kept.books[supporting].data + 2);
  if (kind == 0x0401) {
    int64_t sheet;
    const text_span text = xls_name_text(book, index, &sheet);
    if (text.ptr == nullptr) return false;
    if (sheet >= 0) {
      put_sheet(out, book->model->sheets[sheet].name);
      put_text(out, "!");
    } else {
      put_text(out, "[0]!");
    }
    put_text(out, text.ptr, text.len);
    return true;
  }
  if (index < 1 || index > book->external[supporting].size()) return false;
  const xls_record &name = book->external[supporting][index - 1];
  if (name.length < 8 || 8 + name.data[6] * ((name.data[7] & 1) ? 2 : 1) > name.length) return false;
  const text_span text = xls_text(name.data + 8, name.data[6], name.data[7] & 1, nullptr);
  // Another workbook's name: "[1]!Rate".
  text_span unused;
  const int32_t number = kind == 0x3A01 ? 0 : external_book(book, supporting, -1, &unused);
  if (kind != 0x3A01 && number == 0) return false;
  if (number > 0) {
    char prefix[16];
    put_text(out, prefix, std::snprintf(prefix, sizeof prefix, "[%d]!", number));
  }
  put_text(out, text.ptr, text.len);
  return true;
}

const uint16_t record_externname = 0x0023, record_shrfmla = 0x04BC, record_array = 0x0221;

void keep_xls_book_names(part_buffer stream, xls_book_names *out) {
  std::memset(&out->kept, 0, sizeof out->kept);
  out->external.clear();
  int64_t position = 0;
  xls_record record;
  while (next_xls_record(stream, &position, &record) == 1 && record.type != record_eof) {
    keep_name_record(&out->kept, record);
    if (record.type == record_supbook) out->external.emplace_back();
    if (record.type == record_externname && !out->external.empty()) out->external.back().push_back(record);
  }
}

// A sheet's formula records: FORMULA (the cell: row, column, format; the
// cached value, 8 bytes; flags, 2; 4 bytes; cce, 2; the tokens, then their
// extra data to the record's end), and the SHRFMLA (the area, 6 bytes,
// two bytes, cce) and ARRAY (the area, 6, flags, 2, 4 bytes, cce) records
// after the cell that holds them first; not those of a chart's substream
// inside the sheet's.
sheet_formulas read_xls_formulas(part_buffer stream, int64_t offset) {
  sheet_formulas out;
  int64_t position = offset;
  xls_record record;
  int depth = 0;
  cell_key last = {-1, -1};
  while (next_xls_record(stream, &position, &record) == 1) {
    const uint8_t *d = record.data;
    if (record.type == record_bof) depth++;
    if (record.type == record_eof && --depth == 0) break;
    if (depth != 1) continue;
    int32_t at = -1;
    if (record.type == 0x0006 && record.length >= 22) {
      last = cell_key{read_le16(d), read_le16(d + 2)};
      at = 20;
    } else if (record.type == record_shrfmla && record.length >= 10) {
      at = 8;
    } else if (record.type == record_array && record.length >= 14) {
      at = 12;
    }
    if (at < 0) continue;
    const int32_t cce = read_le16(d + at);
    if (at + 2 + cce > record.length) continue;
    const stored_formula formula = {std::string(reinterpret_cast<const char *>(d + at + 2), static_cast<size_t>(cce)),
                                    std::string(reinterpret_cast<const char *>(d + at + 2 + cce),
                                                static_cast<size_t>(record.length - at - 2 - cce))};
    (record.type == 0x0006 ? out.cells : out.shared)[last] = formula;
  }
  return out;
}

// Every cell formula of every BIFF8 workbook of the corpus decodes, but
// for the classes the report counts; those with an .xlsx twin beside them
// (the same workbook saved by the application) read as its <f> texts.
TEST(FormulaCorpus, XlsFormulasDecodeAndReadAsTheirTwinsWrite) {
  const std::vector<std::string> names = corpus_xls_files();
  if (names.empty()) GTEST_SKIP() << corpus_xls_folder << " is absent";
  formula_tally alone, twinned;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    arena_trim();
    const std::string image = slurp(corpus_xls_folder + "/" + name);
    compound_file file;
    part_buffer stream;
    if (cfb_open(&file, image.data(), static_cast<int64_t>(image.size())) != cfb_done) continue;
    int found = cfb_read_named_stream(&file, "Workbook", &stream);
    if (found == cfb_absent) found = cfb_read_named_stream(&file, "Book", &stream);
    if (found != cfb_done) continue;
    workbook_model model;
    std::memset(&model, 0, sizeof model);
    model.na.min_length = INT32_MAX;
    xls_globals globals;
    if (read_xls_globals(stream, &model, &globals) != xls_done || globals.version != biff8) continue;
    static xls_book_names book;
    book.model = &model;
    keep_xls_book_names(stream, &book);
    const formula_resolver resolver = {put_xls_book_sheets, put_xls_book_name, put_xls_book_external_name, &book};
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string twin_path = corpus_path("apache-poi") + "/" + stem + ".xlsx";
    static opened_book markup;
    std::map<std::string, std::map<cell_key, std::string>> twin;
    const bool has_twin = std::ifstream(twin_path).good() && open_book(twin_path, false, &markup);
    if (has_twin) {
      twin = twin_formulas(&markup);
      close_package(&markup.package);
    }
    for (int64_t i = 0; i < model.sheet_count; i++) {
      const sheet_entry &entry = model.sheets[i];
      if (entry.kind != sheet_worksheet && entry.kind != sheet_macrosheet) continue;
      const std::string sheet(entry.name.ptr, static_cast<size_t>(entry.name.len));
      const auto theirs = twin.find(sheet);
      decode_sheet(read_xls_formulas(stream, entry.offset), &biff8_layout, &resolver,
                   theirs == twin.end() ? nullptr : &theirs->second, stem + " " + sheet, has_twin ? &twinned : &alone);
    }
    close_xls_globals(&globals);
  }
  report("xls with a twin", twinned);
  report("xls", alone);
  EXPECT_GT(alone.formulas, 50000);
  EXPECT_EQ(alone.decoded + alone.tables, alone.formulas);
  EXPECT_GT(twinned.compared, 20);
  EXPECT_EQ(twinned.matched, twinned.compared);
  EXPECT_EQ(twinned.decoded + twinned.tables, twinned.formulas);
}

}  // namespace
