// The OpenDocument spreadsheet's cores: the sheet list and names read
// from a document's content, and a table's cells into the stores, from
// markup written here (every value type, the forms of text, repetition,
// the window, hidden rows and columns, merged areas, damage), cut into
// chunks at every offset; then every sheet of the corpus's .ods, and what
// their .xlsx twins say of the same sheets.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "chunks.h"

namespace {

// A null pointer prints as "<null>" rather than as empty text, so a test can tell a value that is
// absent from one that is empty. The names test relies on this for names that carry no formula.
std::string str(text_span s) { return s.ptr == nullptr ? std::string("<null>") : std::string(s.ptr, static_cast<size_t>(s.len)); }

// The string starts with a space because content() pastes it straight after the root element's
// name. PrefixesAreTheDocumentsOwn also searches a document for exactly this text and cuts it out,
// so the two uses must go on sharing one constant.
const char *const namespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";

// A content.xml: automatic styles, then the spreadsheet's tables and what
// follows them.
std::string content(const std::string &tables, const std::string &styles = "") {
  // Both arguments go in as raw markup, so a caller can hand over broken or misplaced elements.
  // The root tag is long: its namespace declarations start at byte 63, which is why the damage
  // test's cut at byte 100 falls inside that tag.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content") + namespaces +
         " office:version=\"1.3\"><office:automatic-styles>" + styles +
         "</office:automatic-styles><office:body><office:spreadsheet>" + tables +
         "</office:spreadsheet></office:body></office:document-content>";
}

// The name is written without escaping, so a caller that wants "<" or "&" in it passes the entity.
// The attributes follow the name's closing quote directly and must bring their own leading space.
std::string table(const std::string &name, const std::string &rows, const std::string &attributes = "") {
  return "<table:table table:name=\"" + name + "\"" + attributes + ">" + rows + "</table:table>";
}

// As in table(), the attributes need a leading space. The cells are pasted in as they are, so one
// string may hold several cells, comments or nothing.
std::string row(const std::string &cells, const std::string &attributes = "") {
  return "<table:table-row" + attributes + ">" + cells + "</table:table-row>";
}

// Unlike row() and table(), this writes the space before the attributes itself. With nothing
// inside, it gives a self-closing tag, so the cases built from it cover both ways of ending a
// cell.
std::string cell(const std::string &attributes, const std::string &inside = "") {
  if (inside.empty()) return "<table:table-cell " + attributes + "/>";
  return "<table:table-cell " + attributes + ">" + inside + "</table:table-cell>";
}

// The same digits serve as the stored value and as the shown paragraph. A test that must tell the
// two apart builds its cell with cell() instead, as the percentage case does with 0.05 and "5%".
std::string number(const std::string &value) {
  return cell("office:value-type=\"float\" office:value=\"" + value + "\"", "<text:p>" + value + "</text:p>");
}

// The argument is markup, not text: callers pass whole paragraphs, and entities in them are for
// the parser to resolve.
std::string text_cell(const std::string &paragraphs) {
  return cell("office:value-type=\"string\" calcext:value-type=\"string\"", paragraphs);
}

// A document source cut into chunks of the given sizes in turn.
memory_chunks chunks_of(const std::string &bytes, std::vector<uint64_t> sizes) {
  // Position, turn and outstanding start at zero, so a parse begins at the first byte with the
  // first of the sizes. Each parse gets its own chunks object, since reading moves these counters
  // on.
  memory_chunks m;
  m.bytes = bytes;
  m.sizes = std::move(sizes);
  m.headroom = 16;
  m.position = 0;
  m.turn = 0;
  m.outstanding = 0;
  return m;
}

// A model with nothing in it. The shortest NA length is set to the largest 32-bit value because
// the zero that memset leaves would be a minimum that any text reaches; this way no real text is
// long enough to be compared with an NA text.
workbook_model empty_model() {
  workbook_model model;
  std::memset(&model, 0, sizeof model);
  model.na.min_length = INT32_MAX;
  return model;
}

// The first four numbers are first row, end row, first column and end column, counted from 0 with
// the end left out; -1 leaves an end open. The window {2, 5, 1, 4} further down is therefore
// B3:D5. The next two say which of the row and column ends were given, and zero means none was.
const sheet_window whole_sheet = {0, -1, 0, -1, 0, 0, -1, -1};

// at_end carries the parser's return value. It is false when the parse gave up before the input's
// end, as it does for a cell larger than the markup limit.
struct parsed_table {
  column_list list;
  bool at_end;
};

// The index counts tables from 0. With the default offset of -1 the parser finds the table by
// counting from the start; with an offset taken from the sheet list it can go to the table
// directly, and the workbook test checks that both ways give the same cells.
parsed_table parse_table(const std::string &document, std::vector<uint64_t> sizes, int64_t index = 0,
                         const sheet_window &window = whole_sheet, int64_t offset = -1,
                         const workbook_model *model = nullptr) {
  parsed_table out;
  // The source keeps the address of the local chunks, and the parser may be handed the address of
  // this plain model, so both have to stay in scope until parse_ods_streamed returns.
  const workbook_model plain = empty_model();
  memory_chunks chunks = chunks_of(document, std::move(sizes));
  const chunk_source source = memory_source(&chunks);
  // The returned struct starts out uninitialised, so the list has to be reset before the parser
  // adds to it.
  reset_column_list(&out.list, nullptr);
  out.at_end = parse_ods_streamed(&source, &out.list, &window, model != nullptr ? model : &plain, nullptr, index, offset);
  return out;
}

// One size for every chunk; the default of 1 MiB takes in the small documents here whole. Calls
// that mean the other overload spell out std::vector<uint64_t>, because a bare {64} in that place
// would convert to this overload's plain integer instead.
parsed_table parse_table(const std::string &document, uint64_t chunk = 1 << 20, int64_t index = 0,
                         const sheet_window &window = whole_sheet) {
  return parse_table(document, std::vector<uint64_t>{chunk}, index, window);
}

// A stored cell as text: its kind and value.
std::string cell_at(const column_list &list, int32_t c, int64_t r) {
  // A column the list has no store for reads as an empty cell. Tests can then ask for A1 of a
  // table that stored nothing, such as the sheet named "Empty", without checking the count first.
  if (c < 0 || c >= list.count) return "-";
  const column_store *store = &list.stores[c];
  switch (kind_at(store, r)) {
    case kind_empty: return "-";
    // The first letter keeps the kinds apart: a stored number 123 reads "n123" and the text 123
    // reads "t123", so a value of the right look but the wrong kind still fails.
    case kind_number: return "n" + testing::PrintToString(value_at(store, r));
    // Times are fractions of a day and rarely exact in binary, so dates are compared at six
    // decimals, a step of about 0.09 seconds. For example, 10:10:10.5 is 36610.5 / 86400 =
    // 0.42373264, which prints as .423733.
    case kind_date: {
      char out[40];
      std::snprintf(out, sizeof out, "d%.6f", value_at(store, r));
      return out;
    }
    case kind_text: return "t" + str(span_at(store, r));
    // Truth values and NA have no prefix, and cannot be mistaken for texts of the same letters,
    // which print as "tTRUE" and "tNA".
    case kind_boolean: return value_at(store, r) != 0 ? "TRUE" : "FALSE";
    case kind_na: return "NA";
    // Any other kind shows as "?" so that it stands out in a failure. Shared strings are one such
    // kind, which is why parse_xlsx_sheet turns them into texts before it lists a sheet.
    default: return "?";
  }
}

// Every stored cell as "A1=value", in order.
std::vector<std::string> stored_cells(const column_list &list, int64_t first_row = 0, int64_t first_col = 0) {
  // The stores count rows and columns from the window's start, so the caller passes that start to
  // get sheet references back. With first_row 2 and first_col 1, store 0 at row 0 is B3.
  std::vector<std::string> out;
  for (int32_t c = 0; c < list.count; c++)
    for (int64_t r = 0; r <= list.max_row; r++) {
      const std::string value = cell_at(list, c, r);
      if (value == "-") continue;
      char letters[8];
      // column_letters takes a column number counted from 1 and returns how many letters it wrote,
      // without a terminator. The last column, 16384, gives the three letters "XFD".
      letters[column_letters(first_col + c + 1, letters)] = '\0';
      out.push_back(std::string(letters) + std::to_string(first_row + r + 1) + "=" + value);
    }
  // The order is that of the texts, not of the sheet: "A1048576=n2" comes before "A1=n1" because
  // "0" sorts before "=". Expected lists must be written in this order, and the set differences of
  // the twin test need their input sorted.
  std::sort(out.begin(), out.end());
  return out;
}

// This adds up the stores' own counters instead of looking at the cells. Checking it beside
// stored_cells() shows that the counters agree with what is really there.
int64_t cell_total(const column_list &list) {
  int64_t cells = 0;
  for (int32_t c = 0; c < list.count; c++) cells += list.stores[c].counts.cells;
  return cells;
}

// The sheet list of a document.
struct read_book {
  workbook_model model;
  int outcome;
};

read_book read_list(const std::string &document, std::vector<uint64_t> sizes = {1 << 20}, bool names = true) {
  read_book out;
  out.model = empty_model();
  memory_chunks chunks = chunks_of(document, std::move(sizes));
  const chunk_source source = memory_source(&chunks);
  // The last argument says whether defined names are read as well; with false the model's name
  // count stays 0, which the names test checks.
  out.outcome = read_ods_content(&source, &out.model, names);
  return out;
}

// ---- Cells ----------------------------------------------------------------

struct cell_case {
  const char *what;
  std::string markup;    // one cell element
  const char *stored;    // what A1 stores (cell_at's form)
};

// Every value type and form of text, as the cell at A1 of a one-row table.
std::vector<cell_case> cell_cases() {
  // Dates are day serials of the 1900 system: 2021-01-01 is 44197. That system counts a 29
  // February 1900 that never was, so earlier dates sit one lower: 1899-12-30 is -1, and at 06:00
  // it is -0.75. Durations are fractions of a day: 12h 30m 15.5s is 45015.5 / 86400 = 0.521013. A
  // year has no fixed number of days, so a duration with years falls back to the shown text unless
  // the years are zero. A value that cannot be read likewise gives way to the shown text, and to
  // NA where nothing shows.
  return {
      {"float", number("1.5"), "n1.5"},
      {"percentage", cell("office:value-type=\"percentage\" office:value=\"0.05\"", "<text:p>5%</text:p>"), "n0.05"},
      {"currency", cell("office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"-12.5\"", "<text:p>-12.50 €</text:p>"), "n-12.5"},
      {"a value in white space", cell("office:value-type=\"float\" office:value=\" 7 \""), "n7"},
      {"a float without its value shows its text", cell("office:value-type=\"float\"", "<text:p>abc</text:p>"), "tabc"},
      {"a float whose value is no number and shows nothing", cell("office:value-type=\"float\" office:value=\"x\""), "NA"},
      {"date", cell("office:value-type=\"date\" office:date-value=\"2021-01-01\""), "d44197.000000"},
      {"date and time", cell("office:value-type=\"date\" office:date-value=\"2021-01-01T10:10:10.5\""), "d44197.423733"},
      {"a date before 1 March 1900", cell("office:value-type=\"date\" office:date-value=\"1899-12-30T06:00:00\""), "d-0.750000"},
      {"a date with a zone", cell("office:value-type=\"date\" office:date-value=\"2021-01-01T12:00:00Z\""), "d44197.500000"},
      {"a date that is none", cell("office:value-type=\"date\" office:date-value=\"2021-02-30\"", "<text:p>30/02</text:p>"), "t30/02"},
      {"time", cell("office:value-type=\"time\" office:time-value=\"PT12H30M15.5S\""), "d0.521013"},
      {"time past a day", cell("office:value-type=\"time\" office:time-value=\"PT36H\""), "d1.500000"},
      {"a negative time", cell("office:value-type=\"time\" office:time-value=\"-PT6H\""), "d-0.250000"},
      {"a duration in days", cell("office:value-type=\"time\" office:time-value=\"P1DT12H\""), "d1.500000"},
      {"a duration in years", cell("office:value-type=\"time\" office:time-value=\"P1Y\"", "<text:p>1 year</text:p>"), "t1 year"},
      {"a duration of zero years", cell("office:value-type=\"time\" office:time-value=\"P0Y0M0DT1H\""), "d0.041667"},
      {"true", cell("office:value-type=\"boolean\" office:boolean-value=\"true\"", "<text:p>TRUE</text:p>"), "TRUE"},
      {"false", cell("office:value-type=\"boolean\" office:boolean-value=\"false\""), "FALSE"},
      {"1", cell("office:value-type=\"boolean\" office:boolean-value=\"1\""), "TRUE"},
      {"a truth value in capitals", cell("office:value-type=\"boolean\" office:boolean-value=\"FALSE\""), "FALSE"},
      {"a truth value that is none", cell("office:value-type=\"boolean\" office:boolean-value=\"yes\"", "<text:p>yes</text:p>"), "tyes"},
      {"string", text_cell("<text:p>abc</text:p>"), "tabc"},
      {"digits as text", text_cell("<text:p>123</text:p>"), "t123"},
      {"the string value over what shows", cell("office:value-type=\"string\" office:string-value=\"held\"", "<text:p>shown</text:p>"), "theld"},
      {"a string value's references and line ends", cell("office:value-type=\"string\" office:string-value=\"a&#13;&#10;b\nc&amp;d\"", "<text:p>x</text:p>"), "ta\r\nb c&d"},
      {"paragraphs", text_cell("<text:p>a</text:p><text:p>b</text:p>"), "ta\nb"},
      {"an empty paragraph between", text_cell("<text:p>a</text:p><text:p/><text:p>b</text:p>"), "ta\n\nb"},
      {"a heading", text_cell("<text:h text:outline-level=\"1\">h</text:h><text:p>p</text:p>"), "th\np"},
      {"spaces, tabs and line breaks", text_cell("<text:p>a<text:s/>b<text:s text:c=\"3\"/>c<text:tab/>d<text:line-break/>e</text:p>"), "ta b   c\td\ne"},
      {"white space as written", text_cell("<text:p>  a  b </text:p>"), "t  a  b "},
      {"spans and links", text_cell("<text:p>x<text:span text:style-name=\"T1\">y<text:a xlink:href=\"#A1\">z</text:a></text:span>!</text:p>"), "txyz!"},
      {"an annotation", text_cell("<office:annotation><dc:creator>me</dc:creator><text:p>note</text:p></office:annotation><text:p>shown</text:p>"), "tshown"},
      {"an annotation in a paragraph", text_cell("<text:p>a<office:annotation><text:p>note</text:p></office:annotation>b</text:p>"), "tab"},
      {"a note", text_cell("<text:p>a<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>b</text:p></text:note-body></text:note></text:p>"), "ta"},
      {"a frame", text_cell("<text:p>a<draw:frame><draw:text-box><text:p>x</text:p></draw:text-box></draw:frame>b</text:p>"), "tab"},
      {"a frame beside the paragraphs", text_cell("<draw:frame><draw:image/></draw:frame><text:p>p</text:p>"), "tp"},
      {"a list", text_cell("<text:list><text:list-item><text:p>i1</text:p></text:list-item><text:list-item><text:p>i2</text:p></text:list-item></text:list>"), "ti1\ni2"},
      {"fields show their text", text_cell("<text:p>page <text:page-number>3</text:page-number></text:p>"), "tpage 3"},
      {"entities", text_cell("<text:p>&amp;&lt;&gt;&quot;&apos;&#233;&#x263A;&unknown;</text:p>"), "t&<>\"'\xC3\xA9\xE2\x98\xBA&unknown;"},
      {"CDATA", text_cell("<text:p><![CDATA[a<b&amp;]]>c</text:p>"), "ta<b&amp;c"},
      {"comments and instructions", text_cell("<!-- before --><text:p>a<!-- <text:p>x</text:p> -->b<?pi x?></text:p>"), "tab"},
      {"line ends", text_cell("<text:p>a\r\nb\rc\nd</text:p>"), "ta\nb\nc\nd"},
      {"xlsx's escapes are text here", text_cell("<text:p>a_x000D_b</text:p>"), "ta_x000D_b"},
      {"UTF-8", text_cell("<text:p>\xE6\x97\xA5\xE6\x9C\xAC</text:p>"), "t\xE6\x97\xA5\xE6\x9C\xAC"},
      {"a string that shows nothing", cell("office:value-type=\"string\""), "NA"},
      {"a string of an empty paragraph", text_cell("<text:p/>"), "NA"},
      {"a cell without a type shows its text", cell("table:style-name=\"ce1\"", "<text:p>no type</text:p>"), "tno type"},
      {"a cell without a type or text", cell("table:style-name=\"ce1\"", "<text:p/>"), "-"},
      {"a styled empty cell", cell("table:style-name=\"ce1\""), "-"},
      {"an error", cell("office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"", "<text:p>#DIV/0!</text:p>"), "NA"},
      {"another value type", cell("office:value-type=\"void\"", "<text:p>v</text:p>"), "tv"},
      {"a comment before it", "<!-- <table:table-cell office:value-type=\"float\" office:value=\"5\"/> -->" + number("6"), "n6"},
      {"an instruction before it", "<?pi <table:table-cell/> ?>" + number("6"), "n6"},
      {"a covered cell's value", "<table:covered-table-cell office:value-type=\"float\" office:value=\"4\"/>", "n4"},
      {"attributes in another order, single quotes", "<table:table-cell office:value='2' table:style-name='a&gt;b' office:value-type='float'/>", "n2"},
      {"white space in tags", "<table:table-cell\n\toffice:value-type = \"float\"\r\n office:value=\"3\" ></table:table-cell >", "n3"},
  };
}

// Each case is followed by a cell holding 9. If a case's markup were read too far or not far
// enough, that 9 would be lost or land in another column, so checking B1 guards the end of the
// cell as well as its value.
TEST(OdsSheet, EveryValueTypeAndFormOfTextIsStoredAsTheCellShowsIt) {
  for (const cell_case &c : cell_cases()) {
    SCOPED_TRACE(c.what);
    const std::string document = content(table("S", row(c.markup + number("9"))));
    const parsed_table p = parse_table(document);
    EXPECT_EQ(cell_at(p.list, 0, 0), c.stored);
    EXPECT_EQ(cell_at(p.list, 1, 0), "n9");  // the cell after it is in its place
    EXPECT_EQ(p.list.form, form_sheet_data);
    // Zero stands for "no such row" here, since reported rows are counted from 1.
    EXPECT_EQ(p.list.truncated_row, 0);
    EXPECT_TRUE(p.at_end);
  }
}

// Every cell case in one document, each in a row of its own.
std::string every_case_document() {
  // The cases' table stands between two others, so reading it at index 1 takes both passing over a
  // table before it and stopping before the one that follows.
  std::string rows;
  for (const cell_case &c : cell_cases()) rows += row(c.markup + number("9"));
  return content(table("First", row(number("1"))) + table("S", rows) + table("Last", row(number("2"))));
}

TEST(OdsSheet, ChunksCutAnywhereReadAsTheWholeDocument) {
  const std::string document = every_case_document();
  const std::vector<cell_case> cases = cell_cases();
  // The listing is made of std::string copies, so it stays valid when the arena is trimmed in the
  // loop below.
  const std::vector<std::string> whole = stored_cells(parse_table(document, 1 << 20, 1).list);
  // Each row holds its case and the 9 after it, which makes two cells a case, less the two cases
  // that store nothing. A new case that stores nothing changes the 2 that is taken off.
  ASSERT_EQ(whole.size(), 2 * cases.size() - 2);  // two cases store nothing
  // Two chunks, cut at every offset; then chunks of a few bytes each.
  for (uint64_t cut = 1; cut < document.size(); cut++) {
    // The loop parses the document once for each of its bytes, so memory is trimmed each time
    // round rather than left to grow.
    arena_trim();
    // The second size is the length of the whole document, more than is left after the cut, so the
    // rest always comes as one chunk and exactly one boundary is tested at a time.
    const parsed_table p = parse_table(document, std::vector<uint64_t>{cut, document.size()}, 1);
    // ASSERT rather than EXPECT: one fault could otherwise repeat at thousands of neighbouring
    // cuts, and the first offset is what helps find it.
    ASSERT_EQ(stored_cells(p.list), whole) << "cut at " << cut;
    ASSERT_EQ(p.list.truncated_row, 0) << "cut at " << cut;
  }
  // A single cut splits a token once at most. Chunks of a few bytes split long tags and texts many
  // times over, which tests carrying an unfinished piece across several chunks in a row.
  for (uint64_t size : {1, 2, 3, 5, 8, 13, 100}) {
    const parsed_table p = parse_table(document, size, 1);
    EXPECT_EQ(stored_cells(p.list), whole) << "chunks of " << size;
  }
}

TEST(OdsSheet, PrefixesAreTheDocumentsOwn) {
  const std::string body = table("S", row(text_cell("<text:p>a<text:s text:c=\"2\"/>b</text:p>") + number("5")));
  // The same body with every namespace bound to another prefix, and the
  // table namespace the default one.
  std::string other = body;
  // The empty replacement moves the table namespace's names to the default namespace, so its
  // elements and attributes lose their prefix altogether.
  const std::pair<std::string, std::string> renames[] = {
      {"office:", "o:"}, {"text:", "t:"}, {"table:", ""}, {"calcext:", "c:"}};
  // The search goes on after the replacement, not after the old prefix, because the string gets
  // shorter. For "table:" the step is 0, which still ends, since each match has been removed by
  // then.
  for (const auto &rename : renames)
    for (size_t at = 0; (at = other.find(rename.first, at)) != std::string::npos; at += rename.second.size())
      other.replace(at, rename.first.size(), rename.second);
  ASSERT_EQ(other.find("table:"), std::string::npos);
  // The usual "office" prefix is bound here to an unrelated namespace while "o" has the real one.
  // A parser that went by the prefix's spelling instead of its binding would read this document
  // wrongly, and the foreign document below is made by using that prefix for the root.
  const std::string declared =
      "<?xml version=\"1.0\"?><o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:c=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" xmlns:office=\"urn:other\">"
      "<o:body><o:spreadsheet>" + other + "</o:spreadsheet></o:body></o:document-content>";
  const std::vector<std::string> expected = {"A1=ta  b", "B1=n5"};
  EXPECT_EQ(stored_cells(parse_table(content(body)).list), expected);
  EXPECT_EQ(stored_cells(parse_table(declared).list), expected);
  const read_book list = read_list(declared);
  ASSERT_EQ(list.model.sheet_count, 1);
  EXPECT_EQ(str(list.model.sheets[0].name), "S");
  // A byte-order mark before it, cut by a chunk's end or not.
  const std::string marked = "\xEF\xBB\xBF" + content(body);
  for (uint64_t size : {1, 2, 1 << 20}) {
    EXPECT_EQ(stored_cells(parse_table(marked, size).list), expected);
    EXPECT_EQ(read_list(marked, {size}).outcome, ods_workbook_read);
  }
  // A byte-order mark and white space alone count as an empty document, not as one that fails to
  // be XML.
  EXPECT_EQ(parse_table("\xEF\xBB\xBF\n", 1).list.form, form_empty);
  // A document that declares none of them is read with the usual ones.
  std::string undeclared = content(body);
  undeclared.replace(undeclared.find(namespaces), std::strlen(namespaces), "");
  EXPECT_EQ(stored_cells(parse_table(undeclared).list), expected);
  // One whose root is in another namespace is no document of ours.
  std::string foreign = declared;
  // The counts are the lengths of the two tags being replaced: "<o:document-content" is 19
  // characters and the closing tag with its ">" is 21. The root's prefix now stands for the
  // unrelated namespace, so its familiar name must not be enough.
  foreign.replace(foreign.find("<o:document-content"), 19, "<office:document-content");
  foreign.replace(foreign.find("</o:document-content>"), 21, "</office:document-content>");
  EXPECT_EQ(parse_table(foreign).list.form, form_not_xml);
  EXPECT_EQ(read_list(foreign).outcome, ods_workbook_not_content);
}

// White space around a text does not keep it from matching, so " NA " is NA, but the match must be
// whole: "NAN" stays a text. Numbers match by value, so -99 is NA and -98 is not.
TEST(OdsSheet, NaTextsAndNumbersAreNa) {
  workbook_model model = empty_model();
  text_span texts[1] = {{"NA", 2}};
  double numbers[1] = {-99};
  // The set holds one text and one number; the two 2s at the end are the length of "NA", the
  // shortest and the longest text in it. A longer text added here would need them changed.
  model.na = na_set{texts, numbers, 1, 1, 2, 2};
  const std::string document = content(table("S", row(text_cell("<text:p> NA </text:p>") + number("-99") + number("-98") +
                                                       text_cell("<text:p>NAN</text:p>"), " table:number-rows-repeated=\"2\"")));
  const parsed_table p = parse_table(document, std::vector<uint64_t>{7}, 0, whole_sheet, -1, &model);
  const std::vector<std::string> expected = {"A1=NA", "A2=NA", "B1=NA", "B2=NA", "C1=n-98", "C2=n-98", "D1=tNAN", "D2=tNAN"};
  EXPECT_EQ(stored_cells(p.list), expected);
  // Four cells over two rows make 8: a cell that becomes NA still counts as a stored cell, unlike
  // an empty one.
  EXPECT_EQ(cell_total(p.list), 8);
}

// ---- Repetition -------------------------------------------------------------

std::string repeated_cells(int64_t n, const std::string &attributes = "") {
  // With no value type and nothing inside, such a cell stands for n empty ones. Further attributes
  // need a leading space, because they follow a closing quote.
  return cell("table:number-columns-repeated=\"" + std::to_string(n) + "\"" + attributes);
}
std::string repeated_rows(int64_t n, const std::string &cells) {
  return row(cells, " table:number-rows-repeated=\"" + std::to_string(n) + "\"");
}

// What writers end every sheet with: empty rows and cells repeated to its
// last row and column; here between a value in its first row and one in
// its last.
std::string filled_to_the_end() {
  // The counts fill the sheet exactly. The first row has 1 + 16383 = 16384 cells, the rows are 1 +
  // 1048574 + 1 = 1048576, and the last row has 2 + 1 + 16381 = 16384 cells with its value in the
  // third, C1048576.
  return content(table("S", row(number("1") + repeated_cells(16383)) + repeated_rows(1048574, repeated_cells(16384)) +
                                row(repeated_cells(2) + number("2") + repeated_cells(16381))));
}

TEST(OdsRepeat, EmptyRepetitionCostsNothing) {
  const std::string document = filled_to_the_end();
  const auto start = std::chrono::steady_clock::now();
  const parsed_table p = parse_table(document, 64);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(stored_cells(p.list), (std::vector<std::string>{"A1=n1", "C1048576=n2"}));
  EXPECT_EQ(cell_total(p.list), 2);
  // Stores reach from column A to the last column with a value, C, and the empty column B between
  // them has one too. The 16381 empty cells after C add none.
  EXPECT_EQ(p.list.count, 3);
  EXPECT_EQ(p.list.over_limit_row, 0);
  EXPECT_EQ(p.list.cells_past_last_column, 0);
  // A loop over the 17 billion empty cells, or even the million rows'
  // cells, would take minutes; counters that only advance take
  // microseconds (a guard against such a loop, not a benchmark).
  EXPECT_LT(seconds, 1.0);
  // Hidden rows repeated: a mark each, no more.
  const std::string hidden = content(table("S", row(number("1")) + row(repeated_cells(16384), " table:number-rows-repeated=\"1048574\" table:visibility=\"collapse\"") +
                                                row(number("2"))));
  sheet_window window = whole_sheet;
  // The window holds only a pointer to the marks. The parse takes the window by const reference
  // but writes through that pointer, so the marks can be read from this copy afterwards.
  window.hidden = make_hidden_marks(true, true);
  const parsed_table h = parse_table(hidden, std::vector<uint64_t>{64}, 0, window);
  EXPECT_EQ(window.hidden->rows[0], row_unlisted);
  // Mark indices count from 0: the hidden run of 1048574 rows after the first covers indices 1 to
  // 1048574, and index 1048575 is the sheet's last row. The shown rows at both ends keep the mark
  // for rows not listed.
  EXPECT_EQ(window.hidden->rows[1], row_hidden);
  EXPECT_EQ(window.hidden->rows[1048574], row_hidden);
  EXPECT_EQ(window.hidden->rows[1048575], row_unlisted);
  EXPECT_EQ(stored_cells(h.list), (std::vector<std::string>{"A1048576=n2", "A1=n1"}));
}

TEST(OdsRepeat, ValuesAreStoredOncePerCellTheyCoverInsideTheWindow) {
  // Rows 1-4: a text and a number, each over two columns; row 5 a value
  // after an empty run.
  const std::string document =
      content(table("S", repeated_rows(4, cell("office:value-type=\"string\" table:number-columns-repeated=\"2\"", "<text:p>x</text:p>") +
                                              cell("office:value-type=\"float\" office:value=\"3\" table:number-columns-repeated=\"2\"")) +
                             row(repeated_cells(3) + number("5"))));
  // first_row and first_col repeat the window's start, which stored_cells() adds back so that the
  // expected cells can be written as sheet references.
  struct window_case {
    sheet_window window;
    std::vector<std::string> cells;  // sheet references
    int64_t first_row;
    int64_t first_col;
  };
  // The flags say which ends the caller gave: fixed_both for a closed range, and fixed_start for
  // "from row 5 on", whose end is left at -1. In the B3:D5 case the four repeated rows are cut to
  // two and the text's two columns to one, leaving 2 texts, 4 threes and the 5.
  const window_case cases[] = {
      {whole_sheet,
       {"A1=tx", "A2=tx", "A3=tx", "A4=tx", "B1=tx", "B2=tx", "B3=tx", "B4=tx", "C1=n3", "C2=n3", "C3=n3", "C4=n3",
        "D1=n3", "D2=n3", "D3=n3", "D4=n3", "D5=n5"},
       0, 0},
      // B3:D5: the repeated row's first rows and first column lie outside.
      {{2, 5, 1, 4, fixed_both, fixed_both, -1, -1}, {"B3=tx", "B4=tx", "C3=n3", "C4=n3", "D3=n3", "D4=n3", "D5=n5"}, 2, 1},
      // A2:B2: one row inside the repetition.
      {{1, 2, 0, 2, fixed_both, fixed_both, -1, -1}, {"A2=tx", "B2=tx"}, 1, 0},
      // Rows past the repetition only.
      {{4, -1, 0, -1, fixed_start, 0, -1, -1}, {"D5=n5"}, 4, 0},
  };
  for (const window_case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.cells));
    for (uint64_t size : {9, 1 << 20}) {
      const parsed_table p = parse_table(document, std::vector<uint64_t>{size}, 0, c.window);
      EXPECT_EQ(stored_cells(p.list, c.first_row, c.first_col), c.cells);
      // The stores' counters must match the window too: a repeated value counts once for each cell
      // it covers inside the window, not for its full repetition.
      EXPECT_EQ(cell_total(p.list), static_cast<int64_t>(c.cells.size()));
    }
  }
  // A text repeated is one copy of its bytes.
  const parsed_table p = parse_table(document);
  // A1 and B4 are opposite corners of the area the text covers. The same pointer for both shows
  // that neither repeated columns nor repeated rows copy the bytes.
  EXPECT_EQ(span_at(&p.list.stores[0], 0).ptr, span_at(&p.list.stores[1], 3).ptr);
}

TEST(OdsRepeat, RepeatsStopAtTheSheetsLastRowAndColumn) {
  struct limit_case {
    const char *what;
    std::string rows;
    std::vector<std::string> some_cells;  // a few of those stored
    int64_t cells;
    int64_t past;          // cells past the last column
    int64_t over_limit;    // over_limit_row
  };
  // A run of 20000 starting in column A fills the 16384 columns and leaves 3616 past the last.
  // Starting after 16380 empty cells, only 4 fit and 19996 lie past.
  const std::string wide = "office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"20000\"";
  // A run of rows that begins inside the sheet is cut at its last row without a report, whereas a
  // value in a row that begins past it sets over_limit_row, counted from 1: 1048577. Empty cells
  // and rows past the limits leave the counters at 0. A column count that is zero, negative or no
  // number is read as 1. In the last case the run starts in column C, so 16382 cells fit.
  const limit_case cases[] = {
      {"a value repeated past the last column", row(cell(wide)), {"A1=n1", "XFD1=n1"}, 16384, 3616, 0},
      {"after other cells", row(repeated_cells(16380) + cell(wide)), {"XFA1=n1", "XFD1=n1"}, 4, 19996, 0},
      {"empty cells past it count for nothing", row(number("1") + repeated_cells(100000) + number("2")), {"A1=n1"}, 1, 1, 0},
      {"in a repeated row", repeated_rows(3, cell(wide)), {"XFD3=n1"}, 3 * 16384, 3 * 3616, 0},
      {"a value repeated past the last row", repeated_rows(2000000, number("7")), {"A1=n7", "A1048576=n7"}, 1048576, 0, 0},
      {"empty rows past it", row(number("1")) + repeated_rows(2000000, repeated_cells(5)), {"A1=n1"}, 1, 0, 0},
      {"a value in a row past it", repeated_rows(1048576, "") + row(number("1")), {}, 0, 0, 1048577},
      {"a count that is no number", repeated_rows(1, cell("office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"x\"") + number("2")),
       {"A1=n1", "B1=n2"}, 2, 0, 0},
      {"a count of zero", row(cell("office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"0\"") + number("2")),
       {"A1=n1", "B1=n2"}, 2, 0, 0},
      {"a negative count", row(cell("office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"-3\"") + number("2")),
       {"A1=n1", "B1=n2"}, 2, 0, 0},
      {"a count past 64 bits", row(repeated_cells(2) + cell("office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"99999999999999999999999\"")),
       {"C1=n1", "XFD1=n1"}, 16382, (int64_t{1} << 40) - 16384, 0},  // counts are held below 2^40
  };
  for (const limit_case &c : cases) {
    SCOPED_TRACE(c.what);
    const parsed_table p = parse_table(content(table("S", c.rows)));
    const std::vector<std::string> cells = stored_cells(p.list);
    // Only a few cells are looked for by name, since some cases store many thousands; the totals
    // below settle the rest.
    for (const std::string &some : c.some_cells) EXPECT_NE(std::find(cells.begin(), cells.end(), some), cells.end()) << some;
    EXPECT_EQ(cell_total(p.list), c.cells);
    EXPECT_EQ(p.list.cells_past_last_column, c.past);
    EXPECT_EQ(p.list.over_limit_row, c.over_limit);
    EXPECT_EQ(p.list.truncated_row, 0);
  }
  // Past the window's given last column, nothing is counted.
  const sheet_window narrow = {0, -1, 0, 2, 0, fixed_end, -1, -1};
  // The two given columns A and B are filled and the other 19998 are dropped without being
  // counted. Cells past the last column are a loss worth reporting only where the window's end is
  // open.
  const parsed_table p = parse_table(content(table("S", row(cell(wide)))), std::vector<uint64_t>{1 << 20}, 0, narrow);
  EXPECT_EQ(cell_total(p.list), 2);
  EXPECT_EQ(p.list.cells_past_last_column, 0);
}

TEST(OdsRepeat, MoreCellsThanMemoryHoldsAreRefusedBeforeTheyAreStored) {
  // Every cell of the sheet, from a few bytes: 17 billion of them.
  const std::string document =
      content(table("S", repeated_rows(1048576, cell("office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"16384\""))));
  // 1048576 x 16384 is about 17.2 billion cells; at 17 bytes each that is some 292 GB. The leading
  // 17.0 makes the whole product floating point: as plain ints, the two counts would overflow.
  if (usable_memory() > 17.0 * 1048576 * 16384) GTEST_SKIP() << "this computer holds every cell of a sheet";
  const auto start = std::chrono::steady_clock::now();
  // The time limit below is part of the test. Filling memory until it ran out would also end in
  // bad_alloc, only far later, so a quick failure shows that the size was checked ahead of
  // storing.
  EXPECT_THROW(parse_table(document), std::bad_alloc);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
}

// ---- Hidden rows and columns, merged areas --------------------------------

TEST(OdsSheet, HiddenRowsAndColumnsAreMarked) {
  // Column by column this gives hidden; two shown, since a group's display="false" alone does not
  // hide its columns; two hidden by a filter; one shown; then hidden to the end. The count of
  // 99999 runs well past the sheet's last column and must stop there.
  const std::string columns =
      "<table:table-header-columns><table:table-column table:visibility=\"collapse\"/></table:table-header-columns>"
      "<table:table-column-group table:display=\"false\"><table:table-column table:number-columns-repeated=\"2\"/>"
      "<table:table-column table:number-columns-repeated=\"2\" table:visibility=\"filter\"/></table:table-column-group>"
      "<table:table-column table:visibility=\"visible\"/><table:table-column table:number-columns-repeated=\"99999\" table:visibility=\"collapse\"/>";
  // The rows are 1 shown, 2 hidden, 3 and 4 shown, 5 to 7 hidden by a filter, and 8 shown. Header
  // rows and row groups only wrap rows and take no place of their own, so the counting goes
  // straight through them.
  const std::string rows = "<table:table-header-rows>" + row(number("1")) + "</table:table-header-rows>" +
                           "<table:table-row-group>" + row(number("2"), " table:visibility=\"collapse\"") +
                           repeated_rows(2, number("3")) + "</table:table-row-group>" +
                           row(number("4"), " table:number-rows-repeated=\"3\" table:visibility=\"filter\"") + row(number("5"));
  const std::string document = content(table("S", columns + rows));
  for (uint64_t size : {5, 1 << 20}) {
    // Each chunk size gets a fresh window with new marks. Marks left from the first pass would
    // hide a failure to set them in the second.
    sheet_window window = whole_sheet;
    window.hidden = make_hidden_marks(true, true);
    const parsed_table p = parse_table(document, std::vector<uint64_t>{size}, 0, window);
    const uint8_t *hidden_rows = window.hidden->rows;
    const uint8_t *hidden_cols = window.hidden->cols;
    EXPECT_EQ(std::vector<int>(hidden_rows, hidden_rows + 8), (std::vector<int>{0, row_hidden, 0, 0, row_hidden, row_hidden, row_hidden, 0}));
    EXPECT_EQ(std::vector<int>(hidden_cols, hidden_cols + 7), (std::vector<int>{1, 0, 0, 1, 1, 0, 1}));
    EXPECT_EQ(hidden_cols[max_columns - 1], 1);
    EXPECT_EQ(window.hidden->unlisted_hidden, 0);
    // The cells themselves are all stored: the read takes hidden ones out.
    EXPECT_EQ(cell_total(p.list), 8);
  }
}

TEST(OdsSheet, MergedAreasAreKeptWhereTheWindowAsks) {
  const std::string rows =
      row(cell("office:value-type=\"string\" table:number-columns-spanned=\"2\" table:number-rows-spanned=\"3\"", "<text:p>m</text:p>") +
          "<table:covered-table-cell/>" + cell("table:number-columns-spanned=\"1\" table:number-rows-spanned=\"1\"") +
          cell("table:number-columns-spanned=\"3\"")) +
      repeated_rows(2, "<table:covered-table-cell table:number-columns-repeated=\"2\"/>" +
                           cell("table:number-columns-spanned=\"2\"", "<text:p>r</text:p>")) +
      row(repeated_cells(16383) + cell("table:number-columns-spanned=\"4\" table:number-rows-spanned=\"9999999\""));
  const std::string document = content(table("S", rows));
  sheet_window window = whole_sheet;
  // Merged areas are kept only on request; the same document read with whole_sheet at the end of
  // this test keeps none.
  window.merged_areas = 1;
  for (uint64_t size : {3, 1 << 20}) {
    const parsed_table p = parse_table(document, std::vector<uint64_t>{size}, 0, window);
    std::vector<std::string> areas;
    // Areas print as first row, first column, last row, last column, counted from 0 with the last
    // included, so A1:B3 is "0,0:2,1". A cell spanning one row and one column is no area and must
    // not appear, and a span given for columns alone is one row high.
    for (int32_t k = 0; k < p.list.merged_count; k++) {
      const merged_area &a = p.list.merged[k];
      areas.push_back(std::to_string(a.first_row) + "," + std::to_string(a.first_col) + ":" +
                      (a.last_row == merged_open_end ? "end" : std::to_string(a.last_row)) + "," +
                      (a.last_col == merged_open_end ? "end" : std::to_string(a.last_col)));
    }
    // A1:B3; D1:F1; C2:D2 and C3:D3 of the repeated row; XFD4 merged over
    // the last column and row, whose ends are open.
    EXPECT_EQ(areas, (std::vector<std::string>{"0,0:2,1", "0,3:0,5", "1,2:1,3", "2,2:2,3", "3,16383:end,end"}));
    EXPECT_EQ(stored_cells(p.list), (std::vector<std::string>{"A1=tm", "C2=tr", "C3=tr"}));
  }
  // Without the window's asking, none is kept.
  EXPECT_EQ(parse_table(document).list.merged_count, 0);
}

// ---- The sheet list and names ---------------------------------------------

TEST(OdsWorkbook, SheetsInOrderWithTheirVisibilityAndOffsets) {
  // Only a style of the table family may hide a sheet. "ce1" has the same display="false" but
  // belongs to cells, and the fourth sheet names it as its style to check that it stays visible.
  const std::string styles =
      "<style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties table:display=\"true\"/></style:style>"
      "<style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties table:display=\"false\"/></style:style>"
      "<style:style style:name=\"ce1\" style:family=\"table-cell\"><style:table-properties table:display=\"false\"/></style:style>";
  // The third table has no name and is listed by its position as "Sheet3". The table "Inner" lies
  // inside a cell, so it must neither appear in the list nor shift the places of the sheets after
  // it. "Empty" is a single self-closing tag.
  const std::string tables =
      table("Shown", row(number("1")), " table:style-name=\"ta1\"") + table("Hidden", row(number("2")), " table:style-name=\"ta2\"") +
      "<table:table table:style-name=\"ta1\">" + row(number("3")) + "</table:table>" +
      table("&lt;Sub&gt; &amp; 'quoted'", row(text_cell(table("Inner", row(number("0"))))) + row(number("4")), " table:style-name=\"ce1\"") +
      "<table:table table:name=\"Empty\"/>" + table("Last", row(number("5")));
  const std::string document = content(tables, styles);
  const std::vector<std::string> names = {"Shown", "Hidden", "Sheet3", "<Sub> & 'quoted'", "Empty", "Last"};
  const std::vector<int> visibility = {sheet_visible, sheet_hidden, sheet_visible, sheet_visible, sheet_visible, sheet_visible};
  for (uint64_t size : {1, 7, 1 << 20}) {
    SCOPED_TRACE(size);
    const read_book book = read_list(document, {size});
    EXPECT_EQ(book.outcome, ods_workbook_read);
    ASSERT_EQ(book.model.sheet_count, static_cast<int64_t>(names.size()));
    for (size_t i = 0; i < names.size(); i++) {
      const sheet_entry &entry = book.model.sheets[i];
      EXPECT_EQ(str(entry.name), names[i]);
      EXPECT_EQ(entry.visibility, visibility[i]);
      EXPECT_EQ(entry.kind, sheet_worksheet);
      // An offset is the byte position of the table's start tag in the content; "<table:table" is
      // 12 characters long. It must not depend on how the input was cut, hence the chunk sizes of
      // 1 and 7.
      EXPECT_EQ(document.compare(static_cast<size_t>(entry.offset), 12, "<table:table"), 0) << names[i];
    }
  }
  // Each sheet reads the same by its place alone and with its offset.
  const read_book book = read_list(document);
  // The fourth sheet's A1 is a string cell that holds only a table, so it shows nothing and reads
  // as NA. The fifth has no cells, hence "-".
  const char *first_cells[] = {"n1", "n2", "n3", "NA", "-", "n5"};
  for (int64_t i = 0; i < book.model.sheet_count; i++) {
    SCOPED_TRACE(names[static_cast<size_t>(i)]);
    for (uint64_t size : {5, 1 << 20}) {
      const parsed_table counted = parse_table(document, std::vector<uint64_t>{size}, i);
      const parsed_table jumped = parse_table(document, std::vector<uint64_t>{size}, i, whole_sheet, book.model.sheets[i].offset);
      EXPECT_EQ(stored_cells(counted.list), stored_cells(jumped.list));
      EXPECT_EQ(counted.list.form, jumped.list.form);
      EXPECT_EQ(cell_at(counted.list, 0, 0), first_cells[i]);
    }
  }
  // A sub-table is its cell's content, which shows no paragraph of its own;
  // the table's rows go on after it.
  EXPECT_EQ(stored_cells(parse_table(document, 1 << 20, 3).list), (std::vector<std::string>{"A1=NA", "A2=n4"}));
  // A table that exists but has no cells is told apart from one that does not exist: index 6 is
  // one past the last of the six sheets.
  EXPECT_EQ(parse_table(document, 1 << 20, 4).list.form, form_no_cells);
  EXPECT_EQ(parse_table(document, 1 << 20, 6).list.form, form_no_sheet_data);
}

// A flat document holds the package's content in office:document, after
// its metadata, settings and styles (which hold no tables of their own).
TEST(OdsWorkbook, AFlatDocumentReadsAsThePackagesContent) {
  const std::string body = table("A", row(number("1") + text_cell("<text:p>x</text:p>"))) +
                           table("B", row(number("2")), " table:style-name=\"ta2\"");
  const std::string styles =
      "<style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties table:display=\"false\"/></style:style>";
  // The flat form puts other sections before the body, so its tables start at other byte positions
  // than in the package's content, while everything read from them must be the same.
  const std::string flat = std::string("<?xml version=\"1.0\"?><office:document") + namespaces +
                           " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:meta><dc:title>t</dc:title></office:meta>"
                           "<office:settings><config:config-item-set config:name=\"ooo:view-settings\"/></office:settings>"
                           "<office:styles><style:style style:name=\"Default\" style:family=\"table-cell\"/></office:styles>"
                           "<office:automatic-styles>" + styles + "</office:automatic-styles>"
                           "<office:body><office:spreadsheet>" + body + "</office:spreadsheet></office:body></office:document>";
  const std::string packaged = content(body, styles);
  for (uint64_t size : {6, 1 << 20}) {
    const read_book a = read_list(flat, {size});
    const read_book b = read_list(packaged, {size});
    EXPECT_EQ(a.outcome, ods_workbook_read);
    ASSERT_EQ(a.model.sheet_count, 2);
    ASSERT_EQ(b.model.sheet_count, 2);
    for (int64_t i = 0; i < 2; i++) {
      EXPECT_EQ(str(a.model.sheets[i].name), str(b.model.sheets[i].name));
      EXPECT_EQ(a.model.sheets[i].visibility, b.model.sheets[i].visibility);
      // The flat document is read by the offsets from its own list and the packaged one by
      // counting. Offsets of the one would point to the wrong place in the other.
      const parsed_table from_flat = parse_table(flat, std::vector<uint64_t>{size}, i, whole_sheet, a.model.sheets[i].offset);
      EXPECT_EQ(stored_cells(from_flat.list), stored_cells(parse_table(packaged, size, i).list));
      EXPECT_EQ(from_flat.list.form, form_sheet_data);
    }
    // The loop above only shows that both forms agree; this checks that the style really was found
    // and hid the second sheet.
    EXPECT_EQ(a.model.sheets[1].visibility, sheet_hidden);
  }
}

TEST(OdsWorkbook, NamesAreWrittenAsXlsxWritesThem) {
  // A name defined inside a table belongs to that sheet and gets the sheet's index as its scope; a
  // name defined after the tables gets -1, the whole workbook.
  const std::string tables =
      table("Sheet1", row(number("1")) +
                          "<table:named-expressions><table:named-range table:name=\"local\" table:base-cell-address=\"$Sheet1.$A$1\" "
                          "table:cell-range-address=\"$Sheet1.$B$2\"/></table:named-expressions>") +
      table("My sheet", row(number("2")));
  // The address forms to translate. A part starting with "." takes the sheet of the part before
  // it, or of the base cell, as does an address with no sheet at all. A space between ranges
  // becomes a comma. Sheet names are quoted in the result where they need it: "My sheet" for its
  // space, "a'b" for its quote and "AB12" because it looks like a cell.
  const std::string names =
      "<table:named-expressions>"
      "<table:named-range table:name=\"range\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$A$1:.$B$2\"/>"
      "<table:named-range table:name=\"quoted\" table:base-cell-address=\"$'My sheet'.$A$1\" table:cell-range-address=\"$'My sheet'.$A$1\"/>"
      "<table:named-range table:name=\"relative\" table:base-cell-address=\"$Sheet1.$C$3\" table:cell-range-address=\"A1:B2\"/>"
      "<table:named-range table:name=\"columns\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$A:.$C\"/>"
      "<table:named-range table:name=\"rows\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$2:.$5\"/>"
      "<table:named-range table:name=\"three_d\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$A$1:$'My sheet'.$B$2\"/>"
      "<table:named-range table:name=\"list\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$A$1 $'My sheet'.$C$3:.$D$4\"/>"
      "<table:named-range table:name=\"odd\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$'a''b'.$A$1\"/>"
      "<table:named-range table:name=\"cell like\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$AB12.$A$1\"/>"
      "<table:named-range table:name=\"not one\" table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"Sheet1\"/>"
      "<table:named-range table:name=\"no sheet\" table:cell-range-address=\"A1\"/>"
      "<table:named-range table:base-cell-address=\"$Sheet1.$A$1\" table:cell-range-address=\"$Sheet1.$A$1\"/>"
      "<table:named-expression table:name=\"expression\" table:base-cell-address=\"$Sheet1.$A$1\" table:expression=\"of:=[$Sheet1.$A$1:.$B$2]\"/>"
      "<table:named-expression table:name=\"here\" table:base-cell-address=\"$'My sheet'.$A$1\" table:expression=\"of:=[.A1]\"/>"
      "<table:named-expression table:name=\"constant\" table:base-cell-address=\"$Sheet1.$A$1\" table:expression=\"of:=0.05\"/>"
      "<table:named-expression table:name=\"sum\" table:base-cell-address=\"$Sheet1.$A$1\" table:expression=\"of:=SUM([.A1:.A3])\"/>"
      "</table:named-expressions>";
  const std::string document = content(tables + names);
  // The range without a name is left out. Names whose content is no plain reference (a constant, a
  // call to SUM, a bare sheet name, an address with no sheet to place it on) are still listed,
  // with a null formula, so a lookup can tell "not a range" from "no such name".
  const std::vector<std::string> expected = {
      "local 0 Sheet1!$B$2",        "range -1 Sheet1!$A$1:$B$2",   "quoted -1 'My sheet'!$A$1",
      "relative -1 Sheet1!A1:B2",   "columns -1 Sheet1!$A:$C",      "rows -1 Sheet1!$2:$5",
      "three_d -1 Sheet1:'My sheet'!$A$1:$B$2", "list -1 Sheet1!$A$1,'My sheet'!$C$3:$D$4", "odd -1 'a''b'!$A$1",
      "cell like -1 'AB12'!$A$1",   "not one -1 <null>",            "no sheet -1 <null>",
      "expression -1 Sheet1!$A$1:$B$2", "here -1 'My sheet'!A1",    "constant -1 <null>",
      "sum -1 <null>"};
  for (uint64_t size : {3, 1 << 20}) {
    const read_book book = read_list(document, {size});
    std::vector<std::string> read;
    for (int64_t k = 0; k < book.model.name_count; k++) {
      const defined_name &n = book.model.names[k];
      read.push_back(str(n.name) + " " + std::to_string(n.scope) + " " + str(n.formula));
      EXPECT_EQ(n.hidden, 0);
      // The area sheet stays at -1 for each of them: reading the names does not fill it in.
      EXPECT_EQ(n.area_sheet, -1);
    }
    EXPECT_EQ(read, expected);
  }
  // Without asking, none are read.
  EXPECT_EQ(read_list(document, {1 << 20}, false).model.name_count, 0);
}

// ---- Damage ---------------------------------------------------------------

TEST(OdsSheet, DamageIsReportedAsXlsxReportsIt) {
  // The first table has 1 + 3 + 2 = 6 cells in five rows: row 1, the repeated rows 2 to 4, and row
  // 5 with the values 3 and 4. The second table lets a document be cut after the first one is
  // complete.
  const std::string whole = content(table("S", row(number("1")) + repeated_rows(3, number("2")) + row(number("3") + number("4"))) +
                                    table("T", row(number("5"))));
  // Where the second table starts. Cutting there leaves the first table whole, so its parse
  // reports no truncated row even though the list of the document is cut.
  const size_t second = whole.find("<table:table table:name=\"T\"");
  struct damage_case {
    const char *what;
    std::string document;
    int32_t form;
    int32_t truncated_row;
    int64_t cells;
    int list_outcome;
  };
  // Keeps the document up to the first place the marker is found, plus some bytes of it. With
  // office:value="3" and 8 extra bytes, it ends after "office:v", inside the attribute's name.
  const auto cut_at = [&](const std::string &marker, size_t extra) { return whole.substr(0, whole.find(marker) + extra); };
  // truncated_row is the last row begun when the input ended, counted from 1, and 1 if none had. A
  // cut in or before the repeated row's tag therefore gives 1, and one in the last row gives 5.
  // Cells completed before the cut are kept: 4 when the cell of 3 is cut, 5 when the cell of 4 is.
  // Markup that is merely out of order, such as cells outside a row or rows left open, is read
  // without any report.
  const damage_case cases[] = {
      {"complete", whole, form_sheet_data, 0, 6, ods_workbook_read},
      {"cut inside a cell's tag", cut_at("office:value=\"3\"", 8), form_sheet_data, 5, 4, ods_workbook_cut},
      {"cut inside a cell's content", cut_at("<text:p>4", 6), form_sheet_data, 5, 5, ods_workbook_cut},
      {"cut inside a row's tag", cut_at("<table:table-row table:number-rows-repeated", 20), form_sheet_data, 1, 1, ods_workbook_cut},
      {"cut between rows", cut_at("<table:table-row table:number-rows-repeated", 0), form_sheet_data, 1, 1, ods_workbook_cut},
      {"cut before any row", cut_at("<table:table-row", 0), form_no_cells, 1, 0, ods_workbook_cut},
      {"cut after the table", whole.substr(0, second), form_sheet_data, 0, 6, ods_workbook_cut},
      {"cut inside a comment", cut_at("</table:table-row><table:table-row table:number", 18) + "<!-- <table:table-row", form_sheet_data, 1, 1,
       ods_workbook_cut},
      {"cut inside the root's tag", whole.substr(0, 100), form_not_xml, 0, 0, ods_workbook_not_content},
      {"no document's root", "<?xml version=\"1.0\"?><office:document-styles" + std::string(namespaces) + "/>", form_not_xml, 0, 0,
       ods_workbook_not_content},
      {"no markup", "PK\x03\x04 not markup", form_not_xml, 0, 0, ods_workbook_not_content},
      {"empty", "", form_empty, 0, 0, ods_workbook_not_content},
      {"white space", " \n ", form_empty, 0, 0, ods_workbook_not_content},
      {"no tables", content(""), form_no_sheet_data, 0, 0, ods_workbook_read},
      {"a table without rows", content(table("S", "<table:table-column/>")), form_no_cells, 0, 0, ods_workbook_read},
      {"a row beyond its table's end", content(table("S", row(number("1"))) + row(number("9"))), form_sheet_data, 0, 1, ods_workbook_read},
      {"cells outside any row", content(table("S", number("1") + number("2") + row(number("3")))), form_sheet_data, 0, 3, ods_workbook_read},
      {"rows never closed", content(table("S", "<table:table-row>" + number("1") + "<table:table-row>" + number("2"))), form_sheet_data, 0, 2,
       ods_workbook_read},
      // A tag whose ">" is missing runs to the next one's (a "<" in it is no
      // markup): read as one row with the next one's cells.
      {"a tag never closed", content(table("S", row(number("1")) + "<table:table-row table:style-name=\"ro1\"" + row(number("2")))),
       form_sheet_data, 0, 2, ods_workbook_read},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.what);
    for (uint64_t size : {4, 1 << 20}) {
      const parsed_table p = parse_table(c.document, size);
      EXPECT_EQ(p.list.form, c.form);
      EXPECT_EQ(p.list.truncated_row, c.truncated_row);
      EXPECT_EQ(cell_total(p.list), c.cells);
      // Damage must be reported as a truncated row alone, not as one of the other limits that can
      // stop or shorten a read.
      EXPECT_EQ(p.list.over_limit_row, 0);
      EXPECT_EQ(p.list.oversized_row, 0);
      EXPECT_EQ(read_list(c.document, {size}).outcome, c.list_outcome);
    }
  }
}

TEST(OdsSheet, APieceLargerThanTheLimitStopsTheRead) {
  // A cell whose content (an annotation) runs past the row markup limit.
  const std::string big(row_markup_limit + (uint64_t{2} << 20), 'x');
  const std::string document =
      content(table("S", row(number("1")) + row(text_cell("<office:annotation><text:p>" + big + "</text:p></office:annotation><text:p>c</text:p>"))));
  const parsed_table p = parse_table(document, 1 << 20);
  EXPECT_FALSE(p.at_end);
  // The oversized cell is in the second row, counted from 1. The first row, read before it, stays
  // available, which the next check confirms.
  EXPECT_EQ(p.list.oversized_row, 2);
  EXPECT_EQ(cell_at(p.list, 0, 0), "n1");
  // The list's walk passes over it: only tags are held whole there.
  const read_book book = read_list(document);
  EXPECT_EQ(book.outcome, ods_workbook_read);
  EXPECT_EQ(book.model.sheet_count, 1);
}

// ---- The corpus ------------------------------------------------------------

const std::string corpus_ods_folder = corpus_path("ods");

// A folder that cannot be opened gives an empty list, which the corpus tests take as a reason to
// skip rather than to fail.
std::vector<std::string> corpus_files(const char *suffix) {
  std::vector<std::string> names;
  DIR *dir = opendir(corpus_ods_folder.c_str());
  if (dir == nullptr) return names;
  const size_t n = std::strlen(suffix);
  for (dirent *d; (d = readdir(dir)) != nullptr;) {
    const std::string name = d->d_name;
    // The size test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix. Being strict, it also leaves out a file named by the suffix alone.
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) names.push_back(name);
  }
  closedir(dir);
  // readdir gives names in no set order; sorting keeps runs and their output alike from one
  // computer to the next.
  std::sort(names.begin(), names.end());
  return names;
}

// An .ods package's sheet list, by the format's cores over its content.xml.
struct ods_book {
  xlsx_package package;
  workbook_model model;
  int outcome;
  int32_t state;
};

bool open_ods(const std::string &path, ods_book *out) {
  // Clears whatever an earlier document left, since the callers use one static book again and
  // again. The NA length and the model pointer have to be set after it.
  std::memset(out, 0, sizeof *out);
  out->model.na.min_length = INT32_MAX;
  out->package.model = &out->model;
  if (open_package(&out->package, path.c_str()) != open_ok) return false;
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (open_part_stream(&out->package, "content.xml", &stream) != 1) return false;
  out->outcome = read_ods_workbook(&stream, &out->model, true, 1);
  // The state is taken once the read is done and before the stream is closed. It tells whether the
  // part was complete, which is separate from whether its markup made sense, the outcome.
  out->state = stream.state;
  close_part_stream(&stream);
  return true;
}

// One sheet of an .ods package, as "A1=value" lines.
struct ods_sheet {
  int32_t state;
  column_list list;
  std::vector<std::string> cells;
};

ods_sheet parse_ods_book_sheet(ods_book *book, int64_t i, const sheet_window &window = whole_sheet) {
  ods_sheet out;
  // Set to damaged in advance, so that a part that cannot be opened is not mistaken for a sheet
  // that was read in full.
  out.state = stream_damaged;
  reset_column_list(&out.list, nullptr);
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (open_part_stream(&book->package, "content.xml", &stream) != 1) return out;
  // A refused read unwinds through here as the host's guard unwinds a read:
  // the stream is closed on the way.
  try {
    // Uses the offset that open_ods stored in the model's sheet list, so the list has to have been
    // read from this same package first.
    out.state = parse_ods_sheet(&book->package, "content.xml", &stream, i, book->model.sheets[i].offset, &out.list,
                                &window, nullptr, nullptr, 1, true);
  } catch (...) {
    // The exception goes on to the caller after the stream is closed; the corpus test expects
    // bad_alloc from one of its documents.
    close_part_stream(&stream);
    throw;
  }
  close_part_stream(&stream);
  out.cells = stored_cells(out.list);
  return out;
}

// An xlsx twin, by the xlsx cores, as the read pipeline reads it.
struct xlsx_book {
  xlsx_package package;
  workbook_model model;
};

bool open_xlsx(const std::string &path, xlsx_book *out) {
  std::memset(out, 0, sizeof *out);
  out->model.na.min_length = INT32_MAX;
  out->package.model = &out->model;
  xlsx_package *package = &out->package;
  if (open_package(package, path.c_str()) != open_ok || extract_workbook_part(package) != 1) return false;
  extract_workbook_relationships(package);
  workbook_names names;
  // The order matters here: the workbook part must be out of the package before it is searched for
  // names, and read_sheet_list takes those names as input.
  read_workbook_names(package->workbook, &names);
  read_sheet_list(package, &names, &out->model);
  load_workbook_metadata(package);
  read_defined_names(package->workbook, &out->model);
  return true;
}

// A twin's sheet as "A1=value" lines: shared strings as their texts, and
// dates as serials of the 1900 system, which the .ods gives them in.
std::vector<std::string> parse_xlsx_sheet(xlsx_book *book, int64_t i, const sheet_window &window = whole_sheet,
                                          column_list *out = nullptr) {
  xlsx_package *package = &book->package;
  const relationship_index index = index_relationships(package->relationships);
  char part[part_path_size];
  // The sheet's number is passed counting from 1, while i counts from 0. An empty part name
  // afterwards means the sheet has no part to open, and it then lists as no cells.
  sheet_part_name(package, &index, book->model.sheets[i].locator, i + 1, part);
  part_stream stream;
  std::memset(&stream, 0, sizeof stream);
  column_list list;
  reset_column_list(&list, nullptr);
  if (part[0] == '\0' || open_part_stream(package, part, &stream) != 1) return {};
  // The extra element keeps the vector from being empty, so data() is a usable pointer even for a
  // workbook with no shared strings.
  std::vector<uint8_t> used(static_cast<size_t>(book->model.shared_string_count) + 1);
  parse_sheet(package, part, &stream, &list, &window, used.data(), nullptr, 1);
  close_part_stream(&stream);
  if (out != nullptr) *out = list;
  // A shared string's cell holds the string's index as its value. This puts the string's span in
  // its place and changes the kind to text, so that the listing compares the texts themselves with
  // the .ods's own.
  for (int32_t c = 0; c < list.count; c++)
    for_each_block(&list.stores[c], [&](const row_block *block) {
      for (int64_t k = 0; k < block->rows; k++) {
        uint8_t *kind = &block->kinds[k];
        double *value = &const_cast<double *>(block_values(block))[k];
        if (*kind == kind_shared) {
          // A block may come without an array of spans. One is made at the first shared string
          // found in it, with room for every row of the block, and is used for the rest.
          if (block->spans == nullptr) {
            const uint64_t size = sizeof(text_span) * static_cast<uint64_t>(block->rows);
            const_cast<row_block *>(block)->spans = static_cast<text_span *>(arena_alloc(size));
          }
          block->spans[k] = book->model.shared_strings[static_cast<int64_t>(*value)];
          *kind = kind_text;
        }
      }
    });
  return stored_cells(list);
}

// Every sheet of every .ods of the corpus reads to a sound outcome: the
// list whole, each table found and complete.
TEST(OdsCorpus, EverySheetReadsToASoundOutcome) {
  const std::vector<std::string> names = corpus_files(".ods");
  if (names.empty()) GTEST_SKIP() << corpus_ods_folder << " is absent";
  int books = 0, sheets = 0, encrypted = 0;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    arena_trim();
    // One static book serves the whole loop; open_ods clears it each time, and the package is
    // closed before the next document on both ways through the loop.
    static ods_book book;
    ASSERT_TRUE(open_ods(corpus_ods_folder + "/" + name, &book));
    if (book.outcome == ods_workbook_not_content) {
      // Only a password-protected document's content is no markup: its
      // manifest says how it is encrypted.
      part_buffer manifest = {nullptr, 0};
      ASSERT_EQ(extract_part(&book.package, "META-INF/manifest.xml", &manifest), 1);
      EXPECT_NE(find_substring(manifest.bytes, manifest.bytes + manifest.length, "encryption-data"), nullptr);
      close_package(&book.package);
      encrypted++;
      continue;
    }
    books++;
    // The outcome speaks for the markup and the state for the stream it came from. Both are
    // checked, since a sheet list could look whole although the part was damaged.
    EXPECT_EQ(book.outcome, ods_workbook_read);
    EXPECT_EQ(book.state, stream_complete);
    EXPECT_GE(book.model.sheet_count, 1);
    for (int64_t i = 0; i < book.model.sheet_count; i++) {
      SCOPED_TRACE(str(book.model.sheets[i].name));
      if (name == "calamine-issue_594_dos.ods") {
        // A value repeated over 999,999,999 rows and columns: the sheet's
        // every cell, more than memory holds, refused before it is taken.
        EXPECT_THROW(parse_ods_book_sheet(&book, i), std::bad_alloc);
        sheets++;
        continue;
      }
      const ods_sheet sheet = parse_ods_book_sheet(&book, i);
      EXPECT_EQ(sheet.state, stream_complete);
      EXPECT_TRUE(sheet.list.form == form_sheet_data || sheet.list.form == form_no_cells) << sheet.list.form;
      EXPECT_EQ(sheet.list.truncated_row, 0);
      EXPECT_EQ(sheet.list.over_limit_row, 0);
      EXPECT_EQ(sheet.list.oversized_row, 0);
      // No document here has values past the last column, so a count above zero would point to
      // columns having been miscounted.
      EXPECT_EQ(sheet.list.cells_past_last_column, 0);
      sheets++;
    }
    close_package(&book.package);
  }
  std::printf("ods corpus: %d documents, %d sheets read; %d password-protected\n", books, sheets, encrypted);
  // Keeps the test from passing on a folder that holds only a few documents. Password-protected
  // ones do not count towards the 30.
  EXPECT_GE(books, 30);
}

// Where a twin differs by how its writers saved the two, not by how they
// are read (what: "workbook" another workbook; "sheet names" the .ods
// writer's names for the sheets; "names" the xlsx's hidden
// _FilterDatabase names, which are the .ods's database ranges, no names;
// "visibility" a very hidden sheet, which OpenDocument hides as any
// other; "cells" the cells listed).
struct twin_difference {
  const char *stem;
  const char *what;
  const char *sheet;
  const char *cells;
};
const twin_difference twin_differences[] = {
    {"sheetjs-issue2717_issue2717", "workbook", "", ""},
    {"sheetjs-1904_1900", "sheet names", "", ""},
    {"sheetjs-1904_1904", "sheet names", "", ""},
    {"sheetjs-AutoFilter", "sheet names", "", ""},  // spaces made "_"
    {"sheetjs-AutoFilter", "names", "", ""},
    {"sheetjs-sheet_visibility", "visibility", "VeryHidden", ""},
    // The .ods writer made the text's CRs paragraphs, and wrote "Def".
    {"sheetjs-comments_stress_test", "cells", "Sheet3", "B1 B3"},
    {"sheetjs-crlf_crlf", "cells", "Sheet1", "B1"},
    // Volatile formulas (NOW, TODAY, RAND, INFO), CHAR of another code
    // page, control characters XML cannot hold.
    {"sheetjs-formula_stress_test", "cells", "Date", "B6 B7"},
    {"sheetjs-formula_stress_test", "cells", "Math", "B46 B47"},
    {"sheetjs-formula_stress_test", "cells", "Information", "B3"},
    {"sheetjs-formula_stress_test", "cells", "Text", "B20 B21 C38"},
    // Errors the .ods writer wrote as the number 0 (with the error's text
    // shown), and a date-styled number it wrote as a float.
    {"sheetjs-formula_stress_test", "cells", "Engineering", "E2"},
    {"sheetjs-formula_stress_test", "cells", "Information", "B16 C2 C9"},
    {"sheetjs-formula_stress_test", "cells", "Logical", "C12"},
    {"sheetjs-formula_stress_test", "cells", "Text", "B47 B48 B49"},
    {"sheetjs-formula_stress_test", "cells", "Finance", "H36"},
};

bool known_difference(const std::string &stem, const char *what, const std::string &sheet = "") {
  // An entry applies when its stem and kind match and it names either no sheet or the one asked
  // for. The first match is enough, so a document may have several entries of the same kind.
  for (const twin_difference &d : twin_differences)
    if (stem == d.stem && std::strcmp(what, d.what) == 0 && (d.sheet[0] == '\0' || sheet == d.sheet)) return true;
  return false;
}

// The cells of a sheet less those its twin is known to differ in.
std::vector<std::string> comparable(const std::vector<std::string> &cells, const std::string &stem, const std::string &sheet) {
  std::vector<std::string> kept;
  for (const std::string &cell : cells) {
    // Spaces on both sides make the search match whole references: " B2 " is not found in " B20
    // B21 C38 ", where a bare "B2" would be.
    const std::string ref = " " + cell.substr(0, cell.find('=')) + " ";
    bool known = false;
    for (const twin_difference &d : twin_differences)
      known = known || (stem == d.stem && sheet == d.sheet && (" " + std::string(d.cells) + " ").find(ref) != std::string::npos);
    // The filter is applied to both twins, so a listed cell is ignored whichever side has it and
    // whatever it holds. The order is kept, so the result is still sorted.
    if (!known) kept.push_back(cell);
  }
  return kept;
}

// A parse's hidden rows and columns and merged areas, as text.
std::string hidden_and_merged(const hidden_marks *marks, const column_list &list) {
  // Only rows marked hidden are named; a difference between the other marks does not show. Rows
  // and columns print counted from 1, while the areas print as stored, counted from 0.
  std::string out = "rows";
  for (int32_t r = 0; r < marked_row_count; r++)
    if (marks->rows[r] == row_hidden) out += " " + std::to_string(r + 1);
  out += "; columns";
  for (int32_t c = 0; c < max_columns; c++)
    if (marks->cols[c]) out += " " + std::to_string(c + 1);
  std::vector<std::string> areas;
  for (int32_t k = 0; k < list.merged_count; k++) {
    const merged_area &a = list.merged[k];
    areas.push_back(std::to_string(a.first_row) + "," + std::to_string(a.first_col) + ":" + std::to_string(a.last_row) +
                    "," + std::to_string(a.last_col));
  }
  // The two formats need not list their merged areas in the same order, so the order is taken out
  // of the comparison.
  std::sort(areas.begin(), areas.end());
  out += "; merged";
  for (const std::string &a : areas) out += " " + a;
  return out;
}

// For the documents with an .xlsx twin: the same sheet list, names,
// cells, hidden rows and columns and merged areas as the xlsx cores read
// from the twin, but for what the two saves differ in.
TEST(OdsCorpus, TwinsReadAsTheirXlsx) {
  // The loop goes by the .xlsx files, so each of them must have an .ods of the same stem, or the
  // ASSERT on opening it fails.
  const std::vector<std::string> names = corpus_files(".xlsx");
  if (names.empty()) GTEST_SKIP() << corpus_ods_folder << " is absent";
  int twins = 0, sheets = 0, named = 0, hidden = 0;
  for (const std::string &xlsx_name : names) {
    // Five characters are the length of ".xlsx".
    const std::string stem = xlsx_name.substr(0, xlsx_name.size() - 5);
    SCOPED_TRACE(stem);
    if (known_difference(stem, "workbook")) continue;
    arena_trim();
    static ods_book ods;
    static xlsx_book xlsx;
    ASSERT_TRUE(open_ods(corpus_ods_folder + "/" + stem + ".ods", &ods));
    ASSERT_TRUE(open_xlsx(corpus_ods_folder + "/" + xlsx_name, &xlsx));
    twins++;
    // ASSERT, because the loops below index both sheet lists by the same i.
    ASSERT_EQ(ods.model.sheet_count, xlsx.model.sheet_count);
    for (int64_t i = 0; i < xlsx.model.sheet_count; i++) {
      const std::string sheet = str(xlsx.model.sheets[i].name);
      if (!known_difference(stem, "sheet names")) {
        EXPECT_EQ(str(ods.model.sheets[i].name), sheet);
      }
      // For the sheet listed as very hidden in the .xlsx, the .ods is expected to say plain hidden
      // instead; the check is changed, not left out.
      const int32_t visibility = known_difference(stem, "visibility", sheet) ? sheet_hidden : xlsx.model.sheets[i].visibility;
      EXPECT_EQ(ods.model.sheets[i].visibility, visibility) << sheet;
    }
    if (!known_difference(stem, "names")) {
      // The same names, perhaps in another order.
      std::vector<std::string> a, b;
      // A name, its scope and its formula are compared as one line, so a formula attached to the
      // wrong name or sheet shows up as a difference.
      for (int64_t k = 0; k < xlsx.model.name_count; k++)
        a.push_back(str(xlsx.model.names[k].name) + " " + std::to_string(xlsx.model.names[k].scope) + " " + str(xlsx.model.names[k].formula));
      for (int64_t k = 0; k < ods.model.name_count; k++)
        b.push_back(str(ods.model.names[k].name) + " " + std::to_string(ods.model.names[k].scope) + " " + str(ods.model.names[k].formula));
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(b, a);
      named += static_cast<int>(a.size());
    }
    for (int64_t i = 0; i < xlsx.model.sheet_count; i++) {
      const std::string sheet = str(xlsx.model.sheets[i].name);
      SCOPED_TRACE(sheet);
      sheet_window window = whole_sheet;
      window.merged_areas = 1;
      window.hidden = make_hidden_marks(true, true);
      column_list xlsx_list;
      const std::vector<std::string> a = comparable(parse_xlsx_sheet(&xlsx, i, window, &xlsx_list), stem, sheet);
      // One set of marks serves both parses, so the xlsx result has to be turned into text here,
      // before the marks are cleared for the .ods parse. Without the clearing, rows hidden only in
      // the .xlsx would seem hidden in both.
      const std::string xlsx_marks = hidden_and_merged(window.hidden, xlsx_list);
      clear_hidden_marks(window.hidden);
      const ods_sheet ods_read = parse_ods_book_sheet(&ods, i, window);
      const std::vector<std::string> b = comparable(ods_read.cells, stem, sheet);
      std::vector<std::string> only_xlsx, only_ods;
      // set_difference needs sorted input, which stored_cells() gives and comparable() keeps.
      // Taking the difference both ways shows which side has a cell the other lacks; a cell with
      // two different values appears in both lists.
      std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_xlsx));
      std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_ods));
      EXPECT_TRUE(only_xlsx.empty() && only_ods.empty())
          << "xlsx only: " << testing::PrintToString(only_xlsx) << "\nods only: " << testing::PrintToString(only_ods);
      EXPECT_EQ(hidden_and_merged(window.hidden, ods_read.list), xlsx_marks);
      // This is the text hidden_and_merged() gives when nothing is hidden or merged. A change to
      // its wording must be made here as well, or the printed count will be wrong.
      if (xlsx_marks != "rows; columns; merged") hidden++;
      sheets++;
    }
    close_package(&ods.package);
    close_package(&xlsx.package);
  }
  std::printf("ods twins: %d documents, %d sheets (%d with hidden rows, columns or merged areas) and %d names compared\n",
              twins, sheets, hidden, named);
  // Guards against a corpus with too few twins, or too many listed as different workbooks, passing
  // with little compared.
  EXPECT_GE(sheets, 40);
}

}  // namespace
