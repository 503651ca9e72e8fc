// The streamed parse against a parse of the whole part: for every way of
// cutting a part into chunks, the same cells, counts and rows, or (where a
// cut lands inside a row's markup) a refusal that sends the read back to
// the whole part.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "chunks.h"

namespace {

xlsx_package test_package() {
  static const uint8_t date_styles[2] = {0, 1};
  static const uint8_t string_na[4] = {0, 0, 0, 0};
  // The model outlives every package made here; each call starts it afresh.
  static workbook_model model;
  std::memset(&model, 0, sizeof model);
  xlsx_package package;
  std::memset(&package, 0, sizeof package);
  package.model = &model;
  model.date_styles = const_cast<uint8_t *>(date_styles);
  model.date_style_count = 2;
  model.shared_string_na = const_cast<uint8_t *>(string_na);
  model.shared_string_count = 4;
  model.na.min_length = INT32_MAX;
  return package;
}

std::string sheet(const std::string &rows, const std::string &prefix = "") {
  return "<" + prefix + "worksheet><" + prefix + "dimension ref=\"A1:C9\"/><" + prefix + "sheetData>" + rows +
         "</" + prefix + "sheetData></" + prefix + "worksheet>";
}

std::string row(int r, int number = -1) {
  const std::string n = number == 0 ? "" : " r=\"" + std::to_string(number < 0 ? r : number) + "\"";
  return "<row" + n + "><c><v>" + std::to_string(r) + "</v></c><c t=\"s\"><v>" + std::to_string(r % 4) +
         "</v></c><c t=\"inlineStr\"><is><r><t>x</t></r><r><t>" + std::to_string(r) +
         "</t></r></is></c><c t=\"str\"><f>A1</f><v>s&amp;" + std::to_string(r) + "</v></c></row>";
}

std::string rows(int from, int to) {
  std::string out;
  for (int r = from; r <= to; r++) out += row(r);
  return out;
}

const sheet_window whole = {0, -1, 0, -1, 0, 0, -1, -1};

struct parsed {
  column_list list;
  int32_t prefix_length;  // of the element prefix the part was read with
  uint8_t used[4];
  int streamed;  // 1: the chunked parse kept its result
};

parsed parse_whole(const std::string &xml, const sheet_window &window, const na_set *na = nullptr) {
  parsed out;
  xlsx_package package = test_package();
  if (na != nullptr) package.model->na = *na;
  part_buffer part = {const_cast<char *>(xml.data()), static_cast<int64_t>(xml.size())};
  sheet_tags *tags = static_cast<sheet_tags *>(arena_alloc(sizeof(sheet_tags)));
  make_sheet_tags(part.bytes, part.length, tags);
  reset_column_list(&out.list, nullptr);
  std::memset(out.used, 0, 4);
  parse_whole_part(part, &out.list, &window, tags, &package, out.used);
  out.prefix_length = tags->prefix.len;
  out.streamed = 0;
  return out;
}

// A streamed parse of the part cut into chunks of the given sizes: the
// fast one, and where it refuses, the careful one (as the reader does).
// streamed is 1 when the fast parse kept its result, 2 when the careful
// one did, 0 when both refused (the reader then parses the part whole).
parsed parse_chunked(const std::string &xml, std::vector<uint64_t> sizes, uint64_t headroom,
                     const sheet_window &window, const na_set *na = nullptr) {
  parsed out;
  out.prefix_length = 0;
  xlsx_package package = test_package();
  if (na != nullptr) package.model->na = *na;
  for (int careful = 0; careful <= 1; careful++) {
    memory_chunks chunks;
    chunks.bytes = xml;
    chunks.sizes = sizes;
    chunks.headroom = headroom;
    chunks.position = 0;
    chunks.turn = 0;
    chunks.outstanding = 0;
    const chunk_source source = memory_source(&chunks);
    sheet_tags *tags = static_cast<sheet_tags *>(arena_alloc(sizeof(sheet_tags)));
    std::memset(tags, 0, sizeof *tags);
    reset_column_list(&out.list, nullptr);
    std::memset(out.used, 0, 4);
    if (parse_streamed(&source, &out.list, &window, tags, &package, out.used, careful)) {
      out.prefix_length = tags->prefix.len;
      out.streamed = careful + 1;
      return out;
    }
  }
  out.streamed = 0;
  return out;
}

std::string span_text(const column_store &s, int64_t r) {
  const text_span t = span_at(&s, r);
  return std::string(t.ptr, static_cast<size_t>(t.len));
}

void expect_same(const parsed &a, const parsed &b, const std::string &what) {
  ASSERT_EQ(a.list.count, b.list.count) << what;
  EXPECT_EQ(a.list.min_row, b.list.min_row) << what;
  EXPECT_EQ(a.list.max_row, b.list.max_row) << what;
  EXPECT_EQ(a.list.truncated_row, b.list.truncated_row) << what;
  EXPECT_EQ(a.list.over_limit_row, b.list.over_limit_row) << what;
  EXPECT_EQ(a.list.missing_strings, b.list.missing_strings) << what;
  EXPECT_EQ(a.prefix_length, b.prefix_length) << what;
  EXPECT_EQ(std::memcmp(a.used, b.used, 4), 0) << what;
  for (int32_t c = 0; c < a.list.count; c++) {
    const column_store &x = a.list.stores[c];
    const column_store &y = b.list.stores[c];
    EXPECT_EQ(std::memcmp(&x.counts, &y.counts, sizeof x.counts), 0) << what << " column " << c;
    for (int64_t r = 0; r <= a.list.max_row; r++) {
      const uint8_t k = kind_at(&x, r);
      ASSERT_EQ(k, kind_at(&y, r)) << what << " cell " << c << "," << r;
      if (k == kind_number || k == kind_shared || k == kind_date || k == kind_boolean) {
        EXPECT_EQ(value_at(&x, r), value_at(&y, r)) << what;
      }
      if (k == kind_text) {
        EXPECT_EQ(span_text(x, r), span_text(y, r)) << what << " cell " << c << "," << r;
      }
    }
  }
}

// Every cut of the part into chunks of n bytes, for many n, with carry
// room too small and large enough.
void expect_every_cut_matches(const std::string &xml, const sheet_window &window, const std::string &what,
                              int *refused = nullptr, int *careful = nullptr) {
  const parsed reference = parse_whole(xml, window);
  const std::vector<std::vector<uint64_t>> cuttings = {{16}, {17}, {23, 5, 61}, {64}, {97}, {250},
                                                       {1000}, {xml.size()}, {xml.size() + 9}};
  for (const auto &sizes : cuttings) {
    for (uint64_t headroom : {uint64_t{0}, uint64_t{40}, uint64_t{4096}}) {
      const parsed chunked = parse_chunked(xml, sizes, headroom, window);
      const std::string where = what + " [chunk " + std::to_string(sizes[0]) + ", room " + std::to_string(headroom) + "]";
      if (chunked.streamed == 2 && careful != nullptr) (*careful)++;
      if (chunked.streamed) {
        expect_same(chunked, reference, where);
      } else if (refused != nullptr) {
        (*refused)++;
      } else {
        ADD_FAILURE() << "refused: " << where;
      }
    }
  }
}

TEST(StreamedParse, EveryCutGivesTheWholePartsCells) {
  const sheet_window windows[] = {whole, {3, 15, 1, 3, 0, 0, -1, -1}, {0, 6, 0, -1, 0, 0, -1, -1}};
  const std::pair<const char *, std::string> cases[] = {
      {"numbered rows", sheet(rows(1, 30))},
      {"rows without numbers", sheet(row(1, 0) + row(2, 0) + row(5) + row(6, 0) + rows(8, 12))},
      {"rows out of order", sheet(rows(10, 20) + rows(1, 9) + rows(21, 25))},
      {"prefixed elements", sheet("<x:row r=\"1\"><x:c><x:v>5</x:v></x:c></x:row><x:row r=\"2\"><x:c t=\"inlineStr\">"
                                  "<x:is><x:t>hi</x:t></x:is></x:c></x:row>", "x:")},
      {"one long row", sheet("<row r=\"1\">" + std::string(3000, ' ') + "<c><v>1</v></c><c t=\"inlineStr\"><is><t>" +
                             std::string(700, 'y') + "</t></is></c></row>" + rows(2, 4))},
      {"empty rows and cells", sheet("<row r=\"1\"/><row r=\"2\"><c r=\"B2\"/></row>" + rows(3, 5) + "<row r=\"9\"/>")},
      {"no sheetData", "<worksheet>" + rows(1, 5) + "</worksheet>"},
      {"cut off between rows", sheet(rows(1, 9)).substr(0, sheet(rows(1, 9)).size() - 25)},
      {"cut off inside a row", sheet(rows(1, 9)).substr(0, sheet(rows(1, 9)).size() - 60)},
      {"row beyond the limit", sheet(rows(1, 4) + row(5, 1048577) + rows(6, 9))},
      {"row beyond 32 bits", sheet(rows(1, 4) + "<row r=\"4294967297\"><c><v>1</v></c></row>" + rows(6, 9))},
      {"row beyond 64 bits", sheet(rows(1, 4) + "<row r=\"99999999999999999999\"/>" + rows(6, 9))},
      {"empty part", ""},
  };
  for (const sheet_window &window : windows) {
    for (const auto &c : cases) expect_every_cut_matches(c.second, window, c.first);
  }
}

// The number a message names is the one the part writes: exact up to what
// 64 bits hold, -1 beyond.
TEST(StreamedParse, RowsBeyondTheLimitKeepTheirNumbers) {
  const std::pair<std::string, int64_t> cases[] = {
      {"1048577", 1048577}, {"4294967297", 4294967297LL}, {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", -1}, {"123456789012345678901234567890", -1}};
  for (const auto &c : cases) {
    const parsed p = parse_whole(sheet(rows(1, 3) + "<row r=\"" + c.first + "\"><c><v>1</v></c></row>"), whole);
    EXPECT_EQ(p.list.over_limit_row, c.second) << c.first;
  }
}

TEST(StreamedParse, ACutInsideARowIsParsedCarefullyOrRefused) {
  // A CDATA section or a comment inside a row may hold "<row" text. The
  // fast parse cuts there and refuses; the careful one, which looks for
  // the cut walking over such markup, reads what the whole part reads.
  // Malformed rows may still be refused (the part is then read whole).
  const std::pair<const char *, std::string> cases[] = {
      {"row tag in CDATA", sheet(rows(1, 5) + "<row r=\"6\"><c t=\"str\"><v><![CDATA[a<row r=\"99\">b]]></v></c></row>" +
                                 rows(7, 12))},
      {"row tag in a comment in a row", sheet(rows(1, 5) + "<row r=\"6\"><!-- <row r=\"98\"><c><v>9</v></c> -->"
                                              "<c><v>6</v></c></row>" + rows(7, 12))},
      {"unclosed value", sheet(rows(1, 5) + "<row r=\"6\"><c><v>1" + rows(7, 12))},
      {"unclosed cell tag", sheet(rows(1, 5) + "<row r=\"6\"><c r=\"A6\"" + rows(7, 12))},
  };
  int refused = 0;
  int careful = 0;
  for (int i = 0; i < 2; i++) expect_every_cut_matches(cases[i].second, whole, cases[i].first, nullptr, &careful);
  for (int i = 2; i < 4; i++) expect_every_cut_matches(cases[i].second, whole, cases[i].first, &refused, &careful);
  EXPECT_GE(careful, 1);
}

TEST(StreamedParse, MarkupBetweenRowsIsPassedOverOnEveryCut) {
  // Comments, processing instructions and CDATA between rows may hold
  // anything, row tags included; padding may take any number of chunks;
  // nothing after the end of sheetData is a row.
  const std::string pad(5000, ' ');
  const std::pair<const char *, std::string> cases[] = {
      {"row tag in a comment", sheet(rows(1, 3) + "<!-- <row r=\"2\"><c><v>99</v></c></row> -->" + rows(4, 6))},
      {"comment before sheetData", "<worksheet><!-- <sheetData><row r=\"1\"><c><v>7</v></c></row></sheetData> -->"
                                   "<sheetData>" + rows(1, 4) + "</sheetData></worksheet>"},
      {"processing instruction", sheet(rows(1, 2) + "<?quon <row r=\"9\"> ?>" + rows(3, 4))},
      {"CDATA between rows", sheet(rows(1, 2) + "<![CDATA[</row><row r=\"3\"><c><v>5</v></c>]]>" + rows(4, 5))},
      {"comment in a cell", sheet("<row r=\"1\"><c><!-- <v>99</v> --><v>1</v></c><c><f>A1<!-- </f> --></f><v>2</v></c></row>" +
                                  rows(2, 3))},
      {"padding between rows", sheet(rows(1, 2) + pad + pad + rows(3, 4) + pad)},
      {"padding after an empty row", sheet(rows(1, 2) + "<row r=\"3\" ht=\"20\"/>" + pad + pad + rows(4, 5))},
      {"padding before sheetData", "<worksheet>" + pad + "<sheetData>" + rows(1, 3) + "</sheetData></worksheet>"},
      // The rows start after the start tag's ">", however far a cut finds it.
      {"padding inside the sheetData tag", "<worksheet><sheetData" + pad + ">" + rows(1, 3) + "</sheetData></worksheet>"},
      {"a sheetData tag left open", "<worksheet><!-- <sheetData/> --><sheetData" + pad + rows(1, 3) + "</sheetData></worksheet>"},
      {"rows after sheetData", "<worksheet><sheetData>" + rows(1, 3) + "</sheetData><mergeCells>" + pad +
                               "</mergeCells><sheetData>" + rows(4, 6) + "</sheetData></worksheet>"},
      {"prefixed, with a comment", sheet("<x:row r=\"1\"><x:c><x:v>5</x:v></x:c></x:row><!-- <x:row r=\"1\"> -->"
                                         "<x:row r=\"2\"><x:c><x:v>6</x:v></x:c></x:row>", "x:")},
  };
  for (const auto &c : cases) expect_every_cut_matches(c.second, whole, c.first);
  // The markup is no cells: the comment's row 2 holds no 99, and rows
  // after the end of sheetData are none.
  const parsed comment = parse_whole(cases[0].second, whole);
  EXPECT_EQ(value_at(&comment.list.stores[0], 1), 2);
  const parsed after = parse_whole(cases[10].second, whole);
  EXPECT_EQ(after.list.max_row, 2);
  const parsed in_cell = parse_whole(cases[4].second, whole);
  EXPECT_EQ(value_at(&in_cell.list.stores[0], 0), 1);
  EXPECT_EQ(value_at(&in_cell.list.stores[1], 0), 2);
}

// A text is stored as the cell shows it, decoded once while the part is
// parsed, whole or in chunks (whose bytes are then reused): references,
// escapes and CDATA sections decoded, the runs of a rich inline string
// joined. A text that is NA only once decoded is NA; one decoded from long
// markup still counts as a text where types are guessed.
TEST(StoredText, TextsAreStoredDecodedWholeAndInChunks) {
  const std::string long_text(70000, 'x');  // past a quarter of a text block: room of its own
  const std::string na = "(NA)";
  const std::string na_text = "(NA text)";
  const std::pair<std::string, std::string> cases[] = {  // a cell, and the text stored
      {"<c t=\"inlineStr\"><is><t>a &amp; b &lt;c&gt;</t></is></c>", "a & b <c>"},
      {"<c t=\"inlineStr\"><is><r><t>x</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> &#38; y</t></r>"
       "<rPh sb=\"0\" eb=\"1\"><t>reading</t></rPh></is></c>", "x & y"},
      {"<c t=\"inlineStr\"><is><r><t>ab</t></r><r><t>cd</t></r></is></c>", "abcd"},
      {"<c t=\"str\"><v>one_x000D_two</v></c>", "one\rtwo"},
      {"<c t=\"str\"><f>A1</f><v><![CDATA[a<b&amp;]]></v></c>", "a<b&amp;"},
      {"<c><v>1 &amp; 2</v></c>", "1 & 2"},
      {"<c t=\"str\"><v>plain</v></c>", "plain"},
      {"<c t=\"str\"><v>N&#65;</v></c>", na},
      {"<c t=\"inlineStr\"><is><r><t> N</t></r><r><t>A </t></r></is></c>", na},
      {"<c t=\"str\"><v>" + std::string(4100, ' ') + "N&#65;</v></c>", na_text},
      {"<c t=\"inlineStr\"><is><r><t>N</t></r><r><t>A</t></r>" + std::string(4100, ' ') + "</is></c>", na_text},
      {"<c t=\"str\"><v>" + long_text + "&amp;</v></c>", long_text + "&"},
      {"<c t=\"inlineStr\"><is><t>&quot;q&quot;</t></is></c>", "\"q\""},
  };
  const int count = static_cast<int>(sizeof cases / sizeof cases[0]);
  std::string body;
  for (int i = 0; i < count; i++) body += "<row r=\"" + std::to_string(i + 1) + "\">" + cases[i].first + "</row>";
  const std::string xml = sheet(body);
  const char na_bytes[] = "NA";
  text_span na_texts[1] = {{na_bytes, 2}};
  const na_set na_set_of_call = {na_texts, nullptr, 1, 0, 2, 2};
  const parsed results[] = {parse_whole(xml, whole, &na_set_of_call), parse_chunked(xml, {7}, 0, whole, &na_set_of_call),
                            parse_chunked(xml, {64, 3}, 4096, whole, &na_set_of_call)};
  for (const parsed &p : results) {
    ASSERT_EQ(p.list.count, 1);
    EXPECT_EQ(p.list.stores[0].counts.cells, count);
    EXPECT_EQ(p.list.stores[0].counts.texts, count - 2);
    for (int i = 0; i < count; i++) {
      const std::string what = "row " + std::to_string(i + 1) + (p.streamed ? " in chunks" : " whole");
      if (cases[i].second == na || cases[i].second == na_text) {
        EXPECT_EQ(kind_at(&p.list.stores[0], i), cases[i].second == na ? kind_na : kind_na_text) << what;
      } else {
        ASSERT_EQ(kind_at(&p.list.stores[0], i), kind_text) << what;
        EXPECT_EQ(span_text(p.list.stores[0], i), cases[i].second) << what;
      }
    }
  }
}

// What a parse marked of hidden rows (a row_mark digit for each of the
// first eight rows), hidden columns (a digit for each of the first eight)
// and rows the sheet does not list.
std::string marks_text(const hidden_marks *marks) {
  std::string out;
  for (int r = 0; r < 8; r++) out += static_cast<char>('0' + marks->rows[r]);
  out += " ";
  for (int c = 0; c < 8; c++) out += static_cast<char>('0' + marks->cols[c]);
  return out + (marks->unlisted_hidden ? " unlisted hidden" : "");
}

TEST(HiddenMarks, EveryCutMarksWhatTheWholePartMarks) {
  // Rows 3 and 6 hidden, 5 not listed; columns B:C and E:F hidden (the
  // second by a col element longer than most chunks), D shown.
  const std::string cols = "<cols><col min=\"2\" max=\"3\" hidden=\"true\"/><col min=\"5\" max=\"6\"" +
                           std::string(600, ' ') + "hidden=\"1\"/><col min=\"4\" max=\"4\" hidden=\"0\"/></cols>";
  const std::string body = rows(1, 2) + "<row r=\"3\" hidden=\"1\"><c><v>3</v></c></row>" + row(4) +
                           "<row r=\"6\" spans=\"1:1\" hidden=\"1\"/>";
  const std::pair<const char *, std::string> cases[] = {
      {"cols and rows", "<worksheet><sheetFormatPr zeroHeight=\"1\"/>" + cols + "<sheetData>" + body +
                        "</sheetData></worksheet>"},
      {"prefixed", "<x:worksheet><x:sheetFormatPr zeroHeight=\"1\"/>" + std::string("<x:cols><x:col min=\"2\" max=\"3\" "
                   "hidden=\"1\"/><x:col min=\"5\" max=\"6\" hidden=\"1\"/></x:cols><x:sheetData>") +
                   "<x:row r=\"1\"/><x:row r=\"2\"/><x:row r=\"3\" hidden=\"1\"/><x:row r=\"4\"/>"
                   "<x:row r=\"6\" hidden=\"1\"/></x:sheetData></x:worksheet>"},
  };
  for (const auto &c : cases) {
    hidden_marks *whole_marks = make_hidden_marks(true, true);
    sheet_window window = whole;
    window.hidden = whole_marks;
    parse_whole(c.second, window);
    EXPECT_EQ(marks_text(whole_marks), "11210200 01101100 unlisted hidden") << c.first;
    for (uint64_t size : {uint64_t{16}, uint64_t{23}, uint64_t{97}, uint64_t{250}, uint64_t{c.second.size()}}) {
      window.hidden = make_hidden_marks(true, true);
      parse_chunked(c.second, {size}, 40, window);
      EXPECT_EQ(marks_text(window.hidden), marks_text(whole_marks)) << c.first << " in chunks of " << size;
    }
  }
  // A col element inside a comment, or after sheetData, hides nothing; a
  // read that asks for no marks reads the same cells.
  const std::string stray = "<worksheet><!-- <col min=\"1\" max=\"1\" hidden=\"1\"/> --><sheetData>" + rows(1, 3) +
                            "</sheetData><cols><col min=\"2\" max=\"2\" hidden=\"1\"/></cols></worksheet>";
  sheet_window window = whole;
  window.hidden = make_hidden_marks(true, true);
  const parsed marked = parse_whole(stray, window);
  EXPECT_EQ(marks_text(window.hidden), "11100000 00000000");
  expect_same(marked, parse_whole(stray, whole), "marks asked for or not");
}

TEST(StreamedParse, LastRowTagNeedsItsBoundaryInView) {
  prefixed_tag row_tag;
  tag_prefix none = {};
  make_tag(&none, "<", "row", &row_tag);
  const std::string a = "<row r=\"1\"/><rowBreaks/><row";
  EXPECT_EQ(last_row_tag(a.data() + 1, end_of(a), &row_tag), nullptr);
  const std::string b = a + " r=\"2\"/>";
  EXPECT_EQ(last_row_tag(b.data() + 1, end_of(b), &row_tag), b.data() + a.size() - 4);
  const std::string c = "<row r=\"1\"><c/></row><rowBreaks/>";
  EXPECT_EQ(last_row_tag(c.data() + 1, end_of(c), &row_tag), nullptr);
}

}  // namespace
