# xlsx_cells(): one row per cell in tidyxl's columns. The fixtures are
# written by the workbook builders (helper-xlsx.R, helper-cells.R); the
# last test compares with tidyxl itself on the corpus.

# A worksheet with markup before its rows (sheetFormatPr, cols) and after
# them (hyperlinks, legacyDrawing), as writers place them.
cells_sheet <- function(rows, before = "", after = "") {
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ',
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">',
    before, "<sheetData>", paste(rows, collapse = ""), "</sheetData>", after, "</worksheet>"
  )
}

# Styles with fonts, fills and borders, a cellStyleXfs entry per style
# name and cell formats naming them (xfIds), as applications write them.
cells_styles <- function(xf_formats = c(0, 14), xf_ids = rep(0, length(xf_formats)),
                         style_names = "Normal", formats = character(), colors = "") {
  num_fmts <- if (length(formats)) {
    paste0('<numFmts count="', length(formats), '">',
           paste(sprintf('<numFmt numFmtId="%s" formatCode="%s"/>', names(formats), xml_escape(formats)), collapse = ""),
           "</numFmts>")
  } else ""
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">', num_fmts,
    '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>',
    '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>',
    '<borders count="1"><border/></borders>',
    '<cellStyleXfs>', strrep('<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>', length(style_names)), "</cellStyleXfs>",
    "<cellXfs>", paste(sprintf('<xf numFmtId="%s" fontId="0" fillId="0" borderId="0" xfId="%s"/>', xf_formats, xf_ids),
                       collapse = ""), "</cellXfs>",
    "<cellStyles>", paste(sprintf('<cellStyle name="%s" xfId="%d"/>', xml_escape(style_names), seq_along(style_names) - 1),
                          collapse = ""), "</cellStyles>",
    colors, "</styleSheet>"
  )
}

rels_xml <- function(...) {
  paste0('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">', ..., "</Relationships>")
}

relationship <- function(id, type, target, external = FALSE) {
  sprintf('<Relationship Id="%s" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/%s" Target="%s"%s/>',
          id, type, target, if (external) ' TargetMode="External"' else "")
}

# A one-sheet workbook of `rows`, with the extra parts given.
cells_book <- function(rows, strings = NULL, styles = cells_styles(), before = "", after = "", extra = list(),
                       date1904 = FALSE) {
  write_xlsx(list(Sheet1 = cells_sheet(rows, before, after)),
             shared_strings = if (!is.null(strings)) shared_strings_xml(strings, escape = FALSE),
             styles = styles, date1904 = date1904, extra = extra)
}

# The columns of interest, as a plain data frame.
cell_frame <- function(x, columns) as.data.frame(x[, columns, drop = FALSE], stringsAsFactors = FALSE)

test_that("the result has tidyxl's columns, in its order and types, and the hyperlink last", {
  x <- xlsx_cells(cells_book(row_xml(1, cell_xml("A1", v = "1"))))
  expect_s3_class(x, "tbl_df")
  expect_identical(names(x), c(
    "sheet", "address", "row", "col", "is_blank", "content", "data_type", "error", "logical", "numeric", "date",
    "character", "character_formatted", "formula", "is_array", "formula_ref", "formula_group", "comment", "height",
    "width", "row_outline_level", "col_outline_level", "style_format", "local_format_id", "hyperlink"
  ))
  expect_identical(unname(vapply(x, function(v) class(v)[1], "")), c(
    "character", "character", "integer", "integer", "logical", "character", "character", "character", "logical",
    "numeric", "POSIXct", "character", "list", "character", "logical", "character", "integer", "character",
    "numeric", "numeric", "numeric", "numeric", "character", "integer", "character"
  ))
  expect_identical(attr(x$date, "tzone"), "UTC")
  empty <- xlsx_cells(cells_book(character()))
  expect_identical(nrow(empty), 0L)
  expect_identical(lapply(empty, class), lapply(x, class))
  expect_identical(excel_cells, xlsx_cells)
})

test_that("each kind of cell has its data type, its value in its column and its raw content", {
  rows <- c(
    row_xml(1, cell_xml("A1", v = "1.5"), cell_xml("B1", v = "0", t = "s"), cell_xml("C1", v = "1", t = "b"),
            cell_xml("D1", v = "#N/A", t = "e"), cell_xml("E1", v = "x&lt;y", t = "str", f = "A1&amp;\"\""),
            cell_xml("F1", t = "inlineStr", is = "<t>in line</t>")),
    row_xml(2, cell_xml("A2", v = "0.35416666666666669", s = "1"), cell_xml("B2", v = "2020-02-03T04:05:06", t = "d"),
            cell_xml("C2", v = "TRUE", t = "b"), cell_xml("D2", v = "maybe", t = "b"), cell_xml("E2", v = "12x"),
            cell_xml("F2", s = "1")),
    row_xml(3, cell_xml("A3", f = "NOW()"), cell_xml("B3", v = "", t = "s"), cell_xml("C3", v = "", f = "1/0"),
            cell_xml("D3", t = "inlineStr", v = "written as value"), cell_xml("E3", v = "  7 "),
            cell_xml("F3", v = "not a date", t = "d"))
  )
  x <- xlsx_cells(cells_book(rows, strings = "<si><t>shared</t></si>"))
  expected <- data.frame(
    address = c("A1", "B1", "C1", "D1", "E1", "F1", "A2", "B2", "C2", "D2", "E2", "F2",
                "A3", "B3", "C3", "D3", "E3", "F3"),
    data_type = c("numeric", "character", "logical", "error", "character", "character", "date", "date", "logical",
                  "logical", "character", "blank", "blank", "blank", "blank", "character", "numeric", "character"),
    content = c("1.5", "0", "1", "#N/A", "x<y", NA, "0.35416666666666669", "2020-02-03T04:05:06", "TRUE", "maybe",
                "12x", NA, NA, "", "", "written as value", "  7 ", "not a date"),
    error = c(NA, NA, NA, "#N/A", rep(NA, 14)),
    logical = c(NA, NA, TRUE, NA, NA, NA, NA, NA, TRUE, rep(NA, 9)),
    numeric = c(1.5, rep(NA, 15), 7, NA),
    character = c(NA, "shared", NA, NA, "x<y", "in line", NA, NA, NA, NA, "12x", NA, NA, NA, NA, "written as value",
                  NA, "not a date"),
    is_blank = c(rep(FALSE, 11), TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, FALSE),
    stringsAsFactors = FALSE
  )
  expect_identical(cell_frame(x, names(expected)), expected)
  expect_identical(format(x$date[x$data_type == "date"], "%Y-%m-%d %H:%M:%S"),
                   c("1899-12-31 08:30:00", "2020-02-03 04:05:06"))
  expect_identical(x$formula[x$address %in% c("E1", "A3", "C3")], c("A1&\"\"", "NOW()", "1/0"))
  # Cells with neither a value nor a formula are left out on request; a
  # formula without its result stays.
  kept <- xlsx_cells(cells_book(rows, strings = "<si><t>shared</t></si>"), include_blank_cells = FALSE)
  expect_identical(kept$address, setdiff(expected$address, c("F2", "B3")))
})

test_that("dates follow the cell's number format and the workbook's date system", {
  rows <- row_xml(1, cell_xml("A1", v = "45000.5", s = "1"), cell_xml("B1", v = "45000.5", s = "2"),
                  cell_xml("C1", v = "45000.5", s = "3"), cell_xml("D1", v = "45000.5"), cell_xml("E1", v = "60", s = "1"),
                  cell_xml("F1", v = "61", s = "1"))
  styles <- cells_styles(xf_formats = c(0, 14, 164, 165), formats = c("164" = "yyyy-mm-dd hh:mm", "165" = "0.00%"))
  dates <- function(date1904) {
    x <- suppressWarnings(xlsx_cells(cells_book(rows, styles = styles, date1904 = date1904)))
    list(type = x$data_type, date = format(x$date, "%Y-%m-%d %H:%M"), numeric = x$numeric)
  }
  d1900 <- dates(FALSE)
  expect_identical(d1900$type, c("date", "date", "numeric", "numeric", "date", "date"))
  expect_identical(d1900$date, c("2023-03-15 12:00", "2023-03-15 12:00", NA, NA, NA, "1900-03-01 00:00"))
  expect_identical(d1900$numeric, c(NA, NA, 45000.5, 45000.5, NA, NA))
  expect_identical(dates(TRUE)$date, c("2027-03-16 12:00", "2027-03-16 12:00", NA, NA, "1904-03-01 00:00", "1904-03-02 00:00"))
  # 29 February 1900 counts in the 1900 system but never was: NA, said once.
  expect_warning(xlsx_cells(cells_book(rows, styles = styles)), "1 date cell falls on 29 February 1900")
})

test_that("a shared formula is given in every cell of its group, its relative references moved", {
  # Master in column A, its member one row down and one column right.
  cases <- list(
    c("A1+$B$1+$A1+A$1", "B2+$B$1+$A2+B$1"),
    c("SUM(A1:B2)*Sheet2!C3", "SUM(B2:C3)*Sheet2!D4"),
    c("'My Sheet'!A1&\"A1\"&'it''s'!B1", "'My Sheet'!B2&\"A1\"&'it''s'!C2"),
    c("LOG10(A1)+LOG10", "LOG10(B2)+LOH11"),
    c("SUM(A:A)+SUM(1:1)+SUM($A:B)", "SUM(B:B)+SUM(2:2)+SUM($A:C)"),
    c("Tbl1[Col]+Tbl1[[#This Row],[A1]]+A1", "Tbl1[Col]+Tbl1[[#This Row],[A1]]+B2"),
    c("Sheet1:Sheet3!A1+AB1:AB3!A1", "Sheet1:Sheet3!B2+AB1:AB3!B2"),
    c("#REF!+A1048576+XFD1+A1", "#REF!+#REF!+#REF!+B2"),
    c("E09904.2!A1+A1A+TRUE+1.5E+10", "E09904.2!B2+A1A+TRUE+1.5E+10"),
    c("IF(A1>0,\"a\"\"b\",{1,2;3,4})", "IF(B2>0,\"a\"\"b\",{1,2;3,4})")
  )
  # The formula elements go in by hand: cell_xml() writes plain ones.
  rows <- unlist(lapply(seq_along(cases), function(i) {
    master <- sprintf('<c r="A%d"><f t="shared" ref="A%d:B%d" si="%d">%s</f><v>0</v></c>', 2 * i - 1, 2 * i - 1, 2 * i,
                      i - 1, xml_escape(cases[[i]][1]))
    member <- sprintf('<c r="B%d"><f t="shared" si="%d"/><v>0</v></c>', 2 * i, i - 1)
    c(row_xml(2 * i - 1, master), row_xml(2 * i, member))
  }))
  x <- xlsx_cells(cells_book(rows))
  expect_identical(x$formula[x$col == 2], vapply(cases, `[`, "", 2))
  expect_identical(x$formula[x$col == 1], vapply(cases, `[`, "", 1))
  expect_identical(x$formula_group, rep(seq_along(cases) - 1L, each = 2))
  expect_identical(x$formula_ref, as.vector(rbind(sprintf("A%d:B%d", 2 * seq_along(cases) - 1, 2 * seq_along(cases)), NA)))
})

test_that("array formulas, data tables and shared groups are told apart as tidyxl tells them", {
  rows <- c(
    row_xml(1, '<c r="A1"><f t="array" ref="A1:A2">B1:B2*2</f><v>2</v></c>',
            '<c r="B1"><f t="shared" ref="B1:B3" si="4">C1</f><v>1</v></c>'),
    row_xml(2, '<c r="A2"><v>4</v></c>', '<c r="B2"><f t="shared" si="4"/><v>1</v></c>'),
    # A member before its group's first cell still finds its text.
    row_xml(3, '<c r="B3"><f t="shared" si="4"/><v>1</v></c>', '<c r="C3"><f t="shared" si="9"/><v>1</v></c>',
            '<c r="D3"><f t="dataTable" ref="D3:E4" dt2D="1" r1="A1" r2="A2"/><v>3</v></c>',
            '<c r="E3"><f>  </f><v>3</v></c>')
  )
  x <- xlsx_cells(cells_book(rows))
  expect_identical(cell_frame(x, c("address", "formula", "is_array", "formula_ref", "formula_group")), data.frame(
    address = c("A1", "B1", "A2", "B2", "B3", "C3", "D3", "E3"),
    formula = c("B1:B2*2", "C1", NA, "C2", "C3", NA, "", "  "),
    is_array = c(TRUE, rep(FALSE, 7)),
    formula_ref = c("A1:A2", "B1:B3", NA, NA, NA, NA, "D3:E4", NA),
    formula_group = c(NA, 4L, NA, 4L, 4L, 9L, NA, NA),
    stringsAsFactors = FALSE
  ))
})

test_that("comments come from the legacy part and the threaded one, and make cells where none is", {
  comments <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors><author>me</author></authors>',
    '<commentList>',
    '<comment ref="A1" authorId="0"><text><r><rPr><b/></rPr><t>me:</t></r><r><t xml:space="preserve">\r\nsee &amp; </t></r>',
    '<rPh sb="0" eb="1"><t>reading</t></rPh></text></comment>',
    '<comment ref="C5" authorId="0"><text><t>on no cell</t></text></comment>',
    '<comment ref="B1" authorId="0"><text><t>[Threaded comment]\nYour version of Excel...</t></text></comment>',
    "</commentList></comments>"
  )
  threads <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<ThreadedComments xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments">',
    '<threadedComment ref="B1" id="{1}"><text>first</text></threadedComment>',
    '<threadedComment ref="B1" id="{2}" parentId="{1}"><text>a reply</text></threadedComment>',
    "</ThreadedComments>"
  )
  rels <- rels_xml(relationship("rId1", "comments", "../comments1.xml"),
                   '<Relationship Id="rId2" Type="http://schemas.microsoft.com/office/2017/10/relationships/threadedComment" ',
                   'Target="../threadedComments/threadedComment1.xml"/>')
  path <- cells_book(row_xml(1, cell_xml("A1", v = "1"), cell_xml("B1", v = "2"), cell_xml("D1", v = "3")),
                     extra = list("xl/worksheets/_rels/sheet1.xml.rels" = rels, "xl/comments1.xml" = comments,
                                  "xl/threadedComments/threadedComment1.xml" = threads))
  x <- xlsx_cells(path)
  expect_identical(cell_frame(x, c("address", "comment", "is_blank")), data.frame(
    address = c("A1", "B1", "D1", "C5"), comment = c("me:\nsee & ", "first", NA, "on no cell"),
    is_blank = c(FALSE, FALSE, FALSE, TRUE), stringsAsFactors = FALSE
  ))
  expect_identical(xlsx_cells(path, include_blank_cells = FALSE)$address, c("A1", "B1", "D1"))
})

test_that("hyperlinks give their target, or the place in the workbook, to every cell of their area", {
  after <- paste0('<hyperlinks><hyperlink ref="A1" r:id="rId1"/><hyperlink ref="B1:C2" location="Other!A1"/>',
                  '<hyperlink ref="D1" r:id="rId2" location="part"/><hyperlink ref="E1" r:id="rId9"/></hyperlinks>')
  rels <- rels_xml(relationship("rId1", "hyperlink", "https://example.com/a?b=1&amp;c=2", external = TRUE),
                   relationship("rId2", "hyperlink", "https://example.com/page", external = TRUE))
  rows <- c(row_xml(1, cell_xml("A1", v = "1"), cell_xml("B1", v = "1"), cell_xml("C1", v = "1"),
                    cell_xml("D1", v = "1"), cell_xml("E1", v = "1")),
            row_xml(2, cell_xml("A2", v = "1"), cell_xml("C2", v = "1")))
  x <- xlsx_cells(cells_book(rows, after = after, extra = list("xl/worksheets/_rels/sheet1.xml.rels" = rels)))
  expect_identical(x$hyperlink, c("https://example.com/a?b=1&c=2", "Other!A1", "Other!A1", "https://example.com/page#part",
                                  NA, NA, "Other!A1"))
})

test_that("heights, widths and outline levels come from the rows and columns, or the sheet's defaults", {
  before <- paste0('<sheetFormatPr defaultRowHeight="16.5" defaultColWidth="12"/>',
                   '<cols><col min="2" max="3" width="20.25" outlineLevel="1"/><col min="3" max="4" width="5"/></cols>')
  rows <- c(row_xml(1, cell_xml("A1", v = "1"), cell_xml("B1", v = "1"), cell_xml("C1", v = "1"), cell_xml("D1", v = "1")),
            '<row r="3" ht="30" outlineLevel="2" hidden="1"><c r="E3" s="1"/></row>')
  x <- xlsx_cells(cells_book(rows, before = before))
  expect_identical(cell_frame(x, c("address", "height", "width", "row_outline_level", "col_outline_level")), data.frame(
    address = c("A1", "B1", "C1", "D1", "E3"), height = c(16.5, 16.5, 16.5, 16.5, 30),
    width = c(12, 20.25, 5, 5, 12), row_outline_level = c(1, 1, 1, 1, 3), col_outline_level = c(1, 2, 2, 1, 1),
    stringsAsFactors = FALSE
  ))
  # Without the sheet's defaults: tidyxl's 15 and 8.38.
  plain <- xlsx_cells(cells_book(row_xml(1, cell_xml("A1", v = "1"))))
  expect_identical(c(plain$height, plain$width), c(15, 8.38))
})

test_that("a cell's style name comes through its format's xfId, and its format id is its index from 1", {
  styles <- cells_styles(xf_formats = c(0, 0, 0), xf_ids = c(0, 1, 7), style_names = c("Normal", "Good & bad"))
  rows <- row_xml(1, cell_xml("A1", v = "1"), cell_xml("B1", v = "1", s = "1"), cell_xml("C1", v = "1", s = "2"),
                  cell_xml("D1", v = "1", s = "40"))
  x <- xlsx_cells(cells_book(rows, styles = styles))
  expect_identical(x$style_format, c("Normal", "Good & bad", NA, NA))
  expect_identical(x$local_format_id, c(1L, 2L, 3L, 41L))
  unstyled <- xlsx_cells(write_xlsx(list(S = sheet_xml(row_xml(1, cell_xml("A1", v = "1", s = "3"))))))
  expect_identical(list(unstyled$style_format, unstyled$local_format_id), list(NA_character_, 4L))
})

test_that("formatted characters give one row per run with its font, as tidyxl does", {
  colors <- '<colors><indexedColors><rgbColor rgb="FF112233"/></indexedColors></colors>'
  strings <- c(
    "<si><t>plain</t></si>",
    paste0('<si><r><t>a</t></r><r><rPr><b/><i val="0"/><u/><strike val="1"/><vertAlign val="superscript"/>',
           '<sz val="12.5"/><color rgb="FFFF0000"/><rFont val="Arial"/><family val="2"/><scheme val="minor"/></rPr>',
           '<t xml:space="preserve"> b </t></r><r><rPr><u val="double"/><color indexed="0" tint="-0.5"/></rPr><t>c</t></r>',
           '<rPh sb="0" eb="1"><t>ph</t></rPh></si>')
  )
  rows <- row_xml(1, cell_xml("A1", v = "0", t = "s"), cell_xml("B1", v = "1", t = "s"), cell_xml("C1", v = "0", t = "s"),
                  cell_xml("D1", t = "inlineStr", is = "<r><rPr><i/></rPr><t>in</t></r><r><t>line</t></r>"),
                  cell_xml("E1", v = "3"), cell_xml("F1", v = "t", t = "str"))
  x <- xlsx_cells(cells_book(rows, strings = strings, styles = cells_styles(colors = colors)))
  f <- x$character_formatted
  expect_null(f[[5]])
  expect_identical(class(f[[1]]), c("tbl_df", "tbl", "data.frame"))
  expect_identical(names(f[[1]]), c("character", "bold", "italic", "underline", "strike", "vertAlign", "size",
                                    "color_rgb", "color_theme", "color_indexed", "color_tint", "font", "family", "scheme"))
  expect_identical(as.data.frame(f[[1]])[, 1:3], data.frame(character = "plain", bold = NA, italic = NA))
  # Cells of one shared string share its frame.
  expect_identical(f[[3]], f[[1]])
  rich <- as.data.frame(f[[2]])
  expect_identical(rich, data.frame(
    character = c("a", " b ", "c"), bold = c(NA, TRUE, FALSE), italic = c(NA, FALSE, FALSE),
    underline = c(NA, "single", "double"), strike = c(NA, TRUE, FALSE), vertAlign = c(NA, "superscript", NA),
    size = c(NA, 12.5, NA), color_rgb = c(NA, "FFFF0000", "FF112233"), color_theme = NA_integer_,
    color_indexed = c(NA, NA, 1L), color_tint = c(NA, NA, -0.5), font = c(NA, "Arial", NA),
    family = c(NA, 2L, NA), scheme = c(NA, "minor", NA), stringsAsFactors = FALSE
  ))
  expect_identical(as.data.frame(f[[4]])[, c("character", "italic")],
                   data.frame(character = c("in", "line"), italic = c(TRUE, NA)))
  expect_identical(as.data.frame(f[[6]])$character, "t")
})

test_that("sheets are chosen by name or number, each once, in the order asked", {
  three <- write_xlsx(list(A = sheet_xml(row_xml(1, cell_xml("A1", v = "1"))),
                           B = sheet_xml(row_xml(1, cell_xml("A1", v = "2"))),
                           C = sheet_xml(row_xml(2, cell_xml("B2", v = "3"), cell_xml("A2", v = "4")))))
  expect_identical(xlsx_cells(three)$sheet, c("A", "B", "C", "C"))
  # Cells the part has out of order come by row, then column.
  expect_identical(xlsx_cells(three, sheets = "C")$address, c("A2", "B2"))
  expect_identical(unique(xlsx_cells(three, sheets = c("C", "A", "C"))$sheet), c("C", "A"))
  expect_identical(unique(xlsx_cells(three, sheets = c(2, 1))$sheet), c("B", "A"))
  expect_error(xlsx_cells(three, sheets = "D"), "sheet 'D' not found in .*its sheets are 'A', 'B', 'C'")
  expect_error(xlsx_cells(three, sheets = 4), "sheet 4 not found")
  for (bad in list(0, 1.5, NA_character_, TRUE, list("A"), character())) {
    expect_error(xlsx_cells(three, sheets = bad), "`sheets` must be NA", info = deparse(bad))
  }
  expect_error(xlsx_cells(three, include_blank_cells = NA), "`include_blank_cells` must be TRUE or FALSE")
})

test_that("a chartsheet holds no cells: asked for, it is left out with a warning", {
  chart <- paste0('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
                  '<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>')
  workbook_rels <- rels_xml(relationship("rId1", "worksheet", "worksheets/sheet1.xml"),
                            relationship("rId2", "chartsheet", "chartsheets/sheet1.xml"))
  path <- write_xlsx(list(Data = sheet_xml(row_xml(1, cell_xml("A1", v = "1"))), Chart = chart),
                     extra = list("xl/_rels/workbook.xml.rels" = workbook_rels, "xl/chartsheets/sheet1.xml" = chart))
  expect_identical(xlsx_cells(path)$sheet, "Data")
  expect_warning(x <- xlsx_cells(path, sheets = c("Chart", "Data")), "sheet 'Chart' .* is a chartsheet")
  expect_identical(x$sheet, "Data")
})

test_that("a workbook comes from a file, a URL, memory or a password-protected package", {
  path <- cells_book(row_xml(1, cell_xml("A1", v = "1"), cell_xml("B1", v = "0", t = "s")), strings = "<si><t>x</t></si>")
  x <- xlsx_cells(path)
  expect_identical(xlsx_cells(readBin(path, raw(), file.size(path))), x)
  expect_identical(xlsx_cells(paste0("file://", normalizePath(path))), x)
  skip_without_encryption_writer()
  locked <- write_encrypted_xlsx(file_bytes(path), "s3cret pw")
  expect_identical(xlsx_cells(locked, password = "s3cret pw"), x)
  message <- tryCatch(xlsx_cells(locked, password = "wrong one"), error = conditionMessage)
  expect_false(grepl("wrong one", message, fixed = TRUE))
  expect_false(grepl("s3cret", message, fixed = TRUE))
})

test_that("other formats are refused by name, for now", {
  xls <- write_xls(list(S = list(xls_number(1, 1, 1))))
  expect_error(xlsx_cells(xls), "xlsx_cells\\(\\) reads .xlsx workbooks for now, and .* is a legacy .xls workbook")
  expect_error(xlsx_cells(tempfile()), "`path` does not exist")
})

test_that("the cells are the same however the part is cut into chunks", {
  strings <- c("<si><r><t>a</t></r><r><rPr><b/></rPr><t>b</t></r></si>", "<si><t>plain &amp; simple</t></si>")
  rows <- unlist(lapply(1:40, function(r) {
    formula <- if (r == 1) '<f t="shared" ref="A1:A40" si="0">B1*2</f>' else '<f t="shared" si="0"/><!-- no text -->'
    row_xml(r, sprintf('<c r="A%d">%s<v>%d</v></c>', r, formula, r),
            cell_xml(paste0("B", r), v = as.character(r %% 2), t = "s"),
            cell_xml(paste0("C", r), t = "inlineStr", is = "<r><t>x</t></r><r><rPr><i/></rPr><t><![CDATA[<y>]]></t></r>"),
            sprintf('<c r="D%d" s="1"><v>%d.25</v></c>', r, 40000 + r))
  }))
  after <- '<hyperlinks><hyperlink ref="A1:D40" location="S!A1"/></hyperlinks>'
  path <- cells_book(rows, strings = strings, after = after, before = '<cols><col min="1" max="4" width="9"/></cols>')
  whole <- xlsx_cells(path)
  expect_identical(nrow(whole), 160L)
  expect_identical(whole$formula[whole$col == 1][1:3], c("B1*2", "B2*2", "B3*2"))
  for (chunk in c(16, 97, 1000)) {
    expect_identical(with_chunks(chunk, xlsx_cells(path)), whole, info = paste("chunks of", chunk))
  }
})

test_that("damaged parts end in a warning or an error that says what is wrong, never a crash", {
  rows <- c(row_xml(1, cell_xml("A1", v = "1")), row_xml(2, cell_xml("A2", v = "2")), row_xml(3, cell_xml("A3", v = "3")))
  part <- cells_sheet(rows)
  cut <- substr(part, 1, regexpr("<c r=\"A3\"><v>3", part, fixed = TRUE) + 8)
  expect_warning(x <- xlsx_cells(write_xlsx(list(S = cut))), "sheet 'S' is truncated: its worksheet part ends in row 3")
  expect_identical(x$address, c("A1", "A2"))
  # A cell that never closes ends at the next cell or row.
  open_cell <- cells_sheet(c('<row r="1"><c r="A1"><v>1</v><c r="B1"><v>2</v></c></row>', row_xml(2, cell_xml("A2", v = "3"))))
  expect_identical(xlsx_cells(write_xlsx(list(S = open_cell)))$numeric, c(1, 2, 3))
  # References beyond the sheet are left out, and counted.
  far <- cells_sheet(c(row_xml(1, cell_xml("XFE1", v = "1"), cell_xml("A1", v = "2")),
                       row_xml(99999999999, cell_xml("A3", v = "3")), '<row r="5"><c r="B9999999"><v>4</v></c></row>'))
  expect_warning(x <- xlsx_cells(write_xlsx(list(S = far))), "3 cells with a reference past column XFD")
  expect_identical(x$address, "A1")
  # A shared string the workbook lacks is NA, and said.
  expect_warning(x <- xlsx_cells(cells_book(row_xml(1, cell_xml("A1", v = "7", t = "s")))), "1 cell points at shared strings")
  expect_identical(list(x$data_type, x$character), list("character", NA_character_))
  # A huge attribute and absurd counts are read as markup, not as sizes.
  huge <- cells_sheet(sprintf('<row r="1" spans="%s"><c r="A1" x="%s"><v>1</v></c></row>', strrep("9", 50), strrep("y", 3e6)))
  expect_identical(xlsx_cells(write_xlsx(list(S = huge)))$numeric, 1)
  expect_error(xlsx_cells(write_xlsx(list(S = "no markup at all"))), "part 'xl/worksheets/sheet1.xml' of sheet 'S' is not XML")
  expect_error(xlsx_cells(write_xlsx(list(S = part), options = list("xl/worksheets/sheet1.xml" = list(crc = 1L)))),
               "CRC")
})

test_that("a cell of more markup than a parse holds is refused, in bounded memory", {
  pieces <- function(write) {
    write('<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>')
    for (i in 1:70) write(strrep("x", 1048576))
    write("</t></is></c></row></sheetData></worksheet>")
  }
  expect_error(xlsx_cells(write_xlsx_streamed(pieces)), "row 1 of sheet 'S' holds a cell of more than 64 MiB of markup")
})

# tidyxl's cells of each file, NULL where it fails: read in a child R
# process that saves each file's cells as it goes, since tidyxl ends the
# process on some damaged files; the child starts again after the file
# that ended it, its messages silenced.
tidyxl_reads <- function(files) {
  dir <- tempfile("tidyxl")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines(files, file.path(dir, "files"))
  script <- file.path(dir, "read.R")
  writeLines(c(
    "args <- commandArgs(TRUE); files <- readLines(args[1]); first <- as.integer(args[2])",
    "for (i in seq(first, length(files))) saveRDS(tryCatch(suppressWarnings(tidyxl::xlsx_cells(files[i])),",
    "  error = function(e) NULL), file.path(dirname(args[1]), paste0(i, '.rds')))"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  done <- function(i) file.exists(file.path(dir, paste0(i, ".rds")))
  first <- 1L
  while (first <= length(files)) {
    withr::with_envvar(c(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)),
                       system2(rscript, c(shQuote(script), shQuote(file.path(dir, "files")), first), stdout = FALSE, stderr = FALSE))
    while (first <= length(files) && done(first)) first <- first + 1L
    first <- first + 1L  # the file that ended the child
  }
  lapply(seq_along(files), function(i) if (done(i)) readRDS(file.path(dir, paste0(i, ".rds"))))
}

test_that("xlsx_cells() agrees with tidyxl 1.0.10 on the corpus, but where tidyxl misreads the file", {
  # Mirrors tidyxl 1.0.10, whose reads are the reference here.
  skip_if_not_installed("tidyxl")
  skip_if_not_installed("withr")
  if (as.character(utils::packageVersion("tidyxl")) != "1.0.10") skip("compares with tidyxl 1.0.10")
  root <- corpus_dir()
  files <- sort(list.files(root, pattern = "\\.xlsx$", recursive = TRUE, full.names = TRUE))
  oracle <- tidyxl_reads(files)
  text_of <- function(x) {
    v <- rep(NA_character_, nrow(x))
    for (type in c("error", "character")) v[x$data_type == type] <- x[[type]][x$data_type == type]
    v[x$data_type == "logical"] <- as.character(x$logical[x$data_type == "logical"])
    v[x$data_type == "numeric"] <- format(x$numeric[x$data_type == "numeric"], digits = 15)
    v[x$data_type == "date"] <- format(round(as.numeric(x$date[x$data_type == "date"]), 3), nsmall = 3)
    v
  }
  same <- function(a, b) (is.na(a) & is.na(b)) | (!is.na(a) & !is.na(b) & a == b)
  # Where tidyxl 1.0.10 misreads the XML (each checked against the markup
  # and ECMA-376): it keeps CR LF where XML makes one LF (XML 1.0, 2.11);
  # it leaves "_xHHHH_" escapes of ST_Xstring undone; it drops runs and
  # texts of white space alone (written with xml:space="preserve"); it
  # reads an empty value as 0 or as the first shared string, an empty
  # inline string as an empty text and a value written in <v> of an inline
  # string cell as none; it gives a threaded comment's legacy copy (a
  # banner and the thread) rather than the thread's first entry, and a date
  # written as ISO 8601 text as the type "date (ISO8601)" without a date.
  explained <- function(t, q, field) {
    ta <- t[[field]]; qa <- q[[field]]
    squeeze <- function(s) gsub("\\s|_x[0-9A-Fa-f]{4}_", "", s)
    (!is.na(ta) & !is.na(qa) & gsub("\r\n?", "\n", ta) == qa) |
      (!is.na(ta) & !is.na(qa) & squeeze(ta) == squeeze(gsub("[[:cntrl:]]", "", qa))) |
      (q$data_type == "blank" & t$content %in% c("", NA)) |
      (t$data_type == "character" & is.na(t$character) & q$data_type == "character") |
      (field == "comment" & startsWith(ta, "[Threaded comment]")) |
      t$data_type == "date (ISO8601)"
  }
  cells <- 0; matched <- 0; identical_cells <- 0; unexplained <- character()
  for (k in seq_along(files)) {
    file <- files[k]
    t <- oracle[[k]]
    if (!is.data.frame(t)) next
    q <- tryCatch(suppressWarnings(xlsx_cells(file)), error = function(e) NULL)
    t <- t[!t$is_blank, ]
    cells <- cells + nrow(t)
    if (is.null(q)) {
      unexplained <- c(unexplained, paste(file, "did not read"))
      next
    }
    m <- match(paste(t$sheet, t$address), paste(q$sheet, q$address))
    matched <- matched + sum(!is.na(m))
    t <- t[!is.na(m), ]
    q <- q[m[!is.na(m)], ]
    t$value <- text_of(t)
    q$value <- text_of(q)
    t$local_format_id <- as.character(t$local_format_id)
    q$local_format_id <- as.character(q$local_format_id)
    ok <- rep(TRUE, nrow(t))
    for (field in c("data_type", "value", "formula", "comment", "local_format_id")) {
      equal <- same(t[[field]], q[[field]])
      ok <- ok & equal
      bad <- !equal & !explained(t, q, field)
      if (any(bad)) unexplained <- c(unexplained, sprintf("%s %s %s: %s / %s", basename(file), t$address[bad][1], field,
                                                          t[[field]][bad][1], q[[field]][bad][1]))
    }
    identical_cells <- identical_cells + sum(ok)
  }
  expect_gt(cells, 100000)
  expect_identical(matched, cells)
  expect_gt(identical_cells / cells, 0.999)
  expect_identical(unexplained, character())
})
