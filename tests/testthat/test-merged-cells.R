# fill_merged = TRUE: every cell of a merged area takes the value of the
# area's top-left cell, wherever that cell lies, in xlsx (mergeCell
# elements after sheetData) and .xls (MERGEDCELLS records) workbooks.

merged_file <- function(rows, merged, strings = NULL, prefix = "") {
  sheet <- sheet_xml(rows, merged = merged)
  if (nzchar(prefix)) {
    sheet <- gsub("<(/?)([a-zA-Z])", paste0("<\\1", prefix, ":\\2"), sheet)
    sheet <- sub("xmlns=", paste0("xmlns:", prefix, "="), sheet, fixed = TRUE)
  }
  write_xlsx(list(Sheet1 = sheet), shared_strings = if (!is.null(strings)) shared_strings_xml(strings),
             styles = test_styles())
}

# The columns of a read, without names (they are checked apart).
read_filled <- function(path, ..., fill_merged = TRUE, col_names = FALSE) {
  out <- suppressMessages(read_xlsx(path, col_names = col_names, fill_merged = fill_merged, ...))
  unname(as.list(out))
}

# A styled cell without a value, as a spreadsheet application writes the
# covered cells of an area.
covered <- markup('<c r="%s" s="1"/>')

test_that("every kind of top-left value fills its area, and the column's type follows it", {
  day <- as.POSIXct("2021-03-04", tz = "UTC")
  path <- merged_file(
    grid_rows(A = list(num("1.5"), covered, covered), B = list(dated("44259"), covered),
              C = list(sst("0")), D = list(bool("1")), E = list(inl("<t>in</t>")),
              F = list(err()), G = list(txt("str"))),
    merged = c("A1:A3", "B1:B3", "C1:C3", "D1:D3", "E1:E3", "F1:F3", "G1:G3"), strings = "shared")
  expect_identical(read_filled(path), list(rep(1.5, 3), rep(day, 3), rep("shared", 3), rep(TRUE, 3),
                                           rep("in", 3), rep(NA, 3), rep("str", 3)))
  # Without the argument the areas' other cells read as what they hold:
  # nothing, and the read ends at the last row holding a value.
  expect_identical(read_filled(path, fill_merged = FALSE),
                   list(1.5, day, "shared", TRUE, "in", NA, "str"))
})

test_that("filled cells count as stored ones where the column's type is guessed", {
  # The text of A1, a skipped row, fills A2:A3 and makes a text column of
  # the number below it, as a stored text would.
  path <- merged_file(grid_rows(A = list(txt("x"), NULL, NULL, num("2"))), merged = "A1:A3")
  expect_identical(read_filled(path, skip = 1), list(c("x", "x", "2")))
  expect_identical(read_filled(path, skip = 1, guess_max = 1), list(c("x", "x", "2")))
  expect_identical(read_filled(path, skip = 1, col_types = "list")[[1]], list("x", "x", 2))
})

test_that("a merged header names every column it covers, and name repair makes the names unique", {
  path <- merged_file(grid_rows(A = list(txt("id"), num("1")), B = list(txt("Q"), num("2")),
                                C = list(NULL, num("3")), D = list(NULL, num("4"))),
                      merged = "B1:D1")
  out <- suppressMessages(read_xlsx(path, fill_merged = TRUE))
  expect_named(out, c("id", "Q...2", "Q...3", "Q...4"))
  expect_named(read_xlsx(path, fill_merged = TRUE, .name_repair = "minimal"), c("id", "Q", "Q", "Q"))
  expect_identical(unname(as.list(out)), list(1, 2, 3, 4))
  # Each sheet of a read of several fills its own areas.
  two <- write_xlsx(list(a = sheet_xml(grid_rows(A = list(txt("h")), B = list(NULL)), merged = "A1:B1"),
                         b = sheet_xml(grid_rows(A = list(num("5"))), merged = "A1:A2")))
  sheets <- read_xlsx_sheets(two, col_names = FALSE, fill_merged = TRUE, .name_repair = "minimal")
  expect_identical(lapply(sheets, function(s) unname(as.list(s))), list(a = list("h", "h"), b = list(c(5, 5))))
})

test_that("an area's top-left cell fills the area where it lies outside what is read", {
  # A1:C1 holds a title; A2:A4 a group label beside the data in B and C.
  path <- merged_file(grid_rows(A = list(txt("title"), txt("g"), covered, covered),
                                B = list(NULL, num("1"), num("3"), num("5")),
                                C = list(NULL, num("2"), num("4"), num("6"))),
                      merged = c("A1:C1", "A2:A4"))
  cases <- list(
    list(args = list(skip = 1), out = list(c("g", "g", "g"), c(1, 3, 5), c(2, 4, 6))),
    list(args = list(skip = 2), out = list(c("g", "g"), c(3, 5), c(4, 6))),
    list(args = list(skip = 2, n_max = 1), out = list("g", 3, 4)),
    list(args = list(range = "A3:C4"), out = list(c("g", "g"), c(3, 5), c(4, 6))),
    list(args = list(range = "A4"), out = list("g")),
    list(args = list(range = "B1:C2"), out = list(c("title", "1"), c("title", "2"))),
    list(args = list(range = "C1:C3"), out = list(c("title", "2", "4"))),
    list(args = list(range = cellranger::cell_cols("B:C")), out = list(c("title", "1", "3", "5"), c("title", "2", "4", "6")))
  )
  for (case in cases) {
    expect_identical(do.call(read_filled, c(list(path), case$args)), case$out, info = deparse(case$args))
  }
  # The header row takes the value of an area above it too.
  out <- suppressMessages(read_xlsx(path, range = "A3:C4", fill_merged = TRUE, .name_repair = "minimal"))
  expect_identical(names(out), c("g", "3", "4"))
  expect_identical(unname(as.list(out)), list("g", 5, 6))
})

test_that("an area widens the read as far as it reaches, within a range's given ends", {
  # B5:B8 reaches three rows past the last value, D1:F1 three columns; an
  # area of whole rows (row 1) or whole columns runs to the last row or
  # column holding a value.
  path <- merged_file(grid_rows(A = list(txt("a"), num("1")), B = list(NULL, NULL, NULL, NULL, txt("G")),
                                D = list(txt("d"))),
                      merged = c("B5:B8", "D1:F1"))
  expect_identical(read_filled(path), list(
    c("a", "1", NA, NA, NA, NA, NA, NA), c(NA, NA, NA, NA, "G", "G", "G", "G"), rep(NA, 8),
    c("d", rep(NA, 7)), c("d", rep(NA, 7)), c("d", rep(NA, 7))))
  expect_identical(read_filled(path, range = "B4:B6"), list(c(NA, "G", "G")))
  expect_identical(read_filled(path, range = "A5:C7"), list(rep(NA, 3), rep("G", 3), rep(NA, 3)))
  expect_identical(read_filled(path, n_max = 6)[[2]], c(NA, NA, NA, NA, "G", "G"))

  whole <- merged_file(grid_rows(A = list(txt("t"), num("1"), num("2")), B = list(NULL, num("3")),
                                 C = list(NULL, NULL, txt("c"))),
                       merged = c("A1:XFD1", "C3:C1048576"))
  expect_identical(read_filled(whole), list(c("t", "1", "2"), c("t", "3", NA), c("t", NA, "c")))
})

test_that("areas that are damaged or overlap are left out, and the others are filled", {
  rows <- grid_rows(A = list(txt("a"), NULL, NULL), B = list(NULL, txt("b"), NULL), C = list(NULL, NULL, txt("c")))
  one_area <- read_filled(merged_file(rows, "A1:A2"))
  expect_identical(one_area, list(c("a", "a", NA), c(NA, "b", NA), c(NA, NA, "c")))
  bad <- c("A1:B", "B2:A1", "A2:A1", "A1:XFE2", "A0:B2", "A1048576:A1048577", "XFD1:XFE1", "junk", "A1",
           ":B2", "A1:", "A1:B2:C3", "", "$A$1:$B$2", "1A:2B", "A1:B99999999999", "AAAAAAAAAAAA1:B2")
  for (ref in bad) expect_identical(read_filled(merged_file(rows, c(ref, "A1:A2"))), one_area, info = ref)

  # Of overlapping areas the one whose top-left cell comes first (by row,
  # then column) is filled, whatever their order in the part.
  first <- list(c("a", "a", NA), c("a", "a", NA), c(NA, NA, "c"))
  expect_identical(read_filled(merged_file(rows, c("A1:B2", "B2:C3"))), first)
  expect_identical(read_filled(merged_file(rows, c("B2:C3", "A1:B2"))), first)
  expect_identical(read_filled(merged_file(rows, c("B1:C3", "A1:C1", "A2:A3"))),
                   list(c("a", NA, NA), c("a", "b", NA), c("a", NA, "c")))
  expect_identical(read_filled(merged_file(rows, c("A1:A2", "A1:A2"))), one_area)

  # An area of a hand-made part that would fill billions of cells is left
  # as stored, with a warning; the others are filled.
  huge <- merged_file(rows, c("C3:XFC1048575", "A1:A2"))
  expect_warning(out <- read_filled(huge), "sheet 'Sheet1': 1 merged area too large to fill was left as stored",
                 fixed = TRUE)
  expect_identical(out, one_area)

  # An empty top-left cell empties its area: a hand-made value in a
  # covered cell is not what the sheet shows.
  expect_identical(read_filled(merged_file(rows, "A2:B2")), list(c("a", NA, NA), c(NA, NA, NA), c(NA, NA, "c")))
})

test_that("areas are read after sheetData whatever its prefix, and never from inside it", {
  rows <- grid_rows(A = list(txt("a"), NULL), B = list(NULL, txt("b")))
  expect_identical(read_filled(merged_file(rows, "A1:A2", prefix = "x")), list(c("a", "a"), c(NA, "b")))
  # The name in a comment or a text within the cells is no area.
  hidden <- c(rows[1], '<!-- <mergeCell ref="A1:B2"/> -->', rows[2],
              row_xml(3, cell_xml("A3", t = "inlineStr", is = "<t>&lt;mergeCell ref=\"A1:B2\"/&gt;</t>")))
  expect_identical(read_filled(merged_file(hidden, character())),
                   list(c("a", NA, '<mergeCell ref="A1:B2"/>'), c(NA, "b", NA)))
  # An empty sheetData holds no cells for an area to take.
  empty <- sub("<sheetData></sheetData>", "<sheetData/>", sheet_xml("", merged = "A1:B2"), fixed = TRUE)
  expect_length(read_xlsx(write_xlsx(list(Sheet1 = empty)), fill_merged = TRUE), 0L)
})

test_that("a part read on several threads and in small chunks fills the same cells", {
  # Many rows and many areas, so that the area list crosses chunk ends.
  n <- 3000
  rows <- vapply(seq_len(n), function(i) {
    row_xml(i, if (i %% 10 == 1) cell_xml(paste0("A", i), v = i),
            cell_xml(paste0("B", i), v = i * 2), if (i %% 7 == 1) cell_xml(paste0("C", i), t = "str", v = paste0("t", i)))
  }, "")
  areas <- c(sprintf("A%d:A%d", seq(1, n, 10), seq(10, n, 10)), sprintf("C%d:D%d", seq(1, n - 6, 7), seq(5, n - 2, 7)))
  path <- merged_file(rows, areas)
  window <- quon:::native_window(first_row = 3L, fill_merged = TRUE)
  out <- expect_same_in_parallel(path, col_names = FALSE, window = window)
  rows_read <- 4:n
  expect_identical(out[[1]], as.numeric((rows_read - 1) %/% 10 * 10 + 1))
  expect_identical(out[[2]], as.numeric(rows_read * 2))
  block <- (rows_read - 1) %/% 7 * 7 + 1
  in_area <- (rows_read - 1) %% 7 < 5 & block <= n - 10
  expect_identical(out[[3]], ifelse(in_area, paste0("t", block), ifelse(rows_read %% 7 == 1, paste0("t", rows_read), NA)))
  expect_identical(out[[4]], ifelse(in_area, paste0("t", block), NA))
})

xls_merged <- function(...) {
  areas <- list(...)
  xls_record(0x00E5, c(xls_u16(length(areas)), unlist(lapply(areas, function(a) xls_u16(a - 1)))))
}

test_that(".xls MERGEDCELLS areas fill as xlsx ones do", {
  # Areas as c(first row, last row, first column, last column), 1-based.
  cells <- list(xls_label(1, 1, "title"), xls_label(2, 1, "g"), xls_number(2, 2, 1), xls_number(3, 2, 3),
                xls_number(4, 2, 5), xls_bool(5, 3, 1), xls_merged(c(1, 1, 1, 3), c(2, 4, 1, 1)),
                xls_merged(c(5, 6, 3, 3), c(3, 2, 1, 1), c(9, 9, 300, 301)))
  path <- write_xls(list(S = cells))
  expect_identical(read_filled(path), list(c("title", "g", "g", "g", NA, NA), c("title", "1", "3", "5", NA, NA),
                                           c("title", rep(NA, 3), "TRUE", "TRUE")))
  expect_identical(read_filled(path, skip = 2), list(c("g", "g", NA, NA), c(3, 5, NA, NA), c(NA, NA, TRUE, TRUE)))
  expect_identical(read_filled(path, range = "B1:B2"), list(c("title", "1")))
  expect_identical(read_filled(path, fill_merged = FALSE, skip = 2), list(c(3, 5, NA), c(NA, NA, TRUE)))

  # A count larger than the record holds keeps the areas it does hold; a
  # record too short for its count is no damage to the read.
  short <- xls_record(0x00E5, c(xls_u16(40), xls_u16(c(0, 2, 0, 0))))
  path <- write_xls(list(S = list(xls_number(1, 1, 4), short, xls_record(0x00E5, raw(1)))))
  expect_identical(read_filled(path), list(c(4, 4, 4)))
})

test_that("the fill agrees with openxlsx where the areas lie within the data", {
  skip_if_not_installed("openxlsx")
  wb <- openxlsx::createWorkbook()
  openxlsx::addWorksheet(wb, "s")
  openxlsx::writeData(wb, "s", data.frame(k = c("x", NA, NA, "y", NA), v = 1:5, w = c(6, NA, 8, 9, 10)),
                      startRow = 2, colNames = FALSE)
  openxlsx::writeData(wb, "s", "Title", startRow = 1)
  openxlsx::mergeCells(wb, "s", cols = 1:3, rows = 1)
  openxlsx::mergeCells(wb, "s", cols = 1, rows = 2:4)
  openxlsx::mergeCells(wb, "s", cols = 1, rows = 5:6)
  openxlsx::mergeCells(wb, "s", cols = 3, rows = 2:3)
  path <- tempfile(fileext = ".xlsx")
  openxlsx::saveWorkbook(wb, path)
  ours <- read_filled(path, col_types = "text")
  theirs <- openxlsx::read.xlsx(path, colNames = FALSE, fillMergedCells = TRUE)
  expect_identical(ours, unname(lapply(theirs, as.character)))
  # openxlsx fills an area past the rows asked for; the read here keeps to them.
  expect_identical(read_filled(path, range = "A5:A5"), list("y"))
  expect_identical(nrow(openxlsx::read.xlsx(path, colNames = FALSE, fillMergedCells = TRUE, rows = 5, cols = 1)), 2L)
})

test_that("workbooks saved by a spreadsheet application fill as openxlsx fills them", {
  skip_if_not_installed("openxlsx")
  files <- c(file.path(corpus_dir("excel-written"),
                       c("merge_cells01.xlsx", "merge_range02.xlsx", "merge_range03.xlsx", "merge_range05.xlsx",
                         "hyperlink13.xlsx")),
             file.path(corpus_dir("apache-poi"), c("49156.xlsx", "60384.xlsx", "1_NoIden.xlsx")))
  for (path in files) {
    ours <- read_filled(path, col_types = "text", trim_ws = FALSE)
    theirs <- openxlsx::read.xlsx(path, colNames = FALSE, fillMergedCells = TRUE, skipEmptyRows = FALSE,
                                  skipEmptyCols = FALSE)
    # openxlsx starts at column A, quon at the first row and column holding a value.
    theirs <- lapply(theirs[seq_len(length(ours)) + length(theirs) - length(ours)], function(x) {
      as.character(x)[seq_along(ours[[1]]) + length(x) - length(ours[[1]])]
    })
    expect_identical(ours, unname(theirs), info = basename(path))
  }
  # openxlsx reads none of the texts of this one; the areas' values are its header texts.
  out <- suppressMessages(read_xlsx(file.path(corpus_dir("apache-poi"), "52348.xlsx"), col_names = FALSE,
                                    fill_merged = TRUE, col_types = "text"))
  expect_identical(unname(unlist(out[1, 9:13])), rep("Transaction", 5))
  expect_identical(unname(unlist(out[1:2, 3])), c("Account", "Account"))
})

test_that("fill_merged is checked", {
  path <- merged_file(grid_rows(A = list(num("1"))), "A1:A2")
  for (bad in list(NA, "yes", c(TRUE, FALSE), 1)) {
    expect_error(read_xlsx(path, fill_merged = bad), "`fill_merged` must be TRUE or FALSE.", fixed = TRUE)
    expect_error(read_xlsx_sheets(path, fill_merged = bad), "`fill_merged` must be TRUE or FALSE.", fixed = TRUE)
  }
  expect_error(quon:::read_native(path, window = c(quon:::native_window(), 1L)), "invalid window")
  expect_error(quon:::read_native(path, window = replace(quon:::native_window(), 9, 16L)), "invalid window")
})
