# skip_hidden_rows and skip_hidden_cols: rows and columns the sheet hides
# (row elements and col elements in xlsx, ROW and COLINFO records in .xls)
# are left out before the header row, skip, n_max, range and col_types
# are applied. The expected values below are what openxlsx2 1.30's
# wb_to_df() gives with its arguments of the same names, where it has an
# equivalent read (it was run by hand; it is no dependency of the tests).

# A worksheet whose rows (worksheet markup) hide the rows numbered in
# `hidden_rows`; `before` goes before sheetData (a cols element,
# sheetFormatPr), `after` after it (an autoFilter).
hidden_sheet <- function(rows, hidden_rows = integer(), before = "", after = "", prefix = "") {
  for (r in hidden_rows) rows <- sub(sprintf('<row r="%d"', r), sprintf('<row r="%d" hidden="1"', r), rows, fixed = TRUE)
  sheet <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">',
    '<dimension ref="A1:D7"/>', before, "<sheetData>", paste(rows, collapse = ""), "</sheetData>", after,
    "</worksheet>"
  )
  if (!nzchar(prefix)) return(sheet)
  sheet <- gsub("<(/?)([a-zA-Z])", paste0("<\\1", prefix, ":\\2"), sheet)
  sub("xmlns=", paste0("xmlns:", prefix, "="), sheet, fixed = TRUE)
}

hidden_cols <- function(...) {
  spans <- list(...)
  paste0("<cols>", paste(vapply(spans, function(s) {
    sprintf('<col min="%d" max="%d" width="0" hidden="1" customWidth="1"/>', s[1], s[length(s)])
  }, ""), collapse = ""), "</cols>")
}

# A filtered list as a spreadsheet application saves it: a header, six
# rows, an autofilter that hides rows 3 and 5 (its hidden rows are hidden
# rows like any other), and column D (a helper column) hidden.
filtered_rows <- grid_rows(
  A = list(txt("id"), num("1"), num("2"), num("3"), num("4"), num("5"), num("6")),
  B = list(txt("fruit"), txt("apple"), txt("pear"), txt("fig"), txt("kiwi"), txt("plum"), txt("lime")),
  C = list(txt("qty"), num("10"), num("20"), num("30"), num("40"), num("50"), num("60")),
  D = list(txt("key"), txt("k1"), txt("k2"), txt("k3"), txt("k4"), txt("k5"), txt("k6"))
)
filtered_xml <- hidden_sheet(filtered_rows, c(3, 5), before = hidden_cols(4),
                             after = '<autoFilter ref="A1:D7"><filterColumn colId="1"/></autoFilter>')

test_that("hidden rows and columns are left out where asked, before the header row, skip, n_max and range", {
  path <- write_xlsx(list(Sheet1 = filtered_xml))
  fruit <- c("apple", "pear", "fig", "kiwi", "plum", "lime")
  shown <- c(1, 3, 5, 6)  # of the data rows: rows 2, 4, 6 and 7 of the sheet
  all_columns <- tibble::tibble(id = as.numeric(1:6), fruit = fruit, qty = as.numeric(1:6 * 10), key = paste0("k", 1:6))
  cases <- list(
    list(args = list(), rows = 1:6, cols = 1:4),
    list(args = list(skip_hidden_rows = TRUE), rows = shown, cols = 1:4),
    list(args = list(skip_hidden_cols = TRUE), rows = 1:6, cols = 1:3),
    list(args = list(skip_hidden_rows = TRUE, skip_hidden_cols = TRUE), rows = shown, cols = 1:3),
    # n_max counts the shown data rows.
    list(args = list(skip_hidden_rows = TRUE, n_max = 2), rows = c(1, 3), cols = 1:4),
    # A range keeps the shown cells inside it, its first shown row the header.
    list(args = list(skip_hidden_rows = TRUE, skip_hidden_cols = TRUE, range = "A1:D6"), rows = c(1, 3, 5), cols = 1:3),
    list(args = list(skip_hidden_rows = TRUE, range = "A1:C5"), rows = c(1, 3), cols = 1:3)
  )
  for (case in cases) {
    expect_identical(do.call(read_xlsx, c(list(path), case$args)), all_columns[case$rows, case$cols],
                     info = deparse(case$args))
  }
  # The read is the same on every path a part takes through the parse,
  # also where a col element longer than a chunk is cut.
  window <- quon:::native_window(skip_hidden_rows = TRUE, skip_hidden_cols = TRUE)
  expect_identical(expect_same_in_parallel(path, window = window), as.list(all_columns[shown, 1:3]))
  padded <- sub(' hidden="1"', paste0(strrep(" ", 400), 'hidden="1"'), filtered_xml, fixed = TRUE)
  expect_identical(expect_same_in_parallel(write_xlsx(list(Sheet1 = padded)), window = window),
                   as.list(all_columns[shown, 1:3]))
})

test_that("skip counts the rows the sheet shows, and a hidden first row names no columns", {
  # Rows 1 (a note) and 3 hidden: skip = 1 passes over row 2, so row 4
  # names the columns; without skip, row 2 does.
  rows <- grid_rows(A = list(txt("note"), txt("a"), txt("hidden"), txt("b"), num("1"), num("2")),
                    B = list(NULL, txt("x"), txt("hidden"), txt("y"), num("3"), num("4")))
  path <- write_xlsx(list(Sheet1 = hidden_sheet(rows, c(1, 3))))
  expect_identical(read_xlsx(path, skip_hidden_rows = TRUE), tibble::tibble(a = c("b", "1", "2"), x = c("y", "3", "4")))
  expect_identical(read_xlsx(path, skip_hidden_rows = TRUE, skip = 1), tibble::tibble(b = c(1, 2), y = c(3, 4)))
  expect_identical(read_xlsx(path, skip_hidden_rows = TRUE, skip = 3, col_names = c("p", "q")), tibble::tibble(p = 2, q = 4))
  expect_length(read_xlsx(path, skip_hidden_rows = TRUE, skip = 4), 0L)
  # A range whose first row is hidden takes its header from the next one.
  expect_identical(read_xlsx(path, skip_hidden_rows = TRUE, range = "A3:B6"), tibble::tibble(b = c(1, 2), y = c(3, 4)))
  # Without the argument the same reads see every row.
  expect_identical(read_xlsx(path, skip = 1), tibble::tibble(a = c("hidden", "b", "1", "2"), x = c("hidden", "y", "3", "4")))
})

test_that("a range's given ends hold over the shown rows and columns, empty ones included", {
  # Row 3 is shown and empty, row 4 hidden and empty, row 5 hidden with a
  # value; columns B and C hidden.
  rows <- c(row_xml(1, cell_xml("A1", "1"), cell_xml("B1", "2"), cell_xml("D1", "4")),
            row_xml(2, cell_xml("A2", "5")), row_xml(3), row_xml(4), row_xml(5, cell_xml("A5", "9")))
  path <- write_xlsx(list(Sheet1 = hidden_sheet(rows, c(4, 5), before = hidden_cols(c(2, 3)))))
  read <- function(...) unname(as.list(read_xlsx(path, col_names = FALSE, .name_repair = "minimal", ...)))
  expect_identical(read(range = "A1:E6", skip_hidden_rows = TRUE, skip_hidden_cols = TRUE),
                   list(c(1, 5, NA, NA), c(4, NA, NA, NA), rep(NA, 4)))
  expect_identical(read(range = "A1:E6", skip_hidden_rows = TRUE), list(c(1, 5, NA, NA), c(2, NA, NA, NA), rep(NA, 4),
                                                                        c(4, NA, NA, NA), rep(NA, 4)))
  # Whole columns and whole rows: one end of each given.
  expect_identical(read(range = "B:D", skip_hidden_cols = TRUE), list(4))
  expect_identical(read(range = "2:6", skip_hidden_rows = TRUE), list(c(5, NA, NA)))
  # A range that holds only hidden cells is empty.
  expect_identical(read(range = "B1:C5", skip_hidden_cols = TRUE), list())
})

test_that("rows a sheet leaves unlisted are hidden where its empty rows have no height", {
  # zeroHeight: every row the sheet does not list is hidden; rows 1, 2
  # and 5 are listed and shown, 3 and 4 are not listed.
  rows <- c(row_xml(1, cell_xml("A1", "1")), row_xml(2, cell_xml("A2", "2")), row_xml(5, cell_xml("A5", "5")))
  format <- '<sheetFormatPr defaultRowHeight="15" zeroHeight="1"/>'
  read <- function(sheet, ...) {
    read_xlsx(write_xlsx(list(Sheet1 = sheet)), col_names = FALSE, range = "A1:A6", .name_repair = "minimal", ...)[[1]]
  }
  expect_identical(read(hidden_sheet(rows, before = format), skip_hidden_rows = TRUE), c(1, 2, 5))
  expect_identical(read(hidden_sheet(rows, before = format)), c(1, 2, NA, NA, 5, NA))
  expect_identical(read(hidden_sheet(rows), skip_hidden_rows = TRUE), c(1, 2, NA, NA, 5, NA))
})

test_that("col_types and col_names go one per column left; names may go one per column of the range", {
  path <- write_xlsx(list(Sheet1 = filtered_xml))
  out <- read_xlsx(path, range = "A2:D4", skip_hidden_cols = TRUE, col_names = c("id", "fruit", "qty"),
                   col_types = c("text", "text", "numeric"))
  expect_identical(out, tibble::tibble(id = c("1", "2", "3"), fruit = c("apple", "pear", "fig"), qty = c(10, 20, 30)))
  for (names in list(c("a", "b", "c"), c("a", "b", "c", "hidden"))) {
    expect_named(read_xlsx(path, range = "A2:D4", skip_hidden_cols = TRUE, col_names = names), c("a", "b", "c"))
  }
  expect_error(read_xlsx(path, range = "A2:D4", skip_hidden_cols = TRUE, col_types = rep("text", 4)),
               "'col_types' has length 4 but the sheet without its hidden columns has 3 columns", fixed = TRUE)
  expect_error(read_xlsx(path, skip_hidden_cols = TRUE, col_names = c("a", "b")),
               "'col_names' has length 2 but the sheet without its hidden columns has 3 columns", fixed = TRUE)
  # Without the argument a range's width is checked before the read, as always.
  expect_error(read_xlsx(path, range = "A2:D4", col_types = rep("text", 3)), "`range` spans 4 columns", fixed = TRUE)
})

test_that("messages name the cells where the sheet has them", {
  # The text in C6 cannot be a number; rows 3 and 5 and column B are hidden.
  rows <- grid_rows(A = list(num("1"), num("2"), num("3"), num("4"), num("5"), num("6")),
                    B = list(num("1"), num("2"), num("3"), num("4"), num("5"), num("6")),
                    C = list(num("1"), num("2"), num("3"), num("4"), num("5"), txt("six")))
  path <- write_xlsx(list(Sheet1 = hidden_sheet(rows, c(3, 5), before = hidden_cols(2))))
  for (args in list(list(), list(skip = 1), list(range = "A2:C6"))) {
    read <- with_warnings(do.call(read_xlsx, c(list(path, col_names = FALSE, col_types = "numeric",
                                                     skip_hidden_rows = TRUE, skip_hidden_cols = TRUE,
                                                     .name_repair = "minimal"), args)))
    expect_identical(read$warnings, "1 cell in column 2 could not be coerced to numeric and became NA (first at C6)",
                     info = deparse(args))
  }
})

test_that("a table read by name loses its filtered rows and its hidden columns with their names", {
  type <- "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
  table <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Fruit" ',
    'displayName="Fruit" ref="A1:D7"><autoFilter ref="A1:D7"/><tableColumns count="4">',
    paste(sprintf('<tableColumn id="%d" name="%s"/>', 1:4, c("id", "fruit", "qty", "key")), collapse = ""),
    "</tableColumns></table>"
  )
  rels <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    sprintf('<Relationship Id="rId1" Type="%stable" Target="../tables/table1.xml"/>', type), "</Relationships>"
  )
  path <- write_xlsx(list(Sheet1 = sub("<autoFilter[^>]*>.*</autoFilter>", "", filtered_xml)),
                     extra = list("xl/worksheets/_rels/sheet1.xml.rels" = rels, "xl/tables/table1.xml" = table))
  expect_identical(read_xlsx(path, range = "Fruit", skip_hidden_rows = TRUE, skip_hidden_cols = TRUE),
                   tibble::tibble(id = c(1, 3, 5, 6), fruit = c("apple", "fig", "plum", "lime"), qty = c(10, 30, 50, 60)))
  expect_named(read_xlsx(path, range = "Fruit", skip_hidden_cols = TRUE, col_types = c("text", "guess", "skip")),
               c("id", "fruit"))
})

test_that("a merged area whose top-left cell is hidden still fills its shown cells", {
  rows <- grid_rows(A = list(txt("a"), txt("title"), NULL, NULL), B = list(txt("b"), num("1"), num("2"), num("3")))
  sheet <- sub("</sheetData>", '</sheetData><mergeCells count="1"><mergeCell ref="A2:A4"/></mergeCells>',
               hidden_sheet(rows, 2), fixed = TRUE)
  path <- write_xlsx(list(Sheet1 = sheet))
  expect_identical(read_xlsx(path, skip_hidden_rows = TRUE, fill_merged = TRUE),
                   tibble::tibble(a = c("title", "title"), b = c(2, 3)))
  expect_identical(read_xlsx(path, skip_hidden_rows = TRUE), tibble::tibble(a = c(NA, NA), b = c(2, 3)))
})

test_that("every sheet of a read of several has its own hidden rows and columns", {
  rows <- grid_rows(A = list(txt("x"), num("1"), num("2")), B = list(txt("y"), num("3"), num("4")))
  path <- write_xlsx(list(one = hidden_sheet(rows, 2, before = hidden_cols(1)), two = hidden_sheet(rows),
                          three = hidden_sheet(rows, 3, prefix = "x")))
  sheets <- read_xlsx_sheets(path, skip_hidden_rows = TRUE, skip_hidden_cols = TRUE)
  expect_identical(sheets, list(one = tibble::tibble(y = 4), two = tibble::tibble(x = c(1, 2), y = c(3, 4)),
                                three = tibble::tibble(x = 1, y = 3)))
  expect_identical(read_excel_sheets(path, skip_hidden_rows = TRUE, skip_hidden_cols = TRUE), sheets)
  expect_identical(read_xlsx_sheets(path)$one, tibble::tibble(x = c(1, 2), y = c(3, 4)))
})

test_that("a .xls sheet hides rows by its ROW records and columns by its COLINFO records", {
  # ROW: row, first and last column, height, two reserved words, flags
  # (0x20: hidden), style. COLINFO: first and last column, width, style,
  # flags (1: hidden), reserved. DEFAULTROWHEIGHT: flags (2: empty rows
  # have no height), height.
  row_record <- function(row, hidden) {
    xls_record(0x0208, c(xls_u16(row - 1), xls_u16(0), xls_u16(3), xls_u16(300), xls_u16(0), xls_u16(0),
                         xls_u16(if (hidden) 0x0120 else 0x0100), xls_u16(15)))
  }
  colinfo <- function(first, last, hidden) {
    xls_record(0x007D, c(xls_u16(first - 1), xls_u16(last - 1), xls_u16(2340), xls_u16(15), xls_u16(hidden), xls_u16(0)))
  }
  cells <- c(list(xls_record(0x0225, c(xls_u16(0), xls_u16(300))), colinfo(2, 2, 1), colinfo(3, 3, 0)),
             lapply(1:5, function(r) row_record(r, r %in% c(2, 4))),
             lapply(1:5, function(r) xls_number(r, 1, r)), lapply(1:5, function(r) xls_number(r, 2, r * 10)),
             lapply(1:5, function(r) xls_number(r, 3, r * 100)))
  read <- function(cells, ...) {
    unname(as.list(read_xls(write_xls(list(Sheet1 = cells)), col_names = FALSE, .name_repair = "minimal", ...)))
  }
  expect_identical(read(cells, skip_hidden_rows = TRUE, skip_hidden_cols = TRUE), list(c(1, 3, 5), c(100, 300, 500)))
  expect_identical(read(cells, range = "A1:C6", skip_hidden_rows = TRUE)[[2]], c(10, 30, 50, NA))
  expect_identical(lengths(read(cells)), c(5L, 5L, 5L))
  # Where empty rows have no height, the row the sheet does not list is hidden.
  cells[[1]] <- xls_record(0x0225, c(xls_u16(2), xls_u16(300)))
  expect_identical(read(cells, range = "A1:A6", skip_hidden_rows = TRUE), list(c(1, 3, 5)))
})

test_that("skip_hidden_rows and skip_hidden_cols are checked", {
  path <- write_xlsx(list(Sheet1 = filtered_xml))
  for (argument in c("skip_hidden_rows", "skip_hidden_cols")) {
    for (bad in list(NA, "yes", c(TRUE, FALSE), 1)) {
      message <- sprintf("`%s` must be TRUE or FALSE.", argument)
      expect_error(do.call(read_xlsx, stats::setNames(list(path, bad), c("path", argument))), message, fixed = TRUE)
      expect_error(do.call(read_xlsx_sheets, stats::setNames(list(path, bad), c("path", argument))), message,
                   fixed = TRUE)
    }
  }
})
