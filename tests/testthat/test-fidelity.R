# Valid workbooks as writers other than a desktop spreadsheet application
# make them: parts found through relationships, elements with namespace
# prefixes, the format's text escapes, error cells, styled cells without
# values, and the value rules that real files exercise.

main_ns <- "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
package_rels_ns <- "http://schemas.openxmlformats.org/package/2006/relationships"
rel_type <- "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

# Every element of a part under a prefix bound to the part's namespace, as
# the .NET Open XML SDK and Python's ElementTree write them.
prefix_elements <- function(xml, prefix = "x", ns = main_ns) {
  xml <- gsub("<(/?)([A-Za-z])", sprintf("<\\1%s:\\2", prefix), xml, perl = TRUE)
  sub(sprintf('xmlns="%s"', ns), sprintf('xmlns:%s="%s"', prefix, ns), xml, fixed = TRUE)
}

rels_xml <- function(...) {
  rows <- vapply(list(...), function(r) {
    sprintf('<Relationship Id="%s" Type="%s" Target="%s"/>', r[1], r[2], r[3])
  }, "")
  paste0('<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="', package_rels_ns, '">',
         paste(rows, collapse = ""), "</Relationships>")
}

# A small sheet that needs every metadata part: shared strings for the
# header and a text, styles for the date.
plain_sheet <- sheet_xml(c(
  row_xml(1, cell_xml("A1", 0, t = "s"), cell_xml("B1", 1, t = "s")),
  row_xml(2, cell_xml("A2", 2, t = "s"), cell_xml("B2", 45000, s = 1))
), dimension = "A1:B2")
plain_strings <- shared_strings_xml(c("name", "when", "x"))
plain_expected <- list(name = "x", when = as.POSIXct("2023-03-15", tz = "UTC"))

# The parts of the plain workbook, laid out as the arguments say: where the
# workbook part lives, the targets its relationships give, and the names of
# the ZIP entries.
plain_package <- function(workbook = "xl/workbook.xml", root_target = workbook,
                          sheet_target = "worksheets/sheet1.xml", strings_target = "sharedStrings.xml",
                          styles_target = "styles.xml", sheet_part = "xl/worksheets/sheet1.xml",
                          strings_part = "xl/sharedStrings.xml", styles_part = "xl/styles.xml",
                          type = rel_type, root_rels = TRUE, separator = "/") {
  folder <- if (grepl("/", workbook)) sub("[^/]*$", "", workbook) else ""
  parts <- list("[Content_Types].xml" = content_types_xml())
  if (root_rels) parts[["_rels/.rels"]] <- rels_xml(c("rId1", paste0(type, "officeDocument"), root_target))
  parts[[workbook]] <- workbook_xml("Data")
  parts[[paste0(folder, "_rels/", basename(workbook), ".rels")]] <- rels_xml(
    c("rId1", paste0(type, "worksheet"), sheet_target),
    c("rId2", paste0(type, "sharedStrings"), strings_target),
    c("rId3", paste0(type, "styles"), styles_target)
  )
  parts[[sheet_part]] <- plain_sheet
  parts[[strings_part]] <- plain_strings
  parts[[styles_part]] <- styles_xml(c(0, 14))
  names(parts) <- gsub("/", separator, names(parts), fixed = TRUE)
  write_xlsx_parts(parts)
}

test_that("parts are found through relationships wherever they are", {
  strict <- "http://purl.oclc.org/ooxml/officeDocument/relationships/"
  cases <- list(
    "the usual layout" = list(),
    "workbook at the package root" = list(
      workbook = "workbook.xml", sheet_part = "worksheets/sheet1.xml",
      strings_part = "sharedStrings.xml", styles_part = "styles.xml"
    ),
    "workbook in a folder of another name" = list(
      workbook = "book/main.xml", sheet_part = "book/worksheets/sheet1.xml",
      strings_part = "book/sharedStrings.xml", styles_part = "book/styles.xml"
    ),
    "root target with a leading slash" = list(root_target = "/xl/workbook.xml"),
    "strings and styles in subfolders" = list(
      strings_target = "strings/shared.xml", strings_part = "xl/strings/shared.xml",
      styles_target = "look/./deep/../styles.xml", styles_part = "xl/look/styles.xml"
    ),
    "absolute targets" = list(
      sheet_target = "/data/one.xml", sheet_part = "data/one.xml",
      strings_target = "/data/strings.xml", strings_part = "data/strings.xml"
    ),
    "targets above the workbook's folder" = list(
      sheet_target = "../data/one.xml", sheet_part = "data/one.xml",
      styles_target = "..\\look\\styles.xml", styles_part = "look/styles.xml"
    ),
    "entry names with backslashes" = list(separator = "\\"),
    "strict relationship types" = list(type = strict),
    "no package relationships" = list(root_rels = FALSE),
    "root relationship to a missing part" = list(root_target = "nowhere.xml")
  )
  for (case in names(cases)) {
    path <- do.call(plain_package, cases[[case]])
    expect_identical(xlsx_sheets(path), "Data", info = case)
    expect_identical(quon:::read_native(path), plain_expected, info = case)
  }
  # Without relationships for them, the shared strings and styles parts
  # are looked for at their usual names.
  parts <- list(
    "xl/workbook.xml" = workbook_xml("Data"),
    "xl/_rels/workbook.xml.rels" = rels_xml(c("rId1", paste0(rel_type, "worksheet"), "worksheets/sheet1.xml")),
    "xl/worksheets/sheet1.xml" = plain_sheet,
    "xl/sharedStrings.xml" = plain_strings,
    "xl/styles.xml" = styles_xml(c(0, 14))
  )
  expect_identical(quon:::read_native(write_xlsx_parts(parts)), plain_expected)

  # A sheet that the relationships give no part (an empty id, or one they
  # lack) reads as empty, never as the part at its position, which may be
  # another sheet's.
  workbook <- sub('<sheet name="Data"[^>]*/>', paste0(
    '<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Module" sheetId="2" r:id=""/>',
    '<sheet name="Gone" sheetId="3" r:id="rId9"/>'), workbook_xml("Data"))
  parts[["xl/workbook.xml"]] <- workbook
  parts[["xl/worksheets/sheet2.xml"]] <- plain_sheet
  path <- write_xlsx_parts(parts)
  expect_identical(xlsx_sheets(path), c("Data", "Module", "Gone"))
  empty <- stats::setNames(list(), character())
  expect_identical(quon:::read_native(path, sheet = NULL, all = TRUE),
                   list(Data = plain_expected, Module = empty, Gone = empty))
})

test_that("each of many sheets finds its own relationship, in any order and with repeated ids", {
  # 40 sheets: their relationships written in reverse, an Id given twice
  # (the first one counts, as a scan of the part finds it), an Id that
  # differs only in case, and one that no relationship has.
  n <- 40
  ids <- sprintf("rId%d", seq_len(n))
  ids[7] <- "RID1"
  ids[9] <- "rId404"
  workbook <- sub("<sheets>.*</sheets>", paste0("<sheets>", paste(sprintf('<sheet name="S%d" sheetId="%d" r:id="%s"/>',
                                                                      seq_len(n), seq_len(n), ids), collapse = ""),
                                                "</sheets>"), workbook_xml("x"))
  rows <- rev(c(
    sprintf('<Relationship Id="rId%d" Type="%sworksheet" Target="worksheets/sheet%d.xml"/>', seq_len(n), rel_type, seq_len(n)),
    sprintf('<Relationship Id="RID1" Type="%sworksheet" Target="worksheets/sheet7.xml"/>', rel_type)
  ))
  rows <- c(sprintf('<Relationship Id="rId3" Type="%schartsheet" Target="charts/none.xml"/>', rel_type), rows)
  rels <- paste0('<Relationships xmlns="', package_rels_ns, '">', paste(rows, collapse = ""), "</Relationships>")
  parts <- list("xl/workbook.xml" = workbook, "xl/_rels/workbook.xml.rels" = rels, "xl/charts/none.xml" = "<chartsheet/>")
  for (i in seq_len(n)) {
    parts[[sprintf("xl/worksheets/sheet%d.xml", i)]] <- sheet_xml(row_xml(1, cell_xml("A1", sprintf("sheet%d", i), t = "str")))
  }
  path <- write_xlsx_parts(parts)
  got <- read_xlsx_sheets(path, col_names = FALSE)
  heads <- vapply(got, function(x) if (length(x)) x[[1]][1] else NA_character_, "")
  want <- sprintf("sheet%d", seq_len(n))
  want[3] <- NA
  want[9] <- NA
  expect_identical(unname(heads), want)
  expect_identical(xlsx_sheets(path, details = TRUE)$kind[c(1, 3, 7, 9)], c("worksheet", "chartsheet", "worksheet", NA))
  backwards <- read_xlsx_sheets(path, sheets = rev(names(got)), col_names = FALSE)
  expect_identical(backwards, rev(got))
})

test_that("errors name the part that the relationships point at", {
  root <- list(workbook = "workbook.xml", sheet_part = "worksheets/sheet1.xml",
               strings_part = "sharedStrings.xml", styles_part = "styles.xml")
  parts_of <- function(args) {
    # the same layout as plain_package, but as parts to damage one by one
    path <- do.call(plain_package, args)
    files <- utils::unzip(path, list = TRUE)$Name
    exdir <- tempfile()
    utils::unzip(path, exdir = exdir)
    stats::setNames(lapply(files, function(f) readBin(file.path(exdir, f), raw(), 1e6)), files)
  }
  parts <- parts_of(root)
  damaged <- function(name) write_xlsx_parts(parts, options = stats::setNames(list(list(crc = 1L)), name))
  path <- damaged("workbook.xml")
  expect_error(xlsx_sheets(path), sprintf("'%s' is damaged: CRC mismatch in part 'workbook.xml'", path), fixed = TRUE)
  expect_error(quon:::read_native(path), "CRC mismatch in part 'workbook.xml'", fixed = TRUE)
  path <- damaged("_rels/workbook.xml.rels")
  expect_error(quon:::read_native(path), "CRC mismatch in part '_rels/workbook.xml.rels'", fixed = TRUE)
  path <- damaged("sharedStrings.xml")
  expect_error(quon:::read_native(path), "CRC mismatch in part 'sharedStrings.xml'", fixed = TRUE)
})

test_that("elements with namespace prefixes read as the unprefixed ones", {
  strings <- c(
    "<si><t>head</t></si>",
    "<si><r><rPr><b/></rPr><t>ri</t></r><r><t>ch</t></r><rPh sb=\"0\" eb=\"1\"><t>yomi</t></rPh></si>",
    "<si><t>a&amp;b_x000D_c</t></si>"
  )
  rows <- c(
    row_xml(1, cell_xml("A1", 0, t = "s"), cell_xml("B1", "when", t = "str"), cell_xml("C1", "flag", t = "str"),
            cell_xml("D1", "n", t = "str"), cell_xml("E1", "mixed", t = "str")),
    row_xml(2, cell_xml("A2", 1, t = "s"), cell_xml("B2", 45000.5, s = 1), cell_xml("C2", 1, t = "b"),
            cell_xml("D2", 3, f = "1+2"), cell_xml("E2", is = "<t>in</t>", t = "inlineStr")),
    row_xml(3, cell_xml("A3", 2, t = "s"), cell_xml("B3", 45001, s = 1), cell_xml("C3", 0, t = "b"),
            cell_xml("D3", "#N/A", t = "e"), cell_xml("E3", is = "<r><t>x</t></r><r><t>y</t></r>", t = "inlineStr")),
    row_xml(4, cell_xml("A4", 0, t = "s"), '<c r="D4" s="1"/>', cell_xml("E4", 7))
  )
  sheet <- sheet_xml(rows, dimension = "A1:E4")
  styles <- styles_xml(c(0, 164), formats = c("164" = "yyyy-mm-dd"))
  plain <- write_xlsx(list(One = sheet, Two = sheet), shared_strings = shared_strings_xml(strings, escape = FALSE),
                      styles = styles)
  parts <- list(
    "[Content_Types].xml" = content_types_xml(),
    "_rels/.rels" = prefix_elements(root_relationships_xml(), "pr", package_rels_ns),
    "xl/workbook.xml" = prefix_elements(workbook_xml(c("One", "Two"))),
    "xl/_rels/workbook.xml.rels" = prefix_elements(
      relationships_xml(c("worksheets/sheet1.xml", "worksheets/sheet2.xml"), TRUE, TRUE), "pr", package_rels_ns),
    "xl/worksheets/sheet1.xml" = prefix_elements(sheet),
    "xl/worksheets/sheet2.xml" = prefix_elements(sheet, "ns0"),
    # prefixes of any length a writer may choose
    "xl/sharedStrings.xml" = prefix_elements(shared_strings_xml(strings, escape = FALSE), strrep("s", 60)),
    "xl/styles.xml" = prefix_elements(styles)
  )
  # the relationship id under a prefix declared on each sheet element
  parts[["xl/workbook.xml"]] <- gsub(
    'r:id="(rId[0-9])"',
    'd3p1:id="\\1" xmlns:d3p1="http://schemas.openxmlformats.org/officeDocument/2006/relationships"',
    sub(' xmlns:r="[^"]*"', "", parts[["xl/workbook.xml"]])
  )
  expect_match(parts[["xl/worksheets/sheet1.xml"]], "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v>", fixed = TRUE)
  prefixed <- write_xlsx_parts(parts)

  expected <- expect_same_in_parallel(plain, sheet = NULL, all = TRUE)
  expect_identical(expected$One$head, c("rich", "a&b\rc", "head"))
  expect_identical(expected$One$n, c(3, NA, NA))
  expect_s3_class(expected$One$when, "POSIXct")
  expect_identical(xlsx_sheets(prefixed), c("One", "Two"))
  for (threads in c(1, 4)) {
    expect_identical(read_with(threads, prefixed, sheet = NULL, all = TRUE), expected, info = threads)
  }
})

test_that("white space of any kind after an element's name reads as a space does", {
  # XML allows a tab, a line feed or a carriage return after a tag's name;
  # pretty-printing writers put attributes on lines of their own.
  spaced <- sheet_xml(c(
    '<row r="1"><c r="A1" t="str"><v>x</v></c><c r="B1" t="str"><v>y</v></c></row>',
    '<row\n r="2"><c\n r="A2"><v\n>1</v></c><c\tr="B2" t="str"><v\r\n>a</v></c></row>',
    '<row\tr="3"><c r="A3"><v>2</v></c></row>'
  ))
  plain <- sheet_xml(c(
    '<row r="1"><c r="A1" t="str"><v>x</v></c><c r="B1" t="str"><v>y</v></c></row>',
    '<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="str"><v>a</v></c></row>',
    '<row r="3"><c r="A3"><v>2</v></c></row>'
  ))
  expected <- quon:::read_native(write_xlsx(list(S = plain)))
  expect_identical(expected, list(x = c(1, 2), y = c("a", NA)))
  expect_identical(quon:::read_native(write_xlsx(list(S = spaced))), expected)
  # A row left open ends where the next row tag starts, however it is spaced.
  open_row <- sheet_xml(c('<row r="1"><c r="A1" t="str"><v>x</v></c>', '<row\n r="2"><c r="A2"><v>1</v></c></row>'))
  expect_identical(quon:::read_native(write_xlsx(list(S = open_row))), list(x = 1))
})

test_that("text escapes, references, CDATA and line ends decode wherever cell text is read", {
  cases <- list(
    list("a_x000D_b", "a\rb"),
    list("a_x000d_b", "a\rb"),
    list("_x005F_x000D_", "_x000D_"),
    list("_x005F__x000D_", "_\r"),
    list("x_x0000_y", "xy"),
    list("_x00E9_t_x00e9_", "\u00e9t\u00e9"),
    list("_xD83D__xDE00_", "\U0001F600"),
    list("a_xD83D_b", "a\uFFFDb"),
    list("_xDE00_", "\uFFFD"),
    list("_x00G9_ _x000D _X000D_ _x000D", "_x00G9_ _x000D _X000D_ _x000D"),
    list("&#95;x0041_", "A"),
    list("&amp;x0041_", "&x0041_"),
    list("<![CDATA[a<b&amp;]]>", "a<b&amp;"),
    list("p<![CDATA[&]]>q&amp;<![CDATA[_x0041_]]>", "p&q&A"),
    list("<![CDATA[</t>]]>", "</t>"),
    # A literal CR LF and a lone CR are one LF before anything else is read
    # (XML 1.0, 2.11); a CR written as a reference or an escape stays. Here
    # quon departs from readxl 1.6.0, which keeps literal CRs.
    list("Hello\r\nFoo", "Hello\nFoo"),
    list("a\rb\r", "a\nb\n"),
    list("a\r\r\nb\n\r", "a\n\nb\n\n"),
    list("a_x000D_\r\nb", "a\r\nb"),
    list("a&#13;\nb&#xD;&#10;", "a\r\nb\r\n"),
    list("a\r&amp;\r\n&lt;", "a\n&\n<"),
    list("<![CDATA[a\r\nb\r]]>\r\n", "a\nb\n\n")
  )
  for (case in cases) {
    raw <- case[[1]]
    header <- row_xml(1, cell_xml("A1", 0, t = "s"), cell_xml("B1", is = sprintf("<t>%s</t>", raw), t = "inlineStr"),
                      cell_xml("C1", raw, t = "str"), cell_xml("D1", "d", t = "str"))
    body <- row_xml(2, cell_xml("A2", 0, t = "s"), cell_xml("B2", is = sprintf("<r><t>%s</t></r><r><t>!</t></r>", raw),
                                                           t = "inlineStr"),
                    cell_xml("C2", raw, t = "str"), cell_xml("D2", is = sprintf("<t>%s</t>", raw), t = "inlineStr"))
    path <- write_xlsx(list(S = sheet_xml(c(header, body))),
                       shared_strings = shared_strings_xml(sprintf("<si><t>%s</t></si>", raw), escape = FALSE))
    want <- case[[2]]
    got <- quon:::read_native(path, trim_ws = FALSE)
    expect_identical(names(got)[1:3], rep(want, 3), info = raw)
    expect_identical(unname(unlist(got)), c(want, paste0(want, "!"), want, want), info = raw)
  }
  # values of other types lose CDATA markup and surrounding white space too
  rows <- row_xml(1, '<c r="A1"><v><![CDATA[42]]></v></c>', '<c r="B1" t="b"><v><![CDATA[1]]></v></c>',
                  '<c r="C1" t="s"><v> <![CDATA[0]]> </v></c>')
  path <- write_xlsx(list(S = sheet_xml(rows)), shared_strings = shared_strings_xml("s"))
  expect_identical(quon:::read_native(path, col_names = FALSE), cols(42, TRUE, "s"))
})

test_that("a formula whose text result is empty holds its cell", {
  rows <- c(
    row_xml(1, cell_xml("A1", "a", t = "str"), cell_xml("B1", "b", t = "str")),
    row_xml(2, cell_xml("A2", 1), '<c r="B2" t="str"><f>""</f><v/></c>'),
    row_xml(3, '<c r="A3" t="str"><f t="shared" si="0"/><v/></c>', '<c r="B3" t="str"><f>""</f><v /></c>'),
    row_xml(4, '<c r="A4" t="str"><f>""</f><v></v></c>'),
    # a number cell with an empty value holds nothing
    row_xml(5, '<c r="A5"><v/></c>', '<c r="C5"><v></v></c>')
  )
  path <- write_xlsx(list(S = sheet_xml(rows)))
  expect_identical(quon:::read_native(path), list(a = c(1, NA, NA), b = c(NA, NA, NA)))
})

test_that("error cells are NA cells in every column type", {
  rows <- c(
    row_xml(1, cell_xml("A1", "#REF!", t = "e"), cell_xml("B1", "b", t = "str")),
    row_xml(2, cell_xml("A2", 1), cell_xml("B2", "#DIV/0!", t = "e"), cell_xml("C2", "#N/A", t = "e")),
    # a picture in a cell, as new Excel versions store it
    row_xml(3, cell_xml("A3", "#VALUE!", t = "e"), '<c r="B3" t="e" vm="1"><v>#VALUE!</v></c>',
            cell_xml("C3", "#NAME?", f = "FOO()", t = "e")),
    row_xml(4, cell_xml("A4", 4), cell_xml("B4", "x", t = "str"))
  )
  path <- write_xlsx(list(S = sheet_xml(rows)))
  # the header row of error cells stays the header row: its error cell
  # gets a default name, and column C still belongs to the range
  expect_identical(quon:::read_native(path), cols(c(1, NA, 4), b = c(NA, NA, "x"), c(NA, NA, NA)))
  # requested types: an error cell is NA, never a cell that failed to convert
  errors_and_numbers <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, cell_xml("A1", "#REF!", t = "e"), cell_xml("B1", 1)),
    row_xml(2, cell_xml("A2", 1), '<c r="B2" t="e" vm="1"><v>#VALUE!</v></c>')
  ))))
  for (code in 2:6) {
    # (numbers read as dates are said to be, once per column)
    said <- with_warnings(quon:::read_native(errors_and_numbers, col_names = FALSE, col_types = code))
    expect_identical(said$warnings, if (code == 4L) c(
      "1 number in column 1 without a date format was read as date (first at A2)",
      "1 number in column 2 without a date format was read as date (first at B1)"
    ) else character(), info = code)
    out <- said$value
    expect_identical(lapply(out, function(column) is.na(unlist(column))), cols(c(TRUE, FALSE), c(FALSE, TRUE)),
                     info = code)
  }
})

test_that("styled cells without values near the last row cost nothing", {
  data_rows <- vapply(1:20, function(r) {
    row_xml(r, vapply(1:11, function(c) cell_xml(paste0(LETTERS[c], r), r * 100 + c), ""))
  }, "")
  styled <- vapply(1048574:1048576, function(r) {
    sprintf('<row r="%d">%s</row>', r, paste0(sprintf('<c r="%s%d" s="1"/>', col_letters(1:16384), r),
                                               collapse = ""))
  }, "")
  lean <- write_xlsx(list(S = sheet_xml(data_rows, dimension = "A1:K20")), styles = styles_xml())
  padded <- write_xlsx(list(S = sheet_xml(c(data_rows, styled), dimension = "A1:XFD1048576")), styles = styles_xml())
  expected <- read_with(1, lean, col_names = FALSE)
  expect_length(expected, 11L)
  for (threads in c(1, 2)) {
    expect_identical(read_with(threads, padded, col_names = FALSE), expected, info = threads)
  }
  # a value in the last row is data again
  valued <- write_xlsx(list(S = sheet_xml(c(data_rows, sub('<c r="A1048576" s="1"/>', cell_xml("A1048576", 9), styled[3],
                                                            fixed = TRUE)))))
  out <- quon:::read_native(valued, col_names = FALSE, col_types = 1L, window = quon:::native_window(first_col = 0L))
  expect_length(out, 0L)
  expect_identical(length(quon:::read_native(valued, col_names = FALSE)[[1]]), 1048576L)
})

test_that("serial numbers of the 1900 system's 29 February are NA with a warning", {
  cells <- list(dated("59"), dated("60"), dated("60.75"), dated("61"))
  got <- with_warnings(read_column(cells))
  expect_identical(got$value, utc(c("1900-02-28", NA, NA, "1900-03-01")))
  expect_identical(got$warnings,
                   "2 cells in column 1 could not be coerced to date and became NA (first at A2)")
  requested <- with_warnings(read_column(list(num("60"), num("61")), col_types = 4L))
  expect_identical(requested$value, utc(c(NA, "1900-03-01")))
  expect_identical(requested$warnings, c(
    "1 number in column 1 without a date format was read as date (first at A2)",
    "1 cell in column 1 could not be coerced to date and became NA (first at A1)"
  ))
  listed <- with_warnings(read_column(list(dated("60"), dated("61")), col_types = 6L))
  expect_identical(listed$value[[1]], NA)
  expect_length(listed$warnings, 1L)
  # the 1904 system has no such day, and numeric columns keep the serial
  expect_identical(read_column(list(dated("60")), date1904 = TRUE), utc("1904-03-01"))
  expect_identical(with_warnings(read_column(list(dated("60")), col_types = 3L)),
                   list(value = 60, warnings = "1 date in column 1 was read as its serial number (first at A1)"))
})

test_that("shared-string indices the table lacks are NA, with one warning per sheet", {
  cells <- list(sst("0"), sst("-1"), sst("2"), sst("1x"), sst(" 1 "), sst("99999999999"), markup('<c r="%s" t="s"><v></v></c>'))
  got <- with_warnings(read_column(cells, strings = c(si("a"), si("b"))))
  expect_identical(got$value, c("a", NA, NA, NA, "b", NA))
  expect_identical(got$warnings, "sheet 'Sheet1': 4 cells point at shared strings the workbook lacks and became NA")
  # a workbook without shared strings, and one warning for each sheet read
  sheet <- sheet_xml(row_xml(1, cell_xml("A1", 0, t = "s")))
  path <- write_xlsx(list(P = sheet, Q = sheet))
  warnings <- character()
  withCallingHandlers(quon:::read_native(path, sheet = NULL, all = TRUE, col_names = FALSE),
                      warning = function(w) {
                        warnings <<- c(warnings, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  expect_identical(warnings, sprintf("sheet '%s': 1 cell points at shared strings the workbook lacks and became NA",
                                     c("P", "Q")))
})

# The table is sized from "uniqueCount" only when the part has room for
# that many items; any other count, or none, and it grows as it fills.
test_that("the shared strings read the same whatever their uniqueCount says", {
  n <- 3000L
  items <- paste0(sprintf("<si><t>s%d</t></si>", seq_len(n)), collapse = "")
  rows <- vapply(seq_len(n), function(i) row_xml(i, cell_xml(paste0("A", i), i - 1L, t = "s")), "")
  head <- '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
  for (count in c("3000", "2999", "1", "0", "-4", "x", "3000000", "2147483648", "16777217", NA)) {
    strings <- paste0(head, if (!is.na(count)) sprintf(' uniqueCount="%s"', count), ">", items, "</sst>")
    path <- write_xlsx(list(S = sheet_xml(rows)), shared_strings = strings)
    expect_identical(quon:::read_native(path, col_names = FALSE)[[1]], sprintf("s%d", seq_len(n)), info = count)
  }
})

test_that("a worksheet part cut off returns what it holds, with a warning", {
  rows <- c(
    row_xml(1, cell_xml("A1", "a", t = "str"), cell_xml("B1", "b", t = "str")),
    row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2)),
    row_xml(3, cell_xml("A3", 3), cell_xml("B3", 12345)),
    row_xml(4, cell_xml("A4", 4), cell_xml("B4", is = "<t>long text</t>", t = "inlineStr"))
  )
  whole <- sheet_xml(rows, dimension = "A1:B4")
  cut_at <- function(marker) substr(whole, 1, regexpr(marker, whole, fixed = TRUE) - 1)
  cases <- list(
    list("inside a value", cut_at("345</v>"), list(a = c(1, 3), b = c(2, NA)), 3),
    list("between rows", cut_at('<row r="3"'), list(a = 1, b = 2), 2),
    list("after the last row", cut_at("</sheetData>"), list(a = c(1, 3, 4), b = c("2", "12345", "long text")), 4),
    list("inside an inline string", cut_at("text</t>"), list(a = c(1, 3, 4), b = c(2, 12345, NA)), 4),
    list("inside a cell tag", cut_at(' r="B3"'), list(a = c(1, 3), b = c(2, NA)), 3)
  )
  for (case in cases) {
    path <- write_xlsx(list(Cut = case[[2]]))
    got <- expect_same_in_parallel(path, info = case[[1]])
    expect_identical(unclass(got)[names(case[[3]])], case[[3]], info = case[[1]])
    expect_identical(attr(got, "warnings"), sprintf(
      "sheet 'Cut' is truncated: its worksheet part ends in row %d; only the cells up to there are read", case[[4]]
    ), info = case[[1]])
  }
  # a whole part, and a sheet without rows, say nothing
  for (xml in list(whole, sheet_xml(""), '<worksheet xmlns="x"><sheetData/></worksheet>')) {
    expect_null(attr(read_with(1, write_xlsx(list(Fine = xml))), "warnings"))
  }
})

test_that("a slash inside an attribute's value leaves its element open", {
  # Only "/>" ends an empty element: an attribute such as x:a="1/2" (or a
  # URL) on a value, an inline string or a row must not lose their content.
  rows <- c(
    '<row r="1" x:a="1/2"><c r="A1"><f x:a="1/2">1+1</f><v>5</v></c><c r="B1"><v x:a="1/2">7</v></c>',
    '<c r="C1" t="inlineStr"><is x:a="http://a/b"><t>hello</t></is></c><c r="D1" s="0" x:a="a/b"/></row>'
  )
  path <- write_xlsx(list(S = sheet_xml(paste(rows, collapse = ""))))
  got <- read_xlsx(path, col_names = FALSE, .name_repair = "minimal")
  expect_identical(unname(as.list(got)), list(5, 7, "hello"))
})

test_that("comments, processing instructions and CDATA are markup, never elements, in every part", {
  # Each holds what would read as an element if it were scanned as markup.
  strings <- shared_strings_xml(c(
    "<!-- <si><t>old</t></si> -->", "<si><t>first</t></si>", "<?keep <si><t>pi</t></si> ?>",
    "<si><t>sec<!-- </t></si><si><t> -->ond</t></si>", "<si><t><![CDATA[<si>third</si>]]></t></si>"
  ), escape = FALSE)
  rows <- c(
    row_xml(1, cell_xml("A1", 0, t = "s"), cell_xml("B1", 1, t = "s"), cell_xml("C1", 2, t = "s")),
    "<!-- <row r=\"2\"><c r=\"A2\"><v>99</v></c></row> -->",
    row_xml(3, '<c r="A3"><!-- <v>99</v> --><v>1</v></c>', '<c r="B3"><?x <v>98</v> ?><v>2</v></c>',
            '<c r="C3" t="str"><v>a<!-- b -->c</v></c>'),
    "<![CDATA[</row><row r=\"4\"><c r=\"A4\"><v>97</v></c>]]>",
    row_xml(5, '<c r="A5"><f>A1<![CDATA[</f><v>96</v>]]></f><v>5</v></c>')
  )
  workbook <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ',
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>',
    '<!-- <sheet name="Ghost" sheetId="9" r:id="rId9"/> --><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>'
  )
  styles <- sub("<cellXfs", '<!-- <cellXfs count="1"><xf numFmtId="14"/></cellXfs> --><cellXfs', styles_xml(c(0, 14)),
                fixed = TRUE)
  path <- write_xlsx(list(S = sheet_xml(rows)), shared_strings = strings, workbook = workbook, styles = styles)
  expect_identical(xlsx_sheets(path), "S")
  out <- expect_same_in_parallel(path, col_names = FALSE)
  # Rows 2 and 4 lie between rows that hold cells: empty, not phantom.
  expect_identical(out, cols(c("first", NA, "1", NA, "5"), c("second", NA, "2", NA, NA),
                             c("<si>third</si>", NA, "ac", NA, NA)))
  # Styles: the commented-out cellXfs is not the one that makes style 1 a date.
  dated <- write_xlsx(list(S = sheet_xml(row_xml(1, cell_xml("A1", 45000, s = 1)))), styles = styles)
  expect_s3_class(read_xlsx(dated, col_names = FALSE)[[1]], "POSIXct")
  # The relationships too: a commented-out one for the same id is not used.
  rels <- sub("<Relationship ", '<!-- <Relationship Id="rId1" Type="x" Target="worksheets/none.xml"/> --><Relationship ',
              relationships_xml("worksheets/sheet1.xml"), fixed = TRUE)
  relinked <- write_xlsx(list(S = sheet_xml(row_xml(1, cell_xml("A1", 3)))),
                         extra = list("xl/_rels/workbook.xml.rels" = rels))
  expect_identical(read_xlsx(relinked, col_names = FALSE)[[1]], 3)
})

test_that("a NUL byte, which XML does not allow, reads as U+FFFD wherever text is read", {
  nul <- function(text) {
    bytes <- charToRaw(text)
    bytes[bytes == charToRaw("~")] <- as.raw(0)
    bytes
  }
  strings <- nul(shared_strings_xml(c("a~b", "c")))
  sheet <- nul(sheet_xml(c(row_xml(1, cell_xml("A1", 1, t = "s"), cell_xml("B1", t = "inlineStr", is = "<t>in~line</t>")),
                           row_xml(2, cell_xml("A2", 0, t = "s"), cell_xml("B2", "x~y", t = "str")))))
  path <- write_xlsx(list(S = sheet), shared_strings = strings, workbook = nul(workbook_xml("S~1")))
  replacement <- "\ufffd"
  expect_identical(xlsx_sheets(path), paste0("S", replacement, "1"))
  expect_identical(read_xlsx(path), tibble::tibble(c = paste0("a", replacement, "b"),
                                                   !!paste0("in", replacement, "line") := paste0("x", replacement, "y")))
})

test_that("parts in UTF-16 read as their UTF-8 twins, whatever the part and its byte order", {
  # Every part of the package in each encoding XML allows beside UTF-8:
  # UTF-16 of either byte order, with a byte-order mark or with only the
  # declaration saying so. The texts hold characters of one, two, three
  # and four UTF-8 bytes (a surrogate pair in UTF-16), and a sheet of
  # many rows, so that units and pairs fall on every chunk boundary.
  declared <- function(xml) sub('encoding="UTF-8"', 'encoding="UTF-16"', xml, fixed = TRUE)
  encodings <- list(
    le_mark = function(xml) c(as.raw(c(0xFF, 0xFE)), iconv(declared(xml), "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]]),
    be_mark = function(xml) c(as.raw(c(0xFE, 0xFF)), iconv(declared(xml), "UTF-8", "UTF-16BE", toRaw = TRUE)[[1]]),
    le_declared = function(xml) iconv(declared(xml), "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]],
    be_declared = function(xml) iconv(declared(xml), "UTF-8", "UTF-16BE", toRaw = TRUE)[[1]]
  )
  texts <- c("plain", "caf\u00e9 \u65e5\u672c", "\U0001F600 smile", "a&amp;b")
  rows <- c(
    row_xml(1, cell_xml("A1", "name", t = "str"), cell_xml("B1", "when", t = "str"), cell_xml("C1", "n", t = "str")),
    vapply(2:400, function(r) row_xml(r, cell_xml(paste0("A", r), (r - 2) %% 4, t = "s"),
                                      cell_xml(paste0("B", r), 45000 + r, s = "1"),
                                      cell_xml(paste0("C", r), is = sprintf("<t>\u00fc%d\U0001F34E</t>", r), t = "inlineStr")), "")
  )
  workbook <- sub("</sheets>", paste0("</sheets><definedNames><definedName name=\"Where\">",
                                      "'Bl\u00e4tter'!$A$1:$B$3</definedName></definedNames>"),
                  workbook_xml(c("Bl\u00e4tter", "Empty")), fixed = TRUE)
  sheet_rels <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    sprintf('<Relationships xmlns="%s">', package_rels_ns),
    sprintf('<Relationship Id="rId1" Type="%stable" Target="../tables/table1.xml"/>', rel_type), "</Relationships>"
  )
  table <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    sprintf('<table xmlns="%s" id="1" name="T\u00e4ble" displayName="T\u00e4ble" ref="A1:C5">', main_ns),
    '<tableColumns count="3"><tableColumn id="1" name="name"/><tableColumn id="2" name="when"/>',
    '<tableColumn id="3" name="n"/></tableColumns></table>'
  )
  parts <- list(
    "[Content_Types].xml" = content_types_xml(),
    "_rels/.rels" = root_relationships_xml(),
    "xl/workbook.xml" = workbook,
    "xl/_rels/workbook.xml.rels" = relationships_xml(c("worksheets/sheet1.xml", "worksheets/sheet2.xml"), TRUE, TRUE),
    "xl/sharedStrings.xml" = shared_strings_xml(sprintf("<si><t>%s</t></si>", texts), escape = FALSE),
    "xl/styles.xml" = styles_xml(c(0, 164), c("164" = "[$-409]d mmm yyyy")),
    "xl/worksheets/sheet1.xml" = sheet_xml(rows, dimension = "A1:C400"),
    "xl/worksheets/_rels/sheet1.xml.rels" = sheet_rels,
    "xl/worksheets/sheet2.xml" = sheet_xml(""),
    "xl/tables/table1.xml" = table
  )
  utf8 <- write_xlsx_parts(parts)
  want <- read_with(1, utf8)
  expect_identical(want[[1]][1:4], c("plain", "caf\u00e9 \u65e5\u672c", "\U0001F600 smile", "a&b"))
  expect_s3_class(want[[2]], "POSIXct")
  expect_identical(want[[3]][399], "\u00fc400\U0001F34E")
  for (how in names(encodings)) {
    path <- write_xlsx_parts(lapply(parts, encodings[[how]]))
    for (setup in list(c(1, NA), c(2, NA), c(1, 16), c(2, 16), c(2, 1000))) {
      expect_identical(read_with(setup[1], path, chunk = setup[2]), want, info = paste(how, setup[1], setup[2]))
    }
    expect_identical(xlsx_sheets(path, details = TRUE), xlsx_sheets(utf8, details = TRUE), info = how)
    expect_identical(xlsx_names(path), xlsx_names(utf8), info = how)
    expect_identical(xlsx_tables(path), xlsx_tables(utf8), info = how)
    expect_identical(read_xlsx(path, range = "T\u00e4ble"), read_xlsx(utf8, range = "T\u00e4ble"), info = how)
  }
  # A last byte without its pair is U+FFFD, like any broken text.
  odd <- parts
  odd[["xl/sharedStrings.xml"]] <- sub("plain", "plain\u00e9", odd[["xl/sharedStrings.xml"]], fixed = TRUE)
  bytes <- lapply(odd, encodings$le_mark)
  bytes[["xl/sharedStrings.xml"]] <- c(bytes[["xl/sharedStrings.xml"]], as.raw(0x20))
  expect_identical(read_with(1, write_xlsx_parts(bytes))[[1]][1], "plain\u00e9")
})
