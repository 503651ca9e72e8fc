#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "harness.h"

namespace {

std::string str(text_span s) { return std::string(s.ptr, static_cast<size_t>(s.len)); }

TEST(FindTag, RequiresABoundaryAfterTheTagText) {
  const std::string rows = "<rows><rowBreaks/><row r=\"1\">";
  EXPECT_EQ(find_tag(rows.data(), end_of(rows), "<row") - rows.data(), 18);
  const std::string tail = "xx<row";  // a tag text ending the range matches
  EXPECT_EQ(find_tag(tail.data(), end_of(tail), "<row") - tail.data(), 2);
  const std::string sheets = "<sheets><sheet/>";
  EXPECT_EQ(find_tag(sheets.data(), end_of(sheets), "<sheet") - sheets.data(), 8);
  EXPECT_EQ(find_tag(sheets.data(), sheets.data() + 7, "<sheet"), nullptr);
  EXPECT_EQ(find_substring(nullptr, nullptr, "<a"), nullptr);
  EXPECT_EQ(find_substring(tail.data(), tail.data() + 1, "<row"), nullptr);
  const std::string repeat = "aaab";
  EXPECT_EQ(find_substring(repeat.data(), end_of(repeat), "ab") - repeat.data(), 2);
}

struct attribute_case {
  std::string inside;                             // the bytes after the tag name
  std::vector<std::pair<std::string, std::string>> expected;
};

TEST(NextAttribute, WalksAttributesTheWayWritersSpellThem) {
  const attribute_case cases[] = {
      {" r=\"B2\" s=\"3\" t=\"s\">", {{"r", "B2"}, {"s", "3"}, {"t", "s"}}},
      {" r = 'A1'\tt=\"n\"/>", {{"r", "A1"}, {"t", "n"}}},
      {"\tname=\"x\">", {{"name", "x"}}},
      {" a=\"1>2\" b='say \"hi\"'>", {{"a", "1>2"}, {"b", "say \"hi\""}}},
      {" a\t=\"x\">", {{"a\t", "x"}}},                // a tab does not end a name
      {" novalue other=\"v\">", {{"novalue", "v"}}},  // no "=": pairs with the next value
      {" a=\n\"x\">", {}},                            // a line break before the quote ends it
      {" a=\"open>", {}},                             // no closing quote
      {"/>", {}},
      {">", {}},
      {" a=b>", {}},
  };
  for (const attribute_case &c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    xml_attribute a;
    const char *p = c.inside.data();
    while ((p = next_attribute(p, end_of(c.inside), &a)) != nullptr) got.emplace_back(str(a.name), str(a.value));
    EXPECT_EQ(got, c.expected) << c.inside;
  }
}

TEST(EndOfTag, ReportsEmptyElements) {
  int empty = -1;
  const std::string open = " r=\"1\">rest";
  EXPECT_EQ(end_of_tag(open.data(), end_of(open), &empty) - open.data(), 7);
  EXPECT_EQ(empty, 0);
  const std::string closed = " />x";
  EXPECT_EQ(end_of_tag(closed.data(), end_of(closed), &empty) - closed.data(), 3);
  EXPECT_EQ(empty, 1);
  // A slash in an attribute's value is no empty element's.
  const std::string valued = " a=\"1/2\" b='http://x/y'>z";
  EXPECT_EQ(end_of_tag(valued.data(), end_of(valued), &empty) - valued.data(), 24);
  EXPECT_EQ(empty, 0);
  const std::string cut = " / ";
  EXPECT_EQ(end_of_tag(cut.data(), end_of(cut), &empty), end_of(cut));
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(end_of_tag(end_of(cut), end_of(cut), &empty), end_of(cut));
  EXPECT_EQ(empty, 0);
}

TEST(TrimSpan, RemovesOuterWhiteSpaceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\r\nabc d \n", "abc d"}, {"   ", ""}, {"", ""}, {"x", "x"}, {"\xc2\xa0x", "\xc2\xa0x"}};
  for (const auto &c : cases) {
    EXPECT_EQ(str(trim_span(text_span{c.first.data(), static_cast<int32_t>(c.first.size())})), c.second);
  }
}

TEST(Indices, ColumnLettersAndDecimalIndices) {
  const std::pair<std::string, int32_t> columns[] = {
      {"A1", 0}, {"z", 25}, {"AA10", 26}, {"XFD1048576", 16383}, {"B", 1},
      {"1", -1}, {"", -1}, {"$A$1", -1}, {"ABCDEFGH", INT32_MAX - 1}, {"FXSHRXW", INT32_MAX - 1}};
  for (const auto &c : columns)
    EXPECT_EQ(column_index(c.first.data(), static_cast<int32_t>(c.first.size())), c.second) << c.first;
  const std::pair<std::string, int32_t> indices[] = {
      {"", 0}, {"12ab", 12}, {"x1", 0}, {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX}, {"99999999999999", INT32_MAX}, {"0012", 12}};
  for (const auto &c : indices)
    EXPECT_EQ(parse_index(c.first.data(), static_cast<int32_t>(c.first.size())), c.second) << c.first;
  // Row numbers reach messages as written, up to what 64 bits hold.
  const std::pair<std::string, int64_t> wide[] = {
      {"", 0}, {"12ab", 12}, {"4294967297", 4294967297LL}, {"0009223372036854775807", INT64_MAX},
      {"9223372036854775808", -1}, {"99999999999999999999", -1}, {"1048577", 1048577}};
  for (const auto &c : wide)
    EXPECT_EQ(parse_index64(c.first.data(), static_cast<int32_t>(c.first.size())), c.second) << c.first;
}

std::string decode(const std::string &in) {
  std::string out(in.size(), '\0');
  out.resize(static_cast<size_t>(decode_entities(in.data(), static_cast<int32_t>(in.size()), &out[0])));
  return out;
}

TEST(DecodeEntities, ReplacesOneLevelOfKnownReferences) {
  const std::pair<std::string, std::string> cases[] = {
      {"a &amp; b", "a & b"},
      {"&amp;amp;", "&amp;"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#65;&#x41;&#X41;", "AAA"},
      {"&#0065;", "A"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},
      {"&#1114112;", "&#1114112;"},
      {"&#x110000;", "&#x110000;"},
      {"&#00000065;", "&#00000065;"},
      {"&#x0000041;", "&#x0000041;"},
      {"&#xD800;", "&#xD800;"},
      {"&#0;", "&#0;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#65", "&#65"},
      {"&nbsp;", "&nbsp;"},
      {"&AMP;&Lt;", "&AMP;&Lt;"},
      {"x&am", "x&am"},
      {"&", "&"},
      {"&#1;", "\x01"},
      {"caf\xc3\xa9 &amp; cr\xc3\xa8me", "caf\xc3\xa9 & cr\xc3\xa8me"},
  };
  for (const auto &c : cases) EXPECT_EQ(decode(c.first), c.second) << c.first;
  EXPECT_EQ(decode_entities("abc", 0, nullptr), 0);
}

TEST(DecodeUtf8, AcceptsStrictUtf8Only) {
  const std::pair<std::string, int> cases[] = {
      {"A", 1},           {"\xc3\xa9", 2},     {"\xe2\x82\xac", 3}, {"\xf0\x9f\x98\x80", 4},
      {"\xc3\x28", 0},    {"\xc0\x80", 0},     {"\xc1\xbf", 0},     {"\xe0\x9f\xbf", 0},
      {"\xed\xa0\x80", 0}, {"\xf4\x90\x80\x80", 0}, {"\xf5\x80\x80\x80", 0}, {"\x80", 0},
      {"\xff", 0},        {"\xe2\x82", 0},
  };
  for (const auto &c : cases) {
    uint32_t cp = 0;
    EXPECT_EQ(decode_utf8_char(c.first.data(), end_of(c.first), &cp), c.second) << c.first;
  }
}

std::vector<std::string> runs(const std::string &item, const char *prefix_text = "") {
  tag_prefix prefix;
  std::snprintf(prefix.bytes, sizeof prefix.bytes, "%s", prefix_text);
  prefix.len = static_cast<int32_t>(std::strlen(prefix_text));
  std::vector<std::string> out;
  text_span run;
  const char *p = item.data();
  while ((p = next_text_run(p, end_of(item), &prefix, &run)) != nullptr) out.push_back(str(run));
  return out;
}

TEST(NextTextRun, FindsTextRunsAndSkipsPhoneticReadings) {
  using v = std::vector<std::string>;
  EXPECT_EQ(runs("<t>x</t>"), v{"x"});
  EXPECT_EQ(runs("<t xml:space=\"preserve\"> x </t>"), v{" x "});
  EXPECT_EQ(runs("<t/>"), v{""});
  EXPECT_EQ(runs("<r><rPr><b/></rPr><t>a</t></r><r><t>b</t></r>"), (v{"a", "b"}));
  EXPECT_EQ(runs("<t>base</t><rPh sb=\"0\" eb=\"1\"><t>reading</t></rPh><phoneticPr/>"), v{"base"});
  EXPECT_EQ(runs("<t\tx=\"1\">no</t>"), v{});
  EXPECT_EQ(runs("<t>a</t><t>unterminated"), v{"a"});
  EXPECT_EQ(runs("<rPh><t>only reading</t>"), v{});
  EXPECT_EQ(runs("<tab>x</tab><t>y</t>"), v{"y"});
  EXPECT_EQ(runs("<t>a&amp;b</t>"), v{"a&amp;b"});
  // CDATA content may hold what would end a run
  EXPECT_EQ(runs("<t><![CDATA[a</t>b]]></t><t>c</t>"), (v{"<![CDATA[a</t>b]]>", "c"}));
  EXPECT_EQ(runs("<t><![CDATA[open</t>"), v{});
}

TEST(NextTextRun, ReadsOnlyElementsWithThePartsPrefix) {
  using v = std::vector<std::string>;
  const std::string item = "<x:r><x:t>a</x:t></x:r><x:r><x:t xml:space=\"preserve\"> b</x:t></x:r>"
                           "<x:rPh><x:t>reading</x:t></x:rPh><t>other</t><y:t>other</y:t><x:t/>";
  EXPECT_EQ(runs(item, "x:"), (v{"a", " b", ""}));
  EXPECT_EQ(runs(item), v{"other"});
  EXPECT_EQ(runs("<ns0:t>a</ns0:t>", "ns0:"), v{"a"});
}

std::string decoded_text(const std::string &in) {
  std::string out(in.size(), '\0');
  out.resize(static_cast<size_t>(decode_text(in.data(), static_cast<int32_t>(in.size()), &out[0])));
  return out;
}

TEST(DecodeText, ReferencesCdataEscapesAndLineEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"a_x000D_b", "a\rb"},
      {"_x005F_x000D_", "_x000D_"},
      {"_x005f__x000a_", "_\n"},
      {"x_x0000_y", "xy"},
      {"_x00E9_", "\xc3\xa9"},
      {"_xD83D__xDE00_", "\xf0\x9f\x98\x80"},
      {"_xD83D_x", "\xef\xbf\xbdx"},
      {"_xDBFF__xD800_", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"_x12_ _x123G_ _x1234 x1234_ _X1234_", "_x12_ _x123G_ _x1234 x1234_ _X1234_"},
      {"&amp;x0041_ &#95;x0041_", "&x0041_ A"},
      {"<![CDATA[&amp;<>]]>&lt;", "&amp;<><"},
      {"<![CDATA[_x0041_]]>", "A"},
      {"<![CDATA[unclosed &amp;", "unclosed &amp;"},
      {"a<b", "a<b"},
      {"a\r\nb\rc\r", "a\nb\nc\n"},
      {"\r\r\n\n\r", "\n\n\n\n"},
      {"_x000D_\r\n&#13;\r", "\r\n\r\n"},
      {"<![CDATA[\r\n&amp;\r]]>\r", "\n&amp;\n\n"},
      {"_", "_"},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(decoded_text(c.first), c.second) << c.first;
  // Text that decodes to itself needs no copy, but any "<" is taken as
  // possible markup (element text holds none but CDATA).
  for (const auto &c : cases) {
    const bool same = c.first == c.second && c.first.find('<') == std::string::npos;
    EXPECT_EQ(text_needs_decoding(c.first.data(), static_cast<int32_t>(c.first.size())), same ? 0 : 1) << c.first;
  }
  EXPECT_EQ(text_needs_decoding("a_b_x004", 8), 0);
}

TEST(ElementPrefix, TakenFromTheNamedElement) {
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\"?><worksheet><sheetData/>", ""},
      {"<x:worksheet xmlns:x=\"m\"><x:sheetData>", "x:"},
      {"<ns0:worksheet><ns0:sheetPr/><ns0:sheetData/>", "ns0:"},
      {"<!-- sheetData --><a:sheetDataX/><b:sheetData>", "b:"},
      {"</y:sheetData><sheetData>", ""},
      {"<worksheet/>", ""},
      {"<aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:sheetData>", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:"},
      {"<" + std::string(255, 'p') + ":sheetData>", ""},
      {"<1x:sheetData><sheetData>", ""},
      {"<-x:sheetData><_y.2-z:sheetData>", "_y.2-z:"},
  };
  for (const auto &c : cases) {
    tag_prefix prefix;
    find_element_prefix(c.first.data(), end_of(c.first), "sheetData", &prefix);
    EXPECT_EQ(std::string(prefix.bytes, static_cast<size_t>(prefix.len)), c.second) << c.first;
  }
}

}  // namespace

namespace {

// A range of 2.2 GiB whose pages are never written (so never committed):
// text spans are 32-bit, and values or runs of 2 GiB or more must not
// wrap their lengths.
struct huge_range {
  char *bytes = nullptr;
  size_t size = (size_t{1} << 31) + (size_t{1} << 27);
  huge_range() { bytes = static_cast<char *>(platform_map_pages(size, false)); }
  ~huge_range() { platform_unmap_pages(bytes, size); }
};

// Scanning 2.2 GiB of fresh pages takes seconds (every page faults in), so
// this runs only with QUON_HUGE_TESTS set.
TEST(HugeParts, LengthsOf2GiBOrMoreNeverWrap) {
  if (std::getenv("QUON_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set QUON_HUGE_TESTS to run";
  huge_range range;
  if (range.bytes == nullptr) GTEST_SKIP() << "cannot map 2.2 GiB";
  char *end = range.bytes + range.size;
  std::memcpy(range.bytes, " r=\"", 4);
  end[-2] = '"';
  end[-1] = '>';
  xml_attribute a;
  EXPECT_EQ(next_attribute(range.bytes, end, &a), nullptr);  // the value is too long to be one

  std::memcpy(range.bytes, "<t>", 3);
  std::memcpy(end - 4, "</t>", 4);
  text_span run;
  EXPECT_EQ(next_text_run(range.bytes, end, nullptr, &run), end);
  EXPECT_EQ(run.len, INT32_MAX);
  EXPECT_EQ(run.ptr, range.bytes + 3);
}

}  // namespace
