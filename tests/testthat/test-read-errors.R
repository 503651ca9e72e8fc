# How a read fails: the exact message of every error, which one is reported
# when several problems are present, and that a failed read leaves nothing
# behind for the next one.

# The native entry points are called directly, so that the path reaches the
# library exactly as written here.
raw_read <- function(path, sheet = 1L, col_names = TRUE, trim = TRUE, window = quon:::native_window(),
                     col_types = NULL, na = "", all = FALSE) {
  entry <- if (all) quon:::C_read_xlsx_all else quon:::C_read_xlsx
  .Call(entry, path, sheet, col_names, trim, window, col_types, na, NULL)
}

# The message of the error a read raises, or NA when it raises none.
read_error <- function(...) {
  tryCatch({
    raw_read(...)
    NA_character_
  }, error = conditionMessage)
}

# A path spelled with a "." segment: messages must show it as given.
as_given <- function(path) file.path(dirname(path), ".", basename(path))

text_cell <- function(ref, text) cell_xml(ref, v = text, t = "str")

good_path <- write_xlsx(list(S = sheet_xml(c(row_xml(1, text_cell("A1", "h")), row_xml(2, cell_xml("A2", 1))))))
expect_good_read <- function(info = NULL) {
  expect_identical(raw_read(good_path), list(h = 1), info = info)
}

# A sheet of `n` columns: a header row x1, x2, ... and one row of numbers.
columns_sheet <- function(n) {
  if (n == 0) return(sheet_xml(""))
  refs <- LETTERS[seq_len(n)]
  sheet_xml(c(
    row_xml(1, vapply(seq_len(n), function(i) text_cell(paste0(refs[i], "1"), paste0("x", i)), "")),
    row_xml(2, vapply(seq_len(n), function(i) cell_xml(paste0(refs[i], "2"), i), ""))
  ))
}

# The values of columns_sheet(n) read without a header.
columns_sheet_values <- function(n) {
  stats::setNames(lapply(seq_len(n), function(i) c(paste0("x", i), as.character(i))), rep("", n))
}

text_file <- tempfile(fileext = ".xlsx")
writeLines("not a zip archive", text_file)
not_zip_text <- "'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): it holds plain text (such as CSV), not a ZIP archive"

test_that("argument errors come before anything is read from the file", {
  bad_window <- quon:::native_window()[-9]
  cases <- list(
    list(args = list(sheet = 1:2, window = 1L, na = NULL, col_names = 1), error = "'sheet' must select a single sheet"),
    list(args = list(sheet = NULL), error = "'sheet' must select a single sheet"),
    list(args = list(sheet = character()), error = "'sheet' must select a single sheet"),
    list(args = list(window = bad_window, na = NULL, col_names = 1), error = "invalid window"),
    list(args = list(window = as.numeric(quon:::native_window())), error = "invalid window"),
    list(args = list(window = c(quon:::native_window(), 0L)), error = "invalid window"),
    list(args = list(window = NULL), error = "invalid window"),
    list(args = list(all = TRUE, sheet = 1:2, window = bad_window, na = NULL), error = "invalid window"),
    list(args = list(na = NULL, col_names = 1), error = "'na' must be a character vector"),
    list(args = list(na = NA), error = "'na' must be a character vector"),
    list(args = list(na = 1), error = "'na' must be a character vector"),
    list(args = list(all = TRUE, sheet = 1:3, na = list("NA")), error = "'na' must be a character vector"),
    list(args = list(col_names = 1), error = "'col_names' must be TRUE, FALSE or a character vector"),
    list(args = list(col_names = c(TRUE, FALSE)), error = "'col_names' must be TRUE, FALSE or a character vector"),
    list(args = list(col_names = logical()), error = "'col_names' must be TRUE, FALSE or a character vector"),
    list(args = list(col_names = NULL), error = "'col_names' must be TRUE, FALSE or a character vector"),
    list(args = list(all = TRUE, col_names = list("a")), error = "'col_names' must be TRUE, FALSE or a character vector"),
    # With valid arguments the file is the problem.
    list(args = list(), error = sprintf(not_zip_text, text_file)),
    list(args = list(all = TRUE, sheet = NULL, col_names = NA, na = character()),
         error = sprintf(not_zip_text, text_file))
  )
  for (case in cases) {
    message <- do.call(read_error, c(list(path = text_file), case$args))
    expect_identical(message, case$error, info = deparse(case$args))
  }
  expect_good_read()
})

test_that("files that are not readable workbooks fail with the path as given", {
  empty_file <- tempfile(fileext = ".xlsx")
  file.create(empty_file)
  missing_file <- file.path(tempdir(), "no-such-workbook.xlsx")
  sheets <- list(S = columns_sheet(1))
  workbook_text <- workbook_xml("S")
  paths <- list(
    text = text_file,
    empty = empty_file,
    missing = missing_file,
    no_workbook = write_xlsx_parts(list("xl/worksheets/sheet1.xml" = columns_sheet(1))),
    workbook_crc = write_xlsx(sheets, options = list("xl/workbook.xml" = list(crc = 1L))),
    workbook_method = write_xlsx(sheets, options = list("xl/workbook.xml" = list(method = 12L))),
    workbook_size = write_xlsx(sheets, options = list("xl/workbook.xml" = list(size = nchar(workbook_text) + 1))),
    rels_crc = write_xlsx(sheets, options = list("xl/_rels/workbook.xml.rels" = list(crc = 1L))),
    rels_stored_short = write_xlsx(sheets, options = list("xl/_rels/workbook.xml.rels" = list(method = 0L, size = 99999)))
  )
  expected <- c(
    text = not_zip_text,
    empty = "'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): it is empty",
    # The rest of the message is the system's, in the session's language.
    missing = "^cannot read '%s': .+",
    no_workbook = "'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): its ZIP archive holds no workbook part ('xl/workbook.xml')",
    workbook_crc = "'%s' is damaged: CRC mismatch in part 'xl/workbook.xml'",
    workbook_method = "'%s' is damaged: part 'xl/workbook.xml' cannot be read",
    workbook_size = "'%s' is damaged: part 'xl/workbook.xml' cannot be read",
    rels_crc = "'%s' is damaged: CRC mismatch in part 'xl/_rels/workbook.xml.rels'",
    rels_stored_short = "'%s' is damaged: part 'xl/_rels/workbook.xml.rels' cannot be read"
  )
  for (how in names(paths)) {
    path <- as_given(paths[[how]])
    message <- sprintf(expected[[how]], path)
    for (error in list(read_error(path), read_error(path, all = TRUE, sheet = NULL),
                       read_error(path, all = TRUE, sheet = character()))) {
      if (startsWith(message, "^")) expect_match(error, message, info = how) else expect_identical(error, message, info = how)
    }
    expect_good_read(info = how)
  }
})

test_that("a sheet that does not exist is reported by its number or name", {
  path <- write_xlsx(
    list(a = columns_sheet(1), b = columns_sheet(1), c = columns_sheet(1)),
    workbook = workbook_xml(c("A", "B", "R&amp;D"), escape = FALSE)
  )
  cases <- list(
    list(sheet = 0L, error = "sheet 0 not found"),
    list(sheet = -1L, error = "sheet -1 not found"),
    list(sheet = NA_integer_, error = "sheet -2147483648 not found"),
    list(sheet = 4L, error = "sheet 4 not found"),
    list(sheet = "a", error = "sheet 'a' not found"),
    list(sheet = "A ", error = "sheet 'A ' not found"),
    list(sheet = " A", error = "sheet ' A' not found"),
    list(sheet = "R&amp;D", error = "sheet 'R&amp;D' not found"),
    list(sheet = "", error = "sheet '' not found"),
    list(sheet = NA_character_, error = "sheet 'NA' not found"),
    list(sheet = "\u00dcbersicht", error = "sheet '\u00dcbersicht' not found"),
    # Requests are resolved in order and the first failure is reported.
    list(sheet = c(1L, 5L, 0L), all = TRUE, error = "sheet 5 not found"),
    list(sheet = c("B", "x", "y"), all = TRUE, error = "sheet 'x' not found")
  )
  for (case in cases) {
    all <- isTRUE(case[["all"]])
    # The message names the file and lists the sheets it has.
    expected <- sprintf("%s in '%s'; its sheets are 'A', 'B', 'R&D'", case$error, path)
    expect_identical(read_error(path, sheet = case$sheet, all = all), expected, info = case$error)
    expect_good_read(info = case$error)
  }

  no_sheets <- write_xlsx(list(), workbook = workbook_xml(character()))
  expect_identical(read_error(no_sheets), sprintf("sheet 1 not found in '%s'; it has no sheets", no_sheets))
  expect_identical(read_error(no_sheets, sheet = "Sheet1"),
                   sprintf("sheet 'Sheet1' not found in '%s'; it has no sheets", no_sheets))
  one_sheet <- write_xlsx(list(Only = columns_sheet(1)))
  expect_identical(read_error(one_sheet, sheet = 2L), sprintf("sheet 2 not found in '%s'; its only sheet is 'Only'", one_sheet))
  # A long list is cut short with a count of the rest.
  many <- write_xlsx(stats::setNames(rep(list(columns_sheet(1)), 60), sprintf("%s%02d", strrep("x", 30), 1:60)))
  message <- read_error(many, sheet = "nope")
  expect_match(message, sprintf("^sheet 'nope' not found in '%s'; its sheets are 'x{30}01', 'x{30}02', ", many))
  expect_match(message, ", and [0-9]+ more$")
  expect_lt(nchar(message), 1000)
})

test_that("a worksheet part that cannot be extracted is named in the error", {
  sheets <- list(one = columns_sheet(1), two = columns_sheet(2))
  damaged <- list(
    crc = list(crc = 1L),
    method = list(method = 12L),
    size = list(size = 99999),
    stored_short = list(method = 0L, size = 99999)
  )
  for (index in 1:2) {
    part <- sprintf("xl/worksheets/sheet%d.xml", index)
    for (how in names(damaged)) {
      options <- stats::setNames(list(damaged[[how]]), part)
      path <- as_given(write_xlsx(sheets, options = options))
      sheet <- names(sheets)[index]
      expected <- if (how == "crc") {
        sprintf("'%s' is damaged: CRC mismatch in part '%s' of sheet '%s'", path, part, sheet)
      } else {
        sprintf("'%s' is damaged: part '%s' of sheet '%s' cannot be read", path, part, sheet)
      }
      expect_identical(read_error(path, sheet = index), expected, info = paste(part, how))
      expect_identical(read_error(path, sheet = 1:2, all = TRUE), expected, info = paste(part, how))
      expect_identical(read_error(path, sheet = NULL, all = TRUE), expected, info = paste(part, how))
      expect_good_read(info = paste(part, how))
    }
    # The other sheet still reads.
    other <- 3L - index
    expect_identical(raw_read(path, sheet = other, col_names = FALSE), columns_sheet_values(other))
  }

  # A missing part: named as the relationship gives it, or by position when
  # there is no relationship.
  rels <- relationships_xml(c("worksheets/sheet1.xml", "/xl/worksheets/missing.xml"))
  path <- write_xlsx(sheets, extra = list("xl/_rels/workbook.xml.rels" = rels))
  missing <- sprintf("'%s' is damaged: part 'xl/worksheets/missing.xml' of sheet 'two' is missing from the archive", path)
  expect_identical(read_error(path, sheet = 2L), missing)
  expect_identical(read_error(path, sheet = NULL, all = TRUE), missing)
  no_rels <- write_xlsx_parts(list(
    "xl/workbook.xml" = workbook_xml(c("one", "two")),
    "xl/worksheets/sheet1.xml" = columns_sheet(1),
    "xl/worksheets/data.xml" = columns_sheet(2)
  ))
  expect_identical(read_error(no_rels, sheet = "two"),
                   sprintf("'%s' is damaged: part 'xl/worksheets/sheet2.xml' of sheet 'two' is missing from the archive",
                           no_rels))
  expect_identical(raw_read(no_rels, sheet = "one"), list(x1 = 1))
})

test_that("a damaged shared strings or styles part fails the read, even with no sheet requested", {
  sheets <- list(one = columns_sheet(1), two = columns_sheet(2))
  strings <- shared_strings_xml(c("a", "b"))
  styles <- styles_xml()
  damaged <- list(crc = list(crc = 1L), method = list(method = 12L), size = list(size = 99999))
  for (part in c("xl/sharedStrings.xml", "xl/styles.xml")) {
    for (how in names(damaged)) {
      options <- stats::setNames(list(damaged[[how]]), part)
      path <- as_given(write_xlsx(sheets, shared_strings = strings, styles = styles, options = options))
      expected <- if (how == "crc") sprintf("'%s' is damaged: CRC mismatch in part '%s'", path, part)
                  else sprintf("'%s' is damaged: part '%s' cannot be read", path, part)
      info <- paste(part, how)
      expect_identical(read_error(path), expected, info = info)
      expect_identical(read_error(path, sheet = 2:1, all = TRUE), expected, info = info)
      expect_identical(read_error(path, sheet = character(), all = TRUE), expected, info = info)
      expect_identical(read_error(path, sheet = integer(), all = TRUE), expected, info = info)
      expect_good_read(info = info)
    }
  }

  # A workbook without sheets still has its shared strings checked.
  path <- write_xlsx(list(), workbook = workbook_xml(character()), shared_strings = strings,
                     options = list("xl/sharedStrings.xml" = list(crc = 1L)))
  expect_identical(read_error(path, sheet = NULL, all = TRUE),
                   sprintf("'%s' is damaged: CRC mismatch in part 'xl/sharedStrings.xml'", path))

  # Both damaged: the shared strings are reported.
  path <- write_xlsx(sheets, shared_strings = strings, styles = styles,
                     options = list("xl/sharedStrings.xml" = list(crc = 1L), "xl/styles.xml" = list(crc = 1L)))
  expect_identical(read_error(path), sprintf("'%s' is damaged: CRC mismatch in part 'xl/sharedStrings.xml'", path))
})

test_that("row numbers above the xlsx limit fail the read", {
  last <- write_xlsx(list(S = sheet_xml(row_xml(1048576, text_cell("A1048576", "last")))))
  expect_identical(raw_read(last, col_names = FALSE), cols("last"))

  message <- "row number 1048577 exceeds the xlsx limit of 1048576"
  over <- sheet_xml(c(row_xml(1, text_cell("A1", "h")), row_xml(2, cell_xml("A2", 1)), row_xml(1048577, cell_xml("A1048577", 2))))
  path <- write_xlsx(list(S = over))
  expect_identical(read_error(path), message)
  # Also when the row lies outside the window, or holds no cell.
  expect_identical(read_error(path, window = quon:::native_window(end_row = 2L)), message)
  expect_identical(read_error(path, window = quon:::native_window(max_rows = 0L)), message)
  expect_identical(read_error(path, window = quon:::native_window(first_col = 5L)), message)
  empty_row <- write_xlsx(list(S = sheet_xml(c(row_xml(1, cell_xml("A1", 1)), '<row r="1048578"/>'))))
  expect_identical(read_error(empty_row), "row number 1048578 exceeds the xlsx limit of 1048576")
  expect_good_read()

  # The number is named as written, whatever its size: exact while 64 bits
  # hold it, and said to be beyond them when they do not.
  numbers <- c("2147483648" = "2147483648", "4294967297" = "4294967297", "004294967297" = "4294967297",
               "9223372036854775807" = "9223372036854775807",
               "9223372036854775808" = "above 9223372036854775807",
               "123456789012345678901234567890" = "above 9223372036854775807")
  for (written in names(numbers)) {
    huge <- write_xlsx(list(S = sheet_xml(c(row_xml(1, cell_xml("A1", 1)), row_xml(written, cell_xml("A2", 2))))))
    expect_identical(read_error(huge), sprintf("row number %s exceeds the xlsx limit of 1048576", numbers[[written]]),
                     info = written)
  }

  # The same holds when the sheet is large enough to be parsed on several threads.
  old <- Sys.getenv("QUON_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QUON_THREADS") else Sys.setenv(QUON_THREADS = old))
  Sys.setenv(QUON_THREADS = "4")
  rows <- vapply(1:2000, function(r) row_xml(r, cell_xml(paste0("A", r), r)), "")
  big <- write_xlsx(list(S = sheet_xml(c(rows, row_xml(1048577, cell_xml("A1048577", 1))), dimension = "A1:A2000")))
  expect_identical(read_error(big, col_names = FALSE), message)
  big <- write_xlsx(list(S = sheet_xml(c(rows, row_xml(4294967297, cell_xml("A1", 1))), dimension = "A1:A2000")))
  expect_identical(read_error(big, col_names = FALSE), "row number 4294967297 exceeds the xlsx limit of 1048576")
  expect_good_read()
})

test_that("'col_names' must name every column of the range, or every kept column", {
  cases <- list(
    list(columns = 2, col_names = "x", error = "'col_names' has length 1 but the sheet has 2 columns"),
    list(columns = 1, col_names = c("x", "y"), error = "'col_names' has length 2 but the sheet has 1 column"),
    list(columns = 3, col_names = character(), error = "'col_names' has length 0 but the sheet has 3 columns"),
    list(columns = 0, col_names = "x", error = "'col_names' has length 1 but the sheet has 0 columns"),
    # With skipped columns, either count will do; the message gives both.
    list(columns = 3, col_names = "x", col_types = c(0L, 1L, 0L),
         error = "'col_names' has length 1 but the sheet has 3 columns (2 not skipped)"),
    # So do the empty columns of a fixed column range.
    list(columns = 1, col_names = "x", window = quon:::native_window(end_col = 3L, fixed_cols = TRUE),
         error = "'col_names' has length 1 but the sheet has 3 columns")
  )
  for (case in cases) {
    path <- write_xlsx(list(S = columns_sheet(case$columns)))
    w <- if (is.null(case[["window"]])) quon:::native_window() else case[["window"]]
    expect_identical(read_error(path, col_names = case$col_names, col_types = case[["col_types"]], window = w),
                     case$error, info = case$error)
    expect_good_read(info = case$error)
  }
  empty <- write_xlsx(list(S = columns_sheet(0)))
  expect_identical(raw_read(empty, col_names = character()), structure(list(), names = character()))

  # One name per column, or one per kept column, in order.
  three <- write_xlsx(list(S = columns_sheet(3)))
  kept <- list(x = c("x1", "1"), z = c("x3", "3"))
  expect_identical(raw_read(three, col_names = c("x", "y", "z"), col_types = c(5L, 1L, 5L)), kept)
  expect_identical(raw_read(three, col_names = c("x", "z"), col_types = c(5L, 1L, 5L)), kept)
  expect_identical(raw_read(three, col_names = character(), col_types = 1L), structure(list(), names = character()))
})

test_that("'col_types' must have one code for all columns or one per column", {
  cases <- list(
    list(columns = 3, col_types = c(0L, 0L), error = "'col_types' has length 2 but the sheet has 3 columns"),
    list(columns = 2, col_types = c(0L, 0L, 0L), error = "'col_types' has length 3 but the sheet has 2 columns"),
    list(columns = 1, col_types = c(5L, 5L), error = "'col_types' has length 2 but the sheet has 1 column"),
    list(columns = 0, col_types = c(0L, 0L), error = "'col_types' has length 2 but the sheet has 0 columns"),
    list(columns = 1, col_types = c(1L, 1L), window = quon:::native_window(end_col = 3L, fixed_cols = TRUE),
         error = "'col_types' has length 2 but the sheet has 3 columns")
  )
  for (case in cases) {
    path <- write_xlsx(list(S = columns_sheet(case$columns)))
    w <- if (is.null(case[["window"]])) quon:::native_window() else case[["window"]]
    expect_identical(read_error(path, col_types = case$col_types, window = w), case$error, info = case$error)
    expect_good_read(info = case$error)
  }

  # A sheet without columns takes any single code, or none.
  empty <- write_xlsx(list(S = columns_sheet(0)))
  for (col_types in list(NULL, integer(), 0L, 1L, 7L, NA_integer_)) {
    expect_identical(raw_read(empty, col_types = col_types), structure(list(), names = character()),
                     info = deparse(col_types))
  }
})

test_that("invalid 'col_types' codes are reported in column order", {
  path <- write_xlsx(list(S = columns_sheet(3)))
  cases <- list(
    list(col_types = 7L, error = "invalid 'col_types' code 7"),
    list(col_types = -1L, error = "invalid 'col_types' code -1"),
    list(col_types = NA_integer_, error = "invalid 'col_types' code -2147483648"),
    list(col_types = c(0L, 8L, -1L), error = "invalid 'col_types' code 8"),
    list(col_types = c(1L, 1L, 100L), error = "invalid 'col_types' code 100"),
    list(col_types = c(6L, NA_integer_, 7L), error = "invalid 'col_types' code -2147483648")
  )
  for (case in cases) {
    expect_identical(read_error(path, col_types = case$col_types), case$error, info = case$error)
    expect_good_read(info = case$error)
  }
  # Every valid code is accepted.
  expect_identical(
    raw_read(path, col_types = c(1L, 5L, 6L)),
    list(x2 = "2", x3 = list(3))
  )
})

test_that("when several problems apply, the first in reading order is reported", {
  limit <- "row number 1048577 exceeds the xlsx limit of 1048576"
  over_limit <- sheet_xml(c(row_xml(1, text_cell("A1", "a"), text_cell("B1", "b")), row_xml(1048577, cell_xml("A1048577", 1))))
  strings <- shared_strings_xml("s")
  ss_crc <- list("xl/sharedStrings.xml" = list(crc = 1L))

  # Workbook part before relationships, relationships before the sheet.
  no_workbook <- write_xlsx_parts(list("xl/_rels/workbook.xml.rels" = "<x/>"), list("xl/_rels/workbook.xml.rels" = list(crc = 1L)))
  expect_identical(read_error(no_workbook, sheet = "nope"),
                   sprintf("'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): its ZIP archive holds no workbook part ('xl/workbook.xml')",
                           no_workbook))
  both_bad <- write_xlsx(list(S = columns_sheet(1)), options = list(
    "xl/workbook.xml" = list(crc = 1L), "xl/_rels/workbook.xml.rels" = list(crc = 1L)))
  expect_identical(read_error(both_bad), sprintf("'%s' is damaged: CRC mismatch in part 'xl/workbook.xml'", both_bad))
  rels_bad <- write_xlsx(list(S = columns_sheet(1)), shared_strings = strings,
                         options = c(list("xl/_rels/workbook.xml.rels" = list(crc = 1L)), ss_crc))
  expect_identical(read_error(rels_bad, sheet = "nope"),
                   sprintf("'%s' is damaged: CRC mismatch in part 'xl/_rels/workbook.xml.rels'", rels_bad))

  # Every request is resolved before any part is extracted.
  missing_first <- write_xlsx_parts(list(
    "xl/workbook.xml" = workbook_xml(c("one", "two")),
    "xl/worksheets/sheet2.xml" = columns_sheet(1),
    "xl/sharedStrings.xml" = strings
  ), ss_crc)
  listed <- sprintf(" in '%s'; its sheets are 'one', 'two'", missing_first)
  expect_identical(read_error(missing_first, sheet = c(1L, 9L), all = TRUE), paste0("sheet 9 not found", listed))
  expect_identical(read_error(missing_first, sheet = c("one", "three"), all = TRUE),
                   paste0("sheet 'three' not found", listed))

  # Every part is looked up before any sheet is parsed; a part's damage shows
  # when its sheet is read, after the sheets before it.
  expect_identical(read_error(missing_first, sheet = 1L),
                   sprintf("'%s' is damaged: part 'xl/worksheets/sheet1.xml' of sheet 'one' is missing from the archive",
                           missing_first))
  over_then_missing <- write_xlsx_parts(list(
    "xl/workbook.xml" = workbook_xml(c("one", "two")),
    "xl/worksheets/sheet1.xml" = over_limit
  ))
  expect_identical(read_error(over_then_missing, sheet = NULL, all = TRUE),
                   sprintf("'%s' is damaged: part 'xl/worksheets/sheet2.xml' of sheet 'two' is missing from the archive",
                           over_then_missing))
  over_then_crc <- write_xlsx(list(one = over_limit, two = columns_sheet(1)),
                              options = list("xl/worksheets/sheet2.xml" = list(crc = 1L)))
  expect_identical(read_error(over_then_crc, sheet = NULL, all = TRUE),
                   "row number 1048577 of sheet 'one' exceeds the xlsx limit of 1048576")
  expect_identical(read_error(over_then_crc, sheet = c(2L, 1L), all = TRUE),
                   sprintf("'%s' is damaged: CRC mismatch in part 'xl/worksheets/sheet2.xml' of sheet 'two'", over_then_crc))
  over_then_strings <- write_xlsx(list(one = over_limit), shared_strings = strings, options = ss_crc)
  expect_identical(read_error(over_then_strings),
                   sprintf("'%s' is damaged: CRC mismatch in part 'xl/sharedStrings.xml'", over_then_strings))

  # Among damaged parts: a first sheet that cannot even be opened, then the
  # shared strings, then the later sheets, and last the first sheet's content.
  missing_and_strings <- write_xlsx_parts(list(
    "xl/workbook.xml" = workbook_xml("one"), "xl/sharedStrings.xml" = strings), ss_crc)
  expect_identical(read_error(missing_and_strings),
                   sprintf("'%s' is damaged: part 'xl/worksheets/sheet1.xml' of sheet 'one' is missing from the archive",
                           missing_and_strings))
  crc_and_strings <- write_xlsx(list(one = columns_sheet(1)), shared_strings = strings,
                                options = c(list("xl/worksheets/sheet1.xml" = list(crc = 1L)), ss_crc))
  expect_identical(read_error(crc_and_strings),
                   sprintf("'%s' is damaged: CRC mismatch in part 'xl/sharedStrings.xml'", crc_and_strings))
  strings_and_later <- write_xlsx(list(one = columns_sheet(1), two = columns_sheet(1)), shared_strings = strings,
                                  options = c(list("xl/worksheets/sheet2.xml" = list(method = 12L)), ss_crc))
  expect_identical(read_error(strings_and_later, sheet = 1:2, all = TRUE),
                   sprintf("'%s' is damaged: CRC mismatch in part 'xl/sharedStrings.xml'", strings_and_later))
  first_crc_later_missing <- write_xlsx(list(one = columns_sheet(1), two = columns_sheet(1)),
                                        options = list("xl/worksheets/sheet1.xml" = list(crc = 1L),
                                                       "xl/worksheets/sheet2.xml" = list(method = 12L)))
  expect_identical(read_error(first_crc_later_missing, sheet = 1:2, all = TRUE),
                   sprintf("'%s' is damaged: part 'xl/worksheets/sheet2.xml' of sheet 'two' cannot be read",
                           first_crc_later_missing))
  expect_identical(read_error(first_crc_later_missing, sheet = 1L),
                   sprintf("'%s' is damaged: CRC mismatch in part 'xl/worksheets/sheet1.xml' of sheet 'one'",
                           first_crc_later_missing))

  # Within a sheet: row limit, then col_types length, then codes, then col_names.
  three <- write_xlsx(list(S = columns_sheet(3)))
  over <- write_xlsx(list(S = over_limit))
  expect_identical(read_error(over, col_names = "x", col_types = c(9L, 9L, 9L)), limit)
  expect_identical(read_error(three, col_names = "x", col_types = c(9L, 9L)),
                   "'col_types' has length 2 but the sheet has 3 columns")
  expect_identical(read_error(three, col_names = "x", col_types = c(9L, 9L, 9L)), "invalid 'col_types' code 9")
  expect_identical(read_error(three, col_names = "x"), "'col_names' has length 1 but the sheet has 3 columns")
  expect_identical(read_error(three, col_types = c(9L, 9L)), "'col_types' has length 2 but the sheet has 3 columns")
  expect_good_read()
})

test_that("an error in a later sheet discards the sheets already read", {
  path <- write_xlsx(list(
    two = columns_sheet(2),
    three = columns_sheet(3),
    over = sheet_xml(c(row_xml(1, cell_xml("A1", 1)), row_xml(1048577, cell_xml("A1048577", 2)))),
    empty = columns_sheet(0)
  ))
  cases <- list(
    # The error names the sheet it is about.
    list(sheet = 1:2, col_types = c(0L, 0L), error = "'col_types' has length 2 but sheet 'three' has 3 columns"),
    list(sheet = c(1L, 1L, 2L), col_names = c("a", "b"), error = "'col_names' has length 2 but sheet 'three' has 3 columns"),
    list(sheet = c("two", "over"), error = "row number 1048577 of sheet 'over' exceeds the xlsx limit of 1048576"),
    list(sheet = c("empty", "two"), col_types = 9L, error = "invalid 'col_types' code 9")
  )
  for (case in cases) {
    col_names <- if (is.null(case[["col_names"]])) TRUE else case[["col_names"]]
    expect_identical(
      read_error(path, sheet = case$sheet, col_names = col_names, col_types = case[["col_types"]], all = TRUE),
      case$error
    )
    # The same workbook reads normally afterwards.
    expect_identical(raw_read(path, sheet = 1:2, all = TRUE, col_names = FALSE),
                     list(two = columns_sheet_values(2), three = columns_sheet_values(3)))
    expect_good_read(info = case$error)
  }
})

test_that("a failing read ends cleanly while a large first sheet is inflated in the background", {
  old <- Sys.getenv("QUON_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QUON_THREADS") else Sys.setenv(QUON_THREADS = old))
  Sys.setenv(QUON_THREADS = "4")

  # Random texts, so that the deflated part is well above 256 KiB.
  set.seed(20240601)
  n <- 3000
  texts <- vapply(seq_len(n), function(i) paste(sample(c(letters, LETTERS, 0:9), 120, TRUE), collapse = ""), "")
  big_rows <- sprintf('<row r="%d"><c r="A%d" t="inlineStr"><is><t>%s</t></is></c></row>', seq_len(n), seq_len(n), texts)
  big <- zip_entry("xl/worksheets/sheet1.xml", sheet_xml(big_rows))
  expect_gt(length(big$payload), 262143)

  small_entry <- function(name, text, ...) zip_entry(name, text, ...)
  base <- list(
    small_entry("xl/workbook.xml", workbook_xml(c("big", "small"))),
    small_entry("xl/_rels/workbook.xml.rels", relationships_xml(c("worksheets/sheet1.xml", "worksheets/sheet2.xml")))
  )
  small <- small_entry("xl/worksheets/sheet2.xml", columns_sheet(2))
  strings <- small_entry("xl/sharedStrings.xml", shared_strings_xml("s"))
  bad_strings <- small_entry("xl/sharedStrings.xml", shared_strings_xml("s"), crc = 1L)
  big_crc <- big
  big_crc$crc <- bitwXor(big$crc, 1L)
  big_short <- big
  big_short$size <- big$size + 1
  over <- small_entry("xl/worksheets/sheet2.xml",
                      sheet_xml(c(row_xml(1, cell_xml("A1", 1)), row_xml(1048577, cell_xml("A1048577", 1)))))

  good <- write_zip(c(base, list(big, small, strings)))
  expected <- list(big = cols(texts), small = columns_sheet_values(2))
  expect_identical(raw_read(good, sheet = NULL, col_names = FALSE, all = TRUE), expected)

  cases <- list(
    list(entries = list(big),
         error = "'%s' is damaged: part 'xl/worksheets/sheet2.xml' of sheet 'small' is missing from the archive"),
    list(entries = list(big, small, bad_strings), error = "'%s' is damaged: CRC mismatch in part 'xl/sharedStrings.xml'"),
    list(entries = list(big_crc, small), error = "'%s' is damaged: CRC mismatch in part 'xl/worksheets/sheet1.xml' of sheet 'big'"),
    list(entries = list(big_short, small), error = "'%s' is damaged: part 'xl/worksheets/sheet1.xml' of sheet 'big' cannot be read"),
    list(entries = list(big, over), error = "row number 1048577 of sheet 'small' exceeds the xlsx limit of 1048576")
  )
  for (case in cases) {
    path <- write_zip(c(base, case$entries))
    error <- if (grepl("%s", case$error, fixed = TRUE)) sprintf(case$error, path) else case$error
    expect_identical(read_error(path, sheet = NULL, col_names = FALSE, all = TRUE), error)
    expect_identical(raw_read(good, sheet = NULL, col_names = FALSE, all = TRUE), expected)
    expect_good_read(info = case$error)
  }
})

test_that("a file that is not a workbook says what it is not, and what it holds where that shows", {
  not_workbook <- "'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): "
  zip_start <- readBin(write_xlsx(), raw(), 400)
  cases <- list(
    csv = list(charToRaw("id,name\n1,Caf\u00e9\n"), "it holds plain text (such as CSV), not a ZIP archive"),
    tsv_bom = list(c(as.raw(c(0xEF, 0xBB, 0xBF)), charToRaw("a\tb\r\n1\t2\r\n")),
                   "it holds plain text (such as CSV), not a ZIP archive"),
    html = list(charToRaw("<!DOCTYPE html><html><body>404 Not Found</body></html>"),
                "it holds markup (such as an HTML page or XML), not a ZIP archive"),
    xml_2003 = list(charToRaw("\n  <?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"/>"),
                    "it holds markup (such as an HTML page or XML), not a ZIP archive"),
    png = list(as.raw(c(0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, rep(0, 40))), "it is not a ZIP archive"),
    nul_text = list(c(charToRaw("a,b"), as.raw(0), charToRaw("\n1,2\n")), "it is not a ZIP archive")
  )
  for (how in names(cases)) {
    bytes <- cases[[how]][[1]]
    path <- tempfile(fileext = ".xlsx")
    writeBin(bytes, path)
    expect_error(read_xlsx(path), paste0(sprintf(not_workbook, path), cases[[how]][[2]]), fixed = TRUE, info = how)
    expect_error(xlsx_sheets(bytes), paste0(sprintf(not_workbook, "raw vector"), cases[[how]][[2]]), fixed = TRUE,
                 info = how)
  }
  # Bytes that start as a ZIP archive whose directory never comes: a
  # download or a copy cut short.
  for (bytes in list(zip_start, zip_start[1:10])) {
    path <- tempfile(fileext = ".xlsx")
    writeBin(bytes, path)
    expect_error(read_xlsx(path), sprintf(paste("'%s' is damaged: it begins as a ZIP archive but its directory",
                                                "cannot be read (a download or copy cut short?)"), path), fixed = TRUE)
  }
})

test_that("a ZIP package of another kind is named: odt, docx, pptx", {
  root_rels <- function(target) paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" ',
    'Target="', target, '"/></Relationships>')
  packages <- list(
    odt = list(list("mimetype" = "application/vnd.oasis.opendocument.text", "content.xml" = "<office:document-content/>"),
               "an OpenDocument file, not a spreadsheet"),
    docx = list(list("[Content_Types].xml" = content_types_xml(), "_rels/.rels" = root_rels("word/document.xml"),
                     "word/document.xml" = "<w:document/>"), "a Word document (docx)"),
    pptx = list(list("[Content_Types].xml" = content_types_xml(), "_rels/.rels" = root_rels("ppt/presentation.xml"),
                     "ppt/presentation.xml" = "<p:presentation/>"), "a PowerPoint presentation (pptx)")
  )
  for (kind in names(packages)) {
    path <- write_xlsx_parts(packages[[kind]][[1]], path = tempfile(fileext = paste0(".", kind)))
    said <- sprintf("'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): it is %s", path, packages[[kind]][[2]])
    expect_error(read_xlsx(path), said, fixed = TRUE, info = kind)
    expect_error(xlsx_sheets(path), said, fixed = TRUE, info = kind)
    expect_error(read_xlsx_sheets(path), said, fixed = TRUE, info = kind)
  }
  # A binary workbook part, named by the root relationship or found at its
  # usual name without one, is read as an .xlsb workbook: these records
  # end in a cut-off header.
  binary <- as.raw(c(0x83, 0x01, 0x00, 0x80, 0x01, 0x00, 0x9c, 0x01))
  for (parts in list(list("[Content_Types].xml" = content_types_xml(), "_rels/.rels" = root_rels("xl/workbook.bin"),
                          "xl/workbook.bin" = binary, "xl/worksheets/sheet1.bin" = binary),
                     list("xl/workbook.bin" = binary))) {
    path <- write_xlsx_parts(parts, path = tempfile(fileext = ".xlsb"))
    said <- sprintf("'%s' is damaged: a record of part 'xl/workbook.bin' runs past the part's end", path)
    expect_error(read_xlsx(path), said, fixed = TRUE)
    expect_error(xlsx_sheets(path), said, fixed = TRUE)
  }
  # Any other ZIP archive has no workbook, and says so.
  other <- write_xlsx_parts(list("data/readme.txt" = "hello", "mimetype" = "text/plain"))
  expect_error(read_xlsx(other),
               sprintf("'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): its ZIP archive holds no workbook part ('xl/workbook.xml')", other),
               fixed = TRUE)
})

test_that("a sheet part that holds no cells by damage is an error naming it, not an empty sheet", {
  one_cell <- sheet_xml(row_xml(1, cell_xml("A1", 1)))
  damaged <- "'%s' is damaged: part 'xl/worksheets/sheet1.xml' of sheet 'S' "
  cases <- list(
    random = list(as.raw(c(0x8b, 0x1f, 0x00, 0xf3, rep(c(0x11, 0xa7, 0x3c, 0x00), 50))), paste0(damaged, "is not XML")),
    text = list("Name,Amount\nx,1\n", paste0(damaged, "is not XML")),
    empty = list("", paste0(damaged, "is empty")),
    blank = list(" \r\n\t ", paste0(damaged, "is empty")),
    # XML in a four-byte encoding (UTF-16 is read: test-fidelity.R)
    ucs4 = list(iconv(one_cell, "UTF-8", "UTF-32LE", toRaw = TRUE)[[1]],
                "'%s': part 'xl/worksheets/sheet1.xml' of sheet 'S' is XML in a four-byte encoding (UCS-4), which quon does not read"),
    html = list("<html><body>Service unavailable</body></html>", paste0(damaged, "has no sheetData element, so no cells")),
    no_sheet_data = list('<?xml version="1.0"?><worksheet xmlns="x"><dimension ref="A1"/></worksheet>',
                         paste0(damaged, "has no sheetData element, so no cells"))
  )
  for (how in names(cases)) {
    path <- write_xlsx(list(S = cases[[how]][[1]]))
    said <- sprintf(cases[[how]][[2]], path)
    for (setup in list(c(1, NA), c(2, NA), c(1, 16), c(2, 16))) {
      expect_identical(read_with(setup[1], path), said, info = paste(how, setup[1], setup[2]))
    }
    expect_error(read_xlsx_sheets(path), said, fixed = TRUE, info = how)
  }
  # The parts every sheet shares are refused by name too.
  ucs4_said <- "'%s': part '%s' is XML in a four-byte encoding (UCS-4), which quon does not read"
  ucs4 <- function(text) iconv(text, "UTF-8", "UTF-32LE", toRaw = TRUE)[[1]]
  workbook <- write_xlsx(list(S = one_cell), workbook = ucs4(workbook_xml("S")))
  expect_error(read_xlsx(workbook), sprintf(ucs4_said, workbook, "xl/workbook.xml"), fixed = TRUE)
  expect_error(xlsx_sheets(workbook), sprintf(ucs4_said, workbook, "xl/workbook.xml"), fixed = TRUE)
  strings <- write_xlsx(list(S = sheet_xml(row_xml(1, cell_xml("A1", 0, t = "s")))),
                        shared_strings = ucs4(shared_strings_xml("x")))
  expect_error(read_xlsx(strings), sprintf(ucs4_said, strings, "xl/sharedStrings.xml"), fixed = TRUE)
  styles <- write_xlsx(list(S = one_cell), styles = ucs4(styles_xml()))
  expect_error(read_xlsx(styles), sprintf(ucs4_said, styles, "xl/styles.xml"), fixed = TRUE)

  # By design without cells, and read as empty sheets: a chartsheet or a
  # dialog sheet (after a declaration and a comment), a worksheet with an
  # empty sheetData, a sheet whose relationship names no part.
  for (part in c('<?xml version="1.0"?><!-- c --><chartsheet xmlns="x"><drawing r:id="rId1"/></chartsheet>',
                 '<x:dialogsheet xmlns:x="x"/>', sheet_xml(""))) {
    expect_identical(quon:::read_native(write_xlsx(list(S = part))), setNames(list(), character()), info = part)
  }
})

test_that("cells with a reference past column XFD are counted in a warning, not dropped silently", {
  rows <- c(row_xml(1, cell_xml("A1", 1), cell_xml("XFD1", 2), cell_xml("XFE1", 3)),
            row_xml(2, cell_xml("A2", 4), cell_xml("ZZZZ2", 5), '<c r="XFF2" s="1"/>'))
  path <- write_xlsx(list(S = sheet_xml(rows)))
  out <- with_warnings(quon:::read_native(path, col_names = FALSE))
  expect_identical(out$value[[1]], c(1, 4))
  expect_identical(out$value[[16384]], c(2, NA))
  expect_identical(out$warnings,
                   "sheet 'S': 2 cells with a reference past column XFD, the last a sheet has, were left out")
  expect_same_in_parallel(path, col_names = FALSE)
  # A range that ends before XFD reads none of them, and says nothing.
  expect_identical(with_warnings(read_xlsx(path, range = "A1:B2", col_names = FALSE))$warnings, character())
})
