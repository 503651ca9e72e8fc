# Which cells a read returns: the row and column window, the range of a sheet
# when the window does not fix it, header names, several sheets in one call,
# and how a requested sheet is found in the workbook.

read_sheet <- function(path, ...) quon:::read_native(path, ...)
read_sheets <- function(path, sheet = NULL, ...) quon:::read_native(path, sheet = sheet, ..., all = TRUE)
window <- function(...) quon:::native_window(...)

no_columns <- structure(list(), names = character())

text_cell <- function(ref, text) cell_xml(ref, v = text, t = "str")

# A sheet whose only cell is a text in `ref`.
one_cell_sheet <- function(ref, text) {
  sheet_xml(row_xml(sub("^[A-Z]+", "", ref), text_cell(ref, text)))
}

# A 4 x 4 block in A1:D4: the cell in row r and column c holds 10 * r + c.
grid_path <- write_xlsx(list(Grid = sheet_xml(vapply(1:4, function(r) {
  row_xml(r, vapply(1:4, function(c) cell_xml(paste0(LETTERS[c], r), v = 10 * r + c), ""))
}, ""))))

# The part of the grid in the given sheet rows and columns, without a header.
grid_part <- function(rows, cols) {
  columns <- lapply(cols, function(c) 10 * rows + c)
  stats::setNames(columns, rep("", length(cols)))
}

# Unnamed columns are beside the point here; their repair messages would be noise.
withr::local_options(rlib_name_repair_verbosity = "quiet")

test_that("the window bounds select the rows and columns that are read", {
  cases <- list(
    list(window = window(), rows = 1:4, cols = 1:4),
    list(window = window(first_row = 1L), rows = 2:4, cols = 1:4),
    list(window = window(end_row = 2L), rows = 1:2, cols = 1:4),
    list(window = window(first_col = 2L), rows = 1:4, cols = 3:4),
    list(window = window(end_col = 1L), rows = 1:4, cols = 1),
    list(window = window(1L, 3L, 1L, 3L), rows = 2:3, cols = 2:3),
    list(window = window(3L, 4L, 3L, 4L), rows = 4, cols = 4),
    list(window = window(end_row = 100L, end_col = 100L), rows = 1:4, cols = 1:4),
    list(window = window(max_rows = 2L), rows = 1:2, cols = 1:4),
    list(window = window(first_row = 1L, max_rows = 2L), rows = 2:3, cols = 1:4)
  )
  for (case in cases) {
    expect_identical(
      read_sheet(grid_path, col_names = FALSE, window = case$window),
      grid_part(case$rows, case$cols),
      info = deparse(case$window)
    )
  }
  # Windows that hold no cell of the sheet.
  for (w in list(window(first_row = 4L), window(first_col = 4L), window(end_row = 0L), window(end_col = 0L))) {
    expect_identical(read_sheet(grid_path, col_names = FALSE, window = w), no_columns, info = deparse(w))
  }
})

test_that("cells outside the window neither add columns nor change column types", {
  path <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, text_cell("A1", "Report title")),
    row_xml(2, text_cell("A2", "x"), text_cell("B2", "y")),
    row_xml(3, cell_xml("A3", 1), cell_xml("B3", 2), text_cell("C3", "note")),
    row_xml(4, cell_xml("A4", 3), cell_xml("B4", 4)),
    row_xml(6, text_cell("A6", "total"), text_cell("F6", "end"))
  ))))
  # The header is the window's first row.
  expect_identical(
    read_sheet(path, window = window(first_row = 1L, end_row = 4L, end_col = 2L)),
    list(x = c(1, 3), y = c(2, 4))
  )
  expect_identical(
    read_sheet(path, col_names = FALSE, window = window(first_row = 2L, end_row = 4L, first_col = 1L)),
    cols(c(2, 4), c("note", NA))
  )
})

test_that("rows and cells without references are placed by position before the window applies", {
  path <- write_xlsx(list(S = sheet_xml(c(
    "<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>",
    "<row><c><v>4</v></c><c><v>5</v></c></row>",
    '<row><c r="B3"><v>6</v></c><c><v>7</v></c></row>',
    "<row><c><v>8</v></c></row>"
  ))))
  expect_identical(
    read_sheet(path, col_names = FALSE, window = window(first_row = 1L, end_row = 3L, first_col = 1L)),
    cols(c(5, 6), c(NA, 7))
  )
  expect_identical(
    read_sheet(path, col_names = FALSE, window = window(first_row = 3L)),
    cols(8)
  )
})

test_that("a fixed row range has exactly the window's rows, empty rows included", {
  expect_identical(
    read_sheet(grid_path, col_names = FALSE, window = window(end_row = 6L, fixed_rows = TRUE)),
    grid_part(c(1:4, NA, NA), 1:4)
  )
  expect_identical(
    read_sheet(grid_path, col_names = FALSE, window = window(first_row = 1L, end_row = 3L, fixed_rows = TRUE)),
    grid_part(2:3, 1:4)
  )
  # max_rows does not apply to a fixed row range.
  expect_identical(
    read_sheet(grid_path, col_names = FALSE, window = window(end_row = 3L, fixed_rows = TRUE, max_rows = 1L)),
    grid_part(1:3, 1:4)
  )
  expect_identical(
    read_sheet(grid_path, window = window(end_row = 3L, fixed_rows = TRUE, max_rows = 0L)),
    stats::setNames(grid_part(2:3, 1:4), c("11", "12", "13", "14"))
  )

  # Cells only in rows 3 and 4: the window's first row is the header even
  # though it holds no cell, so the column gets a default name.
  sparse <- write_xlsx(list(S = sheet_xml(c(row_xml(3, cell_xml("A3", 1)), row_xml(4, cell_xml("A4", 2))))))
  expect_identical(
    read_sheet(sparse, window = window(end_row = 5L, fixed_rows = TRUE)),
    cols(c(NA, 1, 2, NA))
  )
  expect_identical(
    read_sheet(sparse, col_names = FALSE, window = window(first_row = 3L, end_row = 6L, fixed_rows = TRUE)),
    cols(c(2, NA, NA))
  )
  # Without a fixed range the same window starts at the first stored row.
  expect_identical(read_sheet(sparse, window = window(end_row = 5L)), list("1" = 2))

  # A fixed range of no rows.
  expect_identical(
    read_sheet(grid_path, col_names = FALSE,
               window = window(first_row = 2L, end_row = 2L, end_col = 2L, fixed_rows = TRUE, fixed_cols = TRUE)),
    cols(logical(), logical())
  )
})

test_that("one given end of the rows or columns holds; the open end follows the cells", {
  # Cells only in B3:C4.
  path <- write_xlsx(list(S = sheet_xml(c(
    row_xml(3, cell_xml("B3", 1), cell_xml("C3", 2)),
    row_xml(4, cell_xml("B4", 3), cell_xml("C4", 4))
  ))))
  read <- function(...) read_sheet(path, col_names = FALSE, window = window(...))
  expect_identical(read(fixed_rows = 1L), cols(c(NA, NA, 1, 3), c(NA, NA, 2, 4)))
  expect_identical(read(end_row = 6L, fixed_rows = 2L), cols(c(1, 3, NA, NA), c(2, 4, NA, NA)))
  expect_identical(read(fixed_cols = 1L), cols(c(NA, NA), c(1, 3), c(2, 4)))
  expect_identical(read(end_col = 4L, fixed_cols = 2L), cols(c(1, 3), c(2, 4), c(NA, NA)))
  expect_identical(read(first_row = 3L, fixed_rows = 1L, first_col = 2L, fixed_cols = 1L), cols(4))
  # Open ends and no cell in the window: no columns, however the other ends are given.
  expect_identical(read(first_row = 4L, fixed_rows = 1L, end_col = 2L, fixed_cols = TRUE), no_columns)
})

test_that("a fixed column range has exactly the window's columns, empty ones logical NA", {
  expect_identical(
    read_sheet(grid_path, col_names = FALSE, window = window(first_col = 2L, end_col = 6L, fixed_cols = TRUE)),
    cols(10 * 1:4 + 3, 10 * 1:4 + 4, rep(NA, 4), rep(NA, 4))
  )

  # Columns are named from the first column of the window, not of the cells.
  c3 <- write_xlsx(list(S = one_cell_sheet("C3", "x")))
  expect_identical(
    read_sheet(c3, col_names = FALSE, window = window(end_col = 3L, fixed_cols = TRUE)),
    cols(NA, NA, "x")
  )
  expect_identical(
    read_sheet(c3, col_names = FALSE, window = window(first_col = 1L, end_col = 4L, fixed_cols = TRUE)),
    cols(NA, "x", NA)
  )

  # Header cells name the columns they have; the empty ones get V<k>.
  headed <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, text_cell("A1", "a"), text_cell("B1", "b")),
    row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2))
  ))))
  expect_identical(
    read_sheet(headed, window = window(end_col = 4L, fixed_cols = TRUE)),
    cols(a = 1, b = 2, NA, NA)
  )

  # The range never exceeds the 16384 columns of a sheet.
  wide <- read_sheet(c3, col_names = FALSE, window = window(end_col = 20000L, fixed_cols = TRUE))
  expect_length(wide, 16384)
  expect_identical(names(wide)[c(1, 16384)], c("", ""))
  expect_identical(wide[[3]], "x")
  expect_identical(wide[[16384]], NA)
})

test_that("max_rows limits the data rows and the types come from the rows kept", {
  path <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, text_cell("A1", "a"), text_cell("B1", "b")),
    row_xml(2, cell_xml("A2", 1), cell_xml("B2", 1, t = "b")),
    row_xml(3, cell_xml("A3", 2), cell_xml("B3", 0, t = "b")),
    row_xml(4, cell_xml("A4", 3), text_cell("B4", "late"))
  ))))
  cases <- list(
    list(max_rows = -1L, expected = list(a = c(1, 2, 3), b = c("TRUE", "FALSE", "late"))),
    list(max_rows = 3L, expected = list(a = c(1, 2, 3), b = c("TRUE", "FALSE", "late"))),
    list(max_rows = 10L, expected = list(a = c(1, 2, 3), b = c("TRUE", "FALSE", "late"))),
    list(max_rows = 2L, expected = list(a = c(1, 2), b = c(TRUE, FALSE))),
    list(max_rows = 1L, expected = list(a = 1, b = TRUE)),
    # No data rows, but the header still names the columns.
    list(max_rows = 0L, expected = list(a = logical(), b = logical()))
  )
  for (case in cases) {
    expect_identical(read_sheet(path, window = window(max_rows = case$max_rows)), case$expected,
                     info = paste("max_rows", case$max_rows))
  }
  # Without a header every kept row is a data row.
  expect_identical(
    read_sheet(path, col_names = FALSE, window = window(max_rows = 2L)),
    cols(c("a", "1"), c("b", "TRUE"))
  )
})

test_that("without a fixed window the range runs from the first to the last stored cell", {
  c3 <- write_xlsx(list(S = one_cell_sheet("C3", "x")))
  expect_identical(read_sheet(c3, col_names = FALSE), cols("x"))
  expect_identical(read_sheet(c3), list(x = logical()))

  # The only stored row is row 5: it is the header and no data row is left.
  row5 <- write_xlsx(list(S = sheet_xml(row_xml(5, text_cell("A5", "a"), text_cell("B5", "b")))))
  expect_identical(read_sheet(row5), list(a = logical(), b = logical()))
  expect_identical(read_sheet(row5, col_names = FALSE), cols("a", "b"))

  # Rows and columns between stored cells belong to the range.
  gaps <- write_xlsx(list(S = sheet_xml(c(row_xml(2, cell_xml("B2", 1)), row_xml(4, cell_xml("D4", 2))))))
  expect_identical(
    read_sheet(gaps, col_names = FALSE),
    cols(c(1, NA, NA), c(NA, NA, NA), c(NA, NA, 2))
  )

  # Cells that hold no value (empty, styled, an error without its value,
  # empty value) do not widen or lengthen the range; a formula without a
  # cached value is an NA cell, as in readxl, and does (column H).
  valueless <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, '<c r="A1" s="0"/>'),
    row_xml(2, cell_xml("B2", 1), '<c r="F2" s="0"/>', '<c r="G2" t="e"/>'),
    row_xml(3, cell_xml("B3", 2), cell_xml("H3", f = "SUM(1)"), '<c r="I3"><v/></c>'),
    row_xml(9, '<c r="A9"></c>', '<c r="B9"/>')
  ))))
  expect_identical(read_sheet(valueless, col_names = FALSE), do.call(cols, c(list(c(1, 2)), rep(list(c(NA, NA)), 6))))

  # A sheet without cells.
  for (rows in list("", c('<row r="1"/>', row_xml(2, '<c r="A2"/>', '<c r="C2" s="0"/>')))) {
    empty <- write_xlsx(list(S = sheet_xml(rows)))
    expect_identical(read_sheet(empty), no_columns)
    expect_identical(read_sheet(empty, col_names = FALSE), no_columns)
    expect_identical(read_sheet(empty, col_types = 3L), no_columns)
    # Fixed columns over open rows hold nothing when no cell does; only a
    # window given at every end keeps its empty cells.
    expect_identical(read_sheet(empty, window = window(end_col = 3L, fixed_cols = TRUE)), no_columns)
    expect_identical(read_sheet(empty, window = window(end_row = 2L, fixed_rows = TRUE)), no_columns)
    expect_identical(
      read_sheet(empty, col_names = FALSE, window = window(end_row = 2L, end_col = 3L, fixed_rows = TRUE, fixed_cols = TRUE)),
      cols(c(NA, NA), c(NA, NA), c(NA, NA))
    )
  }
})

with_threads <- function(n, code) {
  old <- Sys.getenv("QUON_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QUON_THREADS") else Sys.setenv(QUON_THREADS = old))
  Sys.setenv(QUON_THREADS = n)
  code
}

test_that("the declared dimension does not widen the range", {
  path <- write_xlsx(list(S = sheet_xml(
    c(row_xml(2, cell_xml("B2", 1), text_cell("C2", "a")), row_xml(3, cell_xml("B3", 2))),
    dimension = "A1:F10"
  )))
  for (threads in c("1", "4")) {
    expect_identical(with_threads(threads, read_sheet(path, col_names = FALSE)),
                     cols(c(1, 2), c("a", NA)), info = threads)
    expect_identical(with_threads(threads, read_sheet(path)), list("1" = 2, a = NA), info = threads)
  }
})

test_that("a sheet parsed on several threads gives the same cells for every window", {
  n <- 600
  rows <- vapply(seq_len(n), function(r) {
    row_xml(r,
      cell_xml(paste0("A", r), r),
      if (r %% 7 != 0) text_cell(paste0("B", r), paste0("t", r)),
      if (r %% 3 == 0) cell_xml(paste0("C", r), r / 2),
      if (r > 300) cell_xml(paste0("E", r), r %% 2, t = "b"))
  }, "")
  path <- write_xlsx(list(S = sheet_xml(rows, dimension = sprintf("A1:E%d", n))))
  windows <- list(
    window(),
    window(first_row = 100L),
    window(first_row = 99L, end_row = 450L),
    window(end_row = 250L, first_col = 1L, end_col = 3L),
    window(first_row = 310L, first_col = 3L),
    window(first_col = 3L, end_col = 4L),
    window(first_row = 50L, max_rows = 20L),
    window(first_row = 590L, end_row = 700L, fixed_rows = TRUE, end_col = 6L, fixed_cols = TRUE)
  )
  for (w in windows) {
    serial <- with_threads("1", read_sheet(path, col_names = FALSE, window = w))
    expect_identical(with_threads("4", read_sheet(path, col_names = FALSE, window = w)), serial, info = deparse(w))
    expect_identical(with_threads("7", read_sheet(path, window = w)), with_threads("1", read_sheet(path, window = w)),
                     info = deparse(w))
  }
  # One of them in full.
  expect_identical(
    with_threads("4", read_sheet(path, col_names = FALSE, window = window(first_row = 310L, first_col = 3L))),
    cols(311:600 %% 2 == 1)
  )
  expect_identical(
    with_threads("4", read_sheet(path, window = window(first_row = 99L, end_row = 104L, end_col = 3L))),
    list("100" = 101:104 + 0, t100 = c("t101", "t102", "t103", "t104"), c(NA, 51, NA, NA))
  )
})

test_that("header names come from the texts of the header row", {
  data_row <- row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2), cell_xml("C2", 3))
  cases <- list(
    list(header = c(text_cell("A1", "a"), text_cell("C1", "c")), names = c("a", "", "c")),
    list(header = c(text_cell("B1", "b"), text_cell("C1", "c")), names = c("", "b", "c")),
    list(header = c(text_cell("A1", "a"), text_cell("B1", ""), text_cell("C1", "c")), names = c("a", "", "c")),
    list(header = c(text_cell("A1", "a"), text_cell("B1", "b"), text_cell("C1", "c")), na = "a",
         names = c("", "b", "c")),
    list(header = c(text_cell("A1", "a"), text_cell("B1", "NA"), text_cell("C1", " n/a ")), na = c("NA", "n/a"),
         names = c("a", "", "")),
    list(header = c(text_cell("A1", "  a  "), text_cell("B1", "\tb"), text_cell("C1", "c d ")),
         names = c("a", "b", "c d")),
    list(header = c(text_cell("A1", "  a  "), text_cell("B1", "\tb"), text_cell("C1", "c d ")), trim = FALSE,
         names = c("  a  ", "\tb", "c d ")),
    list(header = c(text_cell("A1", "  a  "), text_cell("B1", "\tb"), text_cell("C1", "c d ")), trim = NA,
         names = c("  a  ", "\tb", "c d ")),
    list(header = c(cell_xml("A1", 1), cell_xml("B1", 2.5), cell_xml("C1", 1, t = "b")),
         names = c("1", "2.5", "TRUE")),
    list(header = c(cell_xml("A1", "-7"), cell_xml("B1", 0, t = "b"), cell_xml("C1", "1e3")),
         names = c("-7", "FALSE", "1000")),
    list(header = c(cell_xml("A1", t = "inlineStr", is = "<t>x&amp;y</t>"), text_cell("B1", "same"), text_cell("C1", "same")),
         names = c("x&y", "same", "same")),
    list(header = c(cell_xml("A1", 0, t = "s"), cell_xml("B1", 1, t = "s"), cell_xml("C1", 2, t = "s")),
         names = c("shared", "", ""))
  )
  strings <- shared_strings_xml(c(" shared ", "", "missing"))
  for (case in cases) {
    path <- write_xlsx(list(S = sheet_xml(c(row_xml(1, case$header), data_row))), shared_strings = strings)
    na <- if (is.null(case[["na"]])) c("", "missing") else case[["na"]]
    trim <- if (is.null(case[["trim"]])) TRUE else case[["trim"]]
    expected <- stats::setNames(list(1, 2, 3), case$names)
    expect_identical(read_sheet(path, na = na, trim_ws = trim), expected, info = paste(case$names, collapse = ","))
  }
})

test_that("without a header the first row is data and the columns have empty names", {
  path <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, text_cell("B1", "a"), text_cell("C1", "b")),
    row_xml(2, cell_xml("B2", 1), cell_xml("C2", 2))
  ))))
  expected <- cols(c("a", "1"), c("b", "2"))
  expect_identical(read_sheet(path, col_names = FALSE), expected)
  expect_identical(read_sheet(path, col_names = NA), expected)
  expect_identical(read_sheet(path, col_names = TRUE), list(a = 1, b = 2))
})

test_that("given column names are used unchanged, and skipped columns drop theirs", {
  path <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, text_cell("A1", "a"), text_cell("B1", "b"), text_cell("C1", "c")),
    row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2), cell_xml("C2", 3))
  ))))
  cases <- list(
    list(col_names = c("x", "y", "z"), expected = list(x = c("a", "1"), y = c("b", "2"), z = c("c", "3"))),
    list(col_names = c("x", NA, "z"), expected = stats::setNames(list(c("a", "1"), c("b", "2"), c("c", "3")), c("x", NA, "z"))),
    list(col_names = c(" x ", "", "x"), expected = stats::setNames(list(c("a", "1"), c("b", "2"), c("c", "3")), c(" x ", "", "x"))),
    list(col_names = c("x", NA, "z"), col_types = c(0L, 1L, 0L), expected = list(x = c("a", "1"), z = c("c", "3"))),
    list(col_names = c("x", "y", "z"), col_types = c(1L, 5L, 1L), expected = list(y = c("b", "2"))),
    list(col_names = c("x", "y"), window = window(first_col = 1L), expected = list(x = c("b", "2"), y = c("c", "3"))),
    list(col_names = c("x", "y"), window = window(first_row = 1L, end_col = 2L), expected = list(x = 1, y = 2))
  )
  for (case in cases) {
    w <- if (is.null(case[["window"]])) window() else case[["window"]]
    expect_identical(read_sheet(path, col_names = case$col_names, col_types = case[["col_types"]], window = w),
                     case$expected, info = paste(case$col_names, collapse = ","))
  }
  # A given name keeps its encoding.
  latin1 <- iconv("\u00e9t\u00e9", "UTF-8", "latin1")
  named <- names(read_sheet(path, col_names = c(latin1, "\u00fc", "z")))
  expect_identical(named, c(latin1, "\u00fc", "z"))
  expect_identical(Encoding(named)[1:2], c("latin1", "UTF-8"))
})

test_that("several sheets are read in one call, named by sheet", {
  path <- write_xlsx(list(
    one = sheet_xml(c(row_xml(1, text_cell("A1", "a")), row_xml(2, cell_xml("A2", 1)))),
    two = sheet_xml(c(row_xml(1, text_cell("A1", "b"), text_cell("B1", "c")), row_xml(2, cell_xml("A2", 2), text_cell("B2", "t")))),
    three = sheet_xml("")
  ))
  one <- list(a = 1)
  two <- list(b = 2, c = "t")
  expect_identical(read_sheets(path), list(one = one, two = two, three = no_columns))
  expect_identical(read_sheets(path, sheet = c(3L, 1L)), list(three = no_columns, one = one))
  expect_identical(read_sheets(path, sheet = c("two", "one")), list(two = two, one = one))
  expect_identical(read_sheets(path, sheet = c("two", "two")), list(two = two, two = two))
  expect_identical(read_sheets(path, sheet = c(1L, 1L, 1L)), list(one = one, one = one, one = one))
  expect_identical(read_sheets(path, sheet = character()), no_columns)
  expect_identical(read_sheets(path, sheet = integer()), no_columns)

  # A single read returns the sheet's columns without the sheet name.
  expect_identical(read_sheet(path, sheet = "two"), two)
  expect_identical(read_sheet(path, sheet = 2L), two)

  # The other arguments apply to every sheet.
  expect_identical(
    read_sheets(path, sheet = 1:2, col_names = FALSE, col_types = 5L, window = window(end_col = 1L)),
    list(one = cols(c("a", "1")), two = cols(c("b", "2")))
  )

  no_sheets <- write_xlsx(list(), workbook = workbook_xml(character()))
  expect_identical(read_sheets(no_sheets), no_columns)
})

test_that("shared strings are read once for all the sheets that use them", {
  strings <- shared_strings_xml(c(" x ", "y", "z", "unused"))
  path <- write_xlsx(list(
    first = sheet_xml(row_xml(1, cell_xml("A1", 0, t = "s"), cell_xml("B1", 1, t = "s"))),
    second = sheet_xml(c(row_xml(1, cell_xml("A1", 1, t = "s")), row_xml(2, cell_xml("A2", 2, t = "s")),
                         row_xml(3, cell_xml("A3", 0, t = "s"))))
  ), shared_strings = strings)
  expect_identical(
    read_sheets(path),
    list(first = list(x = logical(), y = logical()), second = list(y = c("z", "x")))
  )
  expect_identical(
    read_sheets(path, sheet = c(2L, 1L, 2L), col_names = FALSE, trim_ws = FALSE),
    list(second = cols(c("y", "z", " x ")), first = cols(" x ", "y"),
         second = cols(c("y", "z", " x ")))
  )
})

# Each sheet's part holds one text cell naming the part, so that a read shows
# which part a request was resolved to.
part_marker <- function(name) sheet_xml(row_xml(1, text_cell("A1", name)))

test_that("sheet numbers follow the order of the sheet elements", {
  workbook <- paste0(
    '<workbook xmlns:r="r"><sheets>',
    '<sheet name="B" sheetId="2" r:id="rId1"/><sheet name="A" sheetId="1" r:id="rId2"/>',
    "</sheets></workbook>"
  )
  path <- write_xlsx(list(B = part_marker("sheet1"), A = part_marker("sheet2")), workbook = workbook)
  expect_identical(read_sheet(path, sheet = 1L, col_names = FALSE), cols("sheet1"))
  expect_identical(read_sheet(path, sheet = "A", col_names = FALSE), cols("sheet2"))
  expect_identical(names(read_sheets(path)), c("B", "A"))

  # The relationship id, not the position, picks the part.
  swapped <- paste0(
    '<workbook xmlns:r="r"><sheets>',
    '<sheet name="first" r:id="rId2"/><sheet name="second" r:id="rId1"/>',
    "</sheets></workbook>"
  )
  path <- write_xlsx(list(x = part_marker("sheet1"), y = part_marker("sheet2")), workbook = swapped)
  expect_identical(
    read_sheets(path, col_names = FALSE),
    list(first = cols("sheet2"), second = cols("sheet1"))
  )
})

test_that("sheet names are matched exactly, after entity decoding", {
  names <- c("R&amp;D", "Data", "data", "Data ", "NA", "Dup", "Dup", "&#220;bersicht")
  path <- write_xlsx(
    stats::setNames(lapply(paste0("sheet", seq_along(names)), part_marker), paste0("s", seq_along(names))),
    workbook = workbook_xml(names, escape = FALSE)
  )
  cases <- list(
    list(sheet = "R&D", part = "sheet1"),
    list(sheet = "Data", part = "sheet2"),
    list(sheet = "data", part = "sheet3"),
    list(sheet = "Data ", part = "sheet4"),
    list(sheet = "NA", part = "sheet5"),
    list(sheet = NA_character_, part = "sheet5"),
    list(sheet = "Dup", part = "sheet6"),
    list(sheet = "\u00dcbersicht", part = "sheet8")
  )
  for (case in cases) {
    expect_identical(read_sheet(path, sheet = case$sheet, col_names = FALSE), cols(case$part), info = case$sheet)
  }
  expect_identical(names(read_sheets(path, sheet = c("R&D", "Dup"))), c("R&D", "Dup"))
  expect_identical(names(read_sheets(path, sheet = 8L)), "\u00dcbersicht")
})

rels_xml <- function(relationships) {
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    paste(relationships, collapse = ""), "</Relationships>"
  )
}

# A workbook of one sheet "S" with the given r:id attribute markup, the given
# relationships part (NULL for none) and worksheet parts named by path.
resolution_workbook <- function(rid, rels, parts) {
  workbook <- sprintf('<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1"%s/></sheets></workbook>', rid)
  all <- c(list("xl/workbook.xml" = workbook), if (!is.null(rels)) list("xl/_rels/workbook.xml.rels" = rels), parts)
  write_xlsx_parts(all)
}

test_that("relationship targets name the worksheet part", {
  parts <- list(
    "xl/worksheets/sheet1.xml" = part_marker("sheet1"),
    "xl/worksheets/data.xml" = part_marker("data"),
    "xl/worksheets/a&b.xml" = part_marker("a&b"),
    "xl/other/x.xml" = part_marker("other")
  )
  cases <- list(
    list(rels = '<Relationship Id="rId7" Target="/xl/worksheets/data.xml"/>', part = "data"),
    list(rels = '<Relationship Id="rId7" Target="worksheets/data.xml"/>', part = "data"),
    list(rels = '<Relationship Target="other/x.xml" Id="rId7"/>', part = "other"),
    list(rels = '<Relationship Id="rId7" Target="worksheets/a&amp;b.xml"/>', part = "a&b"),
    list(rels = c('<Relationship Id="rId70" Target="worksheets/sheet1.xml"/>',
                  '<Relationship Id="rId7" Target="worksheets/data.xml"/>'), part = "data"),
    list(rels = c('<Relationship Id="rId7"/>', '<Relationship Id="rId7" Target="worksheets/data.xml"/>'), part = "data"),
    list(rels = c('<Relationship Id="rId7" Target="worksheets/data.xml"/>',
                  '<Relationship Id="rId7" Target="other/x.xml"/>'), part = "data"),
    # The relationships name no part for the sheet: it has none, and reads
    # as empty rather than as the part at its position (another sheet's,
    # in the workbooks where this happens).
    list(rels = '<Relationship Id="rId8" Target="worksheets/data.xml"/>', part = NULL),
    list(rels = '<Relationship Id="RID7" Target="worksheets/data.xml"/>', part = NULL),
    list(rels = '<Relationship Id="rId7" Target="worksheets/data.xml"/>', rid = "", part = NULL),
    list(rels = '<Relationship Id="rId7" Target="worksheets/data.xml"/>', rid = ' r:id=""', part = NULL),
    list(rels = '<Relationship Id="rId7" Target="worksheets/data.xml"/>', rid = ' id="rId7"', part = NULL)
  )
  for (case in cases) {
    rid <- if (is.null(case[["rid"]])) ' r:id="rId7"' else case[["rid"]]
    path <- resolution_workbook(rid, rels_xml(case$rels), parts)
    expected <- if (is.null(case$part)) no_columns else cols(case$part)
    expect_identical(read_sheet(path, col_names = FALSE), expected, info = paste(case$rels, collapse = ""))
  }
})

test_that("without a usable relationship a sheet is read from its position", {
  path <- write_xlsx_parts(list(
    "xl/workbook.xml" = workbook_xml(c("a", "b", "c")),
    "xl/worksheets/sheet1.xml" = part_marker("sheet1"),
    "xl/worksheets/sheet2.xml" = part_marker("sheet2"),
    "xl/worksheets/sheet3.xml" = part_marker("sheet3")
  ))
  expect_identical(read_sheet(path, sheet = "b", col_names = FALSE), cols("sheet2"))
  expect_identical(
    read_sheets(path, sheet = c(3L, 1L), col_names = FALSE),
    list(c = cols("sheet3"), a = cols("sheet1"))
  )

  # Long relationship ids are looked up too; one of 512 bytes or more
  # matches nothing.
  parts <- list("xl/worksheets/sheet1.xml" = part_marker("sheet1"), "xl/worksheets/data.xml" = part_marker("data"))
  for (n in c(63, 64, 511, 512)) {
    id <- strrep("r", n)
    rels <- rels_xml(sprintf('<Relationship Id="%s" Target="worksheets/data.xml"/>', id))
    path <- resolution_workbook(sprintf(' r:id="%s"', id), rels, parts)
    expected <- if (n < 512) cols("data") else no_columns
    expect_identical(read_sheet(path, col_names = FALSE), expected, info = paste(n, "bytes"))
  }
})

test_that("a range larger than the computer's memory stops before it allocates", {
  # The check is against physical memory: on a computer that could hold the
  # 64 GiB these ranges need, the read would really allocate them.
  meminfo <- if (file.exists("/proc/meminfo")) readLines("/proc/meminfo", n = 1L) else ""
  total_kb <- suppressWarnings(as.numeric(sub("^MemTotal:\\s+([0-9]+) kB$", "\\1", meminfo)))
  skip_if(is.na(total_kb) || total_kb > 48 * 1024^2, "needs a computer with less than 48 GiB of memory")
  corners <- write_xlsx(list(Wide = sheet_xml(c(row_xml(1, cell_xml("A1", 1)),
                                                row_xml(1048576, cell_xml("XFD1048576", 2))))))
  expect_error(read_sheet(corners, col_names = FALSE),
               "sheet 'Wide' spans A1:XFD1048576 (16384 columns by 1048576 rows): its columns would need 64.0 GiB",
               fixed = TRUE)
  # A value in every column of the last row: the parse keeps one block of
  # rows per column, not a million rows, and the read stops at the same check.
  full_last_row <- write_xlsx(list(Wide = sheet_xml(c(row_xml(1, cell_xml("A1", 1)),
                                                      row_xml(1048576, rep(cell_xml(v = 2), 16384))))))
  expect_error(read_sheet(full_last_row, col_names = FALSE),
               "sheet 'Wide' spans A1:XFD1048576 (16384 columns by 1048576 rows)", fixed = TRUE)
  small <- write_xlsx(list(Small = sheet_xml(row_xml(2, cell_xml("B2", 1)))))
  expect_error(read_xlsx(small, range = "A1:XFD1048576", col_names = FALSE),
               "sheet 'Small' spans A1:XFD1048576 (16384 columns by 1048576 rows)", fixed = TRUE)
  # what is skipped takes nothing, and a range the computer can hold reads
  expect_identical(dim(read_xlsx(small, range = "A1:XFD1048576", col_types = "skip")), c(0L, 0L))
  expect_identical(dim(read_xlsx(small, range = "A1:C200000", col_names = FALSE)), c(200000L, 3L))
})
