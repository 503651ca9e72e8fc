# The user-facing readers: argument checks, the range grammar, how skip,
# n_max, range and col_names map onto what comes back, type names, name
# repair and multi-sheet reads.

# A 6 x 5 sheet with a header row: column A holds ids, B texts, C numbers,
# D is empty, E holds booleans; row 4 is empty.
grid_workbook <- function() {
  rows <- c(
    row_xml(1, cell_xml("A1", "id", t = "str"), cell_xml("B1", "name", t = "str"),
            cell_xml("C1", "value", t = "str"), cell_xml("E1", "flag", t = "str")),
    row_xml(2, cell_xml("A2", 1), cell_xml("B2", "a", t = "str"), cell_xml("C2", 1.5), cell_xml("E2", 1, t = "b")),
    row_xml(3, cell_xml("A3", 2), cell_xml("B3", "b", t = "str"), cell_xml("C3", 2.5), cell_xml("E3", 0, t = "b")),
    row_xml(5, cell_xml("A5", 4), cell_xml("B5", "d", t = "str"), cell_xml("C5", 4.5), cell_xml("E5", 1, t = "b")),
    row_xml(6, cell_xml("A6", 5), cell_xml("B6", "e", t = "str"), cell_xml("C6", 5.5))
  )
  write_xlsx(list(First = sheet_xml(rows, "A1:E6"), "My Sheet" = sheet_xml(row_xml(1, cell_xml("A1", 42)))))
}

# Unnamed columns are beside the point here; their repair messages would be noise.
withr::local_options(rlib_name_repair_verbosity = "quiet")

test_that("the range grammar turns into sheet, rows and columns", {
  cases <- list(
    list("B3:D87", NULL, c(3, 87), c(2, 4)),
    list("b3:d87", NULL, c(3, 87), c(2, 4)),
    list("$B$3:$D$87", NULL, c(3, 87), c(2, 4)),
    list("Sheet2!B3:D87", "Sheet2", c(3, 87), c(2, 4)),
    list("'My Sheet'!A1:A1", "My Sheet", c(1, 1), c(1, 1)),
    list("'It''s here'!C2", "It's here", c(2, 2), c(3, 3)),
    list("B3", NULL, c(3, 3), c(2, 2)),
    list("B:D", NULL, c(NA_real_, NA_real_), c(2, 4)),
    list("C:C", NULL, c(NA_real_, NA_real_), c(3, 3)),
    list("3:10", NULL, c(3, 10), c(NA_real_, NA_real_)),
    list("A1:XFD1048576", NULL, c(1, 1048576), c(1, 16384)),
    list("AA1:AB2", NULL, c(1, 2), c(27, 28))
  )
  for (case in cases) {
    parsed <- quon:::parse_range(case[[1]])
    expect_identical(parsed$sheet, case[[2]], info = case[[1]])
    expect_equal(parsed$rows, case[[3]], info = case[[1]])
    expect_equal(parsed$cols, case[[4]], info = case[[1]])
  }
})

test_that("malformed ranges are rejected before the file is read", {
  cases <- c(
    "A0:B2" = "row 0", "A1:B0" = "row 0", "B3:A1" = "column before", "A3:B1" = "row above",
    "A1:XFE2" = "beyond XFD", "AAAAAAAA1" = "beyond XFD", "A1048577" = "beyond 1048576",
    "A1:B" = "mixes", "A:3" = "mixes", "A" = "neither a cell nor a span", "7" = "neither a cell nor a span",
    "A1:B2:C3" = "not a cell range", "1A" = "not a cell range", "A1-B2" = "not a cell range",
    "!A1" = "empty sheet name", "A1:" = "not a cell range", " A1" = "not a cell range"
  )
  path <- grid_workbook()
  for (range in names(cases)) {
    expect_error(read_xlsx(path, range = range), cases[[range]], fixed = TRUE, info = range)
  }
  expect_error(read_xlsx(path, range = ""), "not a cell range", fixed = TRUE)
  expect_error(read_xlsx(path, range = c("A1", "B2")), "`range` must be a single string")
  expect_error(read_xlsx(path, range = 1), "`range` must be a single string")
})

test_that("range, skip, n_max and col_names decide the rows, columns and names", {
  path <- grid_workbook()
  shape <- function(x) list(names = names(x), rows = nrow(x))
  cases <- list(
    list(args = list(), names = c("id", "name", "value", "...4", "flag"), rows = 5L),
    list(args = list(col_names = FALSE), names = paste0("...", 1:5), rows = 6L),
    list(args = list(skip = 1), names = c("1", "a", "1.5", "...4", "TRUE"), rows = 4L),
    list(args = list(skip = 1, col_names = FALSE), names = paste0("...", 1:5), rows = 5L),
    list(args = list(n_max = 2), names = c("id", "name", "value", "...4", "flag"), rows = 2L),
    list(args = list(n_max = 0), names = c("id", "name", "value", "...4", "flag"), rows = 0L),
    list(args = list(skip = 100), names = character(), rows = 0L),
    list(args = list(range = "B2:C4", col_names = FALSE), names = c("...1", "...2"), rows = 3L),
    list(args = list(range = "B1:D3"), names = c("name", "value", "...3"), rows = 2L),
    list(args = list(range = "C:E"), names = c("value", "...2", "flag"), rows = 5L),
    list(args = list(range = "3:5", col_names = FALSE), names = paste0("...", 1:5), rows = 3L),
    list(args = list(range = "A8:B9"), names = c("...1", "...2"), rows = 1L),
    list(args = list(range = "B2"), names = "a", rows = 0L),
    list(args = list(range = "B2", col_names = FALSE), names = "...1", rows = 1L),
    list(args = list(col_names = c("w", "x", "y", "z", "v")), names = c("w", "x", "y", "z", "v"), rows = 6L),
    list(args = list(range = "'My Sheet'!A1:B1", col_names = FALSE), names = c("...1", "...2"), rows = 1L)
  )
  for (case in cases) {
    result <- suppressMessages(do.call(read_xlsx, c(list(path), case$args)))
    expect_s3_class(result, "tbl_df")
    expect_identical(shape(result), list(names = case$names, rows = case$rows), info = deparse(case$args))
  }
  # Empty rows inside the data stay, as NA.
  expect_identical(read_xlsx(path)$id, c(1, 2, NA, 4, 5))
  # A range fixes the window exactly, empty row and column included.
  ranged <- suppressMessages(read_xlsx(path, range = "A3:D5", col_names = FALSE))
  expect_identical(ranged[[1]], c(2, NA, 4))
  expect_identical(ranged[[4]], c(NA, NA, NA))
})

test_that("sheets are chosen by name, by number or inside the range", {
  path <- grid_workbook()
  expect_identical(read_xlsx(path, sheet = "My Sheet", col_names = FALSE)[[1]], 42)
  expect_identical(read_xlsx(path, sheet = 2, col_names = FALSE)[[1]], 42)
  expect_identical(read_xlsx(path, sheet = 2L, col_names = FALSE)[[1]], 42)
  expect_identical(read_xlsx(path, range = "'My Sheet'!A1", col_names = FALSE)[[1]], 42)
  # The range's sheet wins over `sheet`, whether they agree or not.
  for (sheet in list("My Sheet", 2, "First", 1)) {
    expect_message(ranged <- read_xlsx(path, sheet = sheet, range = "'My Sheet'!A1", col_names = FALSE),
                   "Using the `sheet` found in `range`", fixed = TRUE)
    expect_identical(ranged[[1]], 42, info = sheet)
  }
  expect_error(read_xlsx(path, sheet = "Nope"), "sheet 'Nope' not found", fixed = TRUE)
  expect_error(read_xlsx(path, sheet = 3), "sheet 3 not found", fixed = TRUE)
})

test_that("column type names map onto the reader's types and are recycled", {
  path <- grid_workbook()
  all_text <- read_xlsx(path, col_types = "text")
  expect_true(all(vapply(all_text, is.character, NA)))
  expect_identical(all_text$id, c("1", "2", NA, "4", "5"))
  typed <- read_xlsx(path, col_types = c("numeric", "text", "guess", "skip", "logical"))
  expect_identical(names(typed), c("id", "name", "value", "flag"))
  expect_identical(typed$flag, c(TRUE, FALSE, NA, TRUE, NA))
  expect_identical(names(read_xlsx(path, col_types = c("guess", "blank", "guess", "blank", "guess"))),
                   c("id", "value", "flag"))
  listed <- read_xlsx(path, col_types = "list")
  expect_type(listed$name, "list")
  expect_identical(listed$name[[1]], "a")
  dated <- with_warnings(read_xlsx(path, range = "C1:C3", col_types = "date"))
  expect_s3_class(dated$value$value, "POSIXct")
  expect_identical(dated$warnings, "2 numbers in column 'value' without a date format were read as dates (first at C2)")
  expect_warning(read_xlsx(path, col_types = c("guess", "numeric", "guess", "guess", "guess")),
                 "4 cells in column 'name' could not be coerced to numeric and became NA (first at B2)", fixed = TRUE)

  expect_error(read_xlsx(path, col_types = "integer"), "unknown type \"integer\"", fixed = TRUE)
  expect_error(read_xlsx(path, col_types = c("text", "Date")), "unknown type \"Date\"", fixed = TRUE)
  expect_error(read_xlsx(path, col_types = 3), "`col_types` must be NULL or a character vector")
  expect_error(read_xlsx(path, col_types = c("text", NA)), "`col_types` must be NULL or a character vector")
  expect_error(read_xlsx(path, range = "A1:C3", col_types = c("text", "text")),
               "`col_types` has length 2 but `range` spans 3 columns", fixed = TRUE)
  expect_error(read_xlsx(path, col_types = rep("text", 16385)), "at most 16384 columns", fixed = TRUE)
  # Lengths that only the sheet can refute pass through to the reader.
  expect_error(read_xlsx(path, col_types = c("text", "text")),
               "'col_types' has length 2 but the sheet has 5 columns", fixed = TRUE)
})

test_that("column names are repaired the way tibble repairs them", {
  rows <- c(row_xml(1, cell_xml("A1", "x", t = "str"), cell_xml("B1", "x", t = "str"),
                    cell_xml("C1", "a b", t = "str")),
            row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2), cell_xml("C2", 3)))
  path <- write_xlsx(list(s = sheet_xml(rows)))
  names_with <- function(...) names(suppressMessages(read_xlsx(path, ...)))
  expect_identical(names_with(), c("x...1", "x...2", "a b"))
  expect_identical(names_with(.name_repair = "minimal"), c("x", "x", "a b"))
  expect_identical(names_with(.name_repair = "universal"), c("x...1", "x...2", "a.b"))
  expect_identical(names_with(.name_repair = toupper), c("X", "X", "A B"))
  expect_error(read_xlsx(path, .name_repair = "check_unique"), "must be unique")
  expect_identical(names_with(col_names = c("p", NA, "q")), c("p", "...2", "q"))
})

test_that("the result is the tibble as_tibble makes, with its messages, whether names need repair or not", {
  columns <- list(1:2, c("a", "b"), c(TRUE, NA))
  name_sets <- list(c("x", "y", "z"), c("x", "x", "z"), c("x", "", "z"), c("x", NA, "z"), c("x...3", "y", "z"),
                    c("..1", "y", "z"), c("...", "y", "z"), c("a b", "y", "z"), c("x..2", "y.", "z"))
  repairs <- list("unique", "minimal", "check_unique", "universal", toupper)
  outcome <- function(expr) {
    messages <- character()
    value <- tryCatch(withCallingHandlers(expr, message = function(m) {
      messages <<- c(messages, conditionMessage(m))
      invokeRestart("muffleMessage")
    }), error = function(e) class(e))
    list(value = value, messages = messages)
  }
  for (names in name_sets) {
    for (repair in repairs) {
      x <- stats::setNames(columns, names)
      expect_identical(outcome(quon:::as_result(x, repair)), outcome(tibble::as_tibble(x, .name_repair = repair)),
                       info = paste(paste(names, collapse = ","), if (is.character(repair)) repair else "function"))
    }
  }
  empty <- structure(list(), names = character())
  expect_identical(quon:::as_result(empty, "unique"), tibble::as_tibble(empty))
  expect_identical(quon:::as_result(list(a = integer()), "unique"), tibble::as_tibble(list(a = integer())))
})

test_that("read_xlsx_sheets reads every or the chosen sheets in one call", {
  path <- grid_workbook()
  all <- read_xlsx_sheets(path, col_names = FALSE)
  expect_identical(names(all), c("First", "My Sheet"))
  expect_true(all(vapply(all, tibble::is_tibble, NA)))
  expect_identical(all[["My Sheet"]][[1]], 42)
  expect_identical(all$First, read_xlsx(path, col_names = FALSE))
  expect_identical(names(read_xlsx_sheets(path, sheets = c(2, 1, 2))), c("My Sheet", "First", "My Sheet"))
  expect_identical(read_xlsx_sheets(path, sheets = "My Sheet", col_types = "text", col_names = FALSE)[[1]][[1]], "42")
  expect_identical(read_xlsx_sheets(path, sheets = character()), setNames(list(), character()))
  first_two <- read_xlsx_sheets(path, sheets = "First", skip = 1, n_max = 2, col_names = FALSE)$First
  expect_identical(first_two[[1]], c(1, 2))
  expect_error(read_xlsx_sheets(path, sheets = c("First", "Nope")), "sheet 'Nope' not found", fixed = TRUE)
  expect_error(read_xlsx_sheets(path, sheets = 0), "`sheets` must be NULL")
  expect_error(read_xlsx_sheets(path, sheets = NA), "`sheets` must be NULL")
})

test_that("arguments are checked before the file is read, naming the argument", {
  path <- grid_workbook()
  missing <- file.path(tempdir(), "no-such.xlsx")
  cases <- list(
    list(quote(read_xlsx(missing)), "`path` does not exist: '"),
    list(quote(read_xlsx(c(path, path))), "`path` must be a single string"),
    list(quote(read_xlsx(NA_character_)), "`path` must be a single string"),
    list(quote(read_xlsx(path, sheet = 0)), "`sheet` must be a single sheet name or a sheet number"),
    list(quote(read_xlsx(path, sheet = 1.5)), "`sheet` must be a single sheet name or a sheet number"),
    list(quote(read_xlsx(path, sheet = c(1, 2))), "`sheet` must be a single sheet name or a sheet number"),
    list(quote(read_xlsx(path, sheet = NA)), "`sheet` must be a single sheet name or a sheet number"),
    list(quote(read_xlsx(path, skip = -1)), "`skip` must be a single non-negative whole number"),
    list(quote(read_xlsx(path, skip = "2")), "`skip` must be a single non-negative whole number"),
    list(quote(read_xlsx(path, skip = 1.5)), "`skip` must be a single non-negative whole number"),
    list(quote(read_xlsx(path, skip = Inf)), "`skip` must be a single non-negative whole number"),
    list(quote(read_xlsx(path, n_max = -1)), "`n_max` must be a single non-negative whole number or Inf"),
    list(quote(read_xlsx(path, n_max = NA)), "`n_max` must be a single non-negative whole number or Inf"),
    list(quote(read_xlsx(path, n_max = "all")), "`n_max` must be a single non-negative whole number or Inf"),
    list(quote(read_xlsx(path, col_names = NA)), "`col_names` must be TRUE, FALSE or a character vector"),
    list(quote(read_xlsx(path, col_names = 1)), "`col_names` must be TRUE, FALSE or a character vector"),
    list(quote(read_xlsx(path, range = "A1:B2", col_names = "a")), "`col_names` has length 1 but `range` spans 2 columns"),
    list(quote(read_xlsx(path, trim_ws = NA)), "`trim_ws` must be TRUE or FALSE"),
    list(quote(read_xlsx(path, na = NA)), "`na` must be a character vector"),
    list(quote(read_xlsx_sheets(missing)), "`path` does not exist: '")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  # Large n_max values mean "no limit"; skip beyond the sheet gives nothing.
  expect_identical(nrow(read_xlsx(path, n_max = 1e12)), 5L)
  expect_identical(dim(read_xlsx(path, skip = 1e9)), c(0L, 0L))
})

test_that("a damaged OLE2 container says so, by content whatever the name", {
  ole2 <- tempfile(fileext = ".xlsx")
  writeBin(c(as.raw(c(0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1)), raw(504)), ole2)
  said <- sprintf("'%s' is damaged: its OLE2 compound-file container cannot be read (the compound file's header is damaged)",
                  ole2)
  for (reader in list(read_xlsx, read_xls, read_xlsx_sheets, xlsx_sheets)) {
    expect_error(reader(ole2), said, fixed = TRUE)
  }
  # The native reader recognises the signature itself: the file is opened
  # once, and a file that merely starts like one is still no workbook.
  expect_error(.Call(quon:::C_sheet_names, ole2, NULL, 0L), said, fixed = TRUE)
  short <- tempfile(fileext = ".xls")
  writeBin(as.raw(c(0xD0, 0xCF, 0x11)), short)
  expect_error(xlsx_sheets(short), "is not an Excel workbook (xlsx, xlsb, xls or ods): it is not a ZIP archive", fixed = TRUE)
})

test_that("a named pipe or a device is refused at once, not waited on", {
  skip_on_os("windows")
  fifo <- tempfile(fileext = ".xlsx")
  skip_if(system2("mkfifo", fifo) != 0, "mkfifo is not available")
  on.exit(unlink(fifo))
  # A child process, so that a read that blocks shows up as a timeout
  # instead of hanging the test run.
  script <- sprintf(paste0(
    "r <- tryCatch({quon::%s(%s); 'read'}, error = function(e) conditionMessage(e)); cat(r)"
  ), c("xlsx_sheets", "read_xlsx", "read_xlsx_sheets"), shQuote(fifo, type = "sh"))
  for (code in c(script, sprintf("cat(tryCatch(quon::read_xlsx('/dev/zero'), error = conditionMessage))"))) {
    out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                                    stdout = TRUE, stderr = TRUE, timeout = 20))
    expect_match(paste(out, collapse = "\n"), "not a regular file", fixed = TRUE, info = code)
  }
})

test_that("read_xlsx agrees with readxl on the example and on fixtures", {
  skip_unless_readxl_reference()
  example <- system.file("extdata", "example.xlsx", package = "quon")
  for (sheet in xlsx_sheets(example)) {
    expect_identical(read_xlsx(example, sheet = sheet), readxl::read_xlsx(example, sheet = sheet), info = sheet)
  }
  grid <- grid_workbook()
  same_args <- list(
    list(), list(col_names = FALSE), list(skip = 1), list(n_max = 2), list(range = "B1:D3"),
    list(range = "A3:D5", col_names = FALSE), list(col_types = "text"),
    list(col_types = c("numeric", "text", "numeric", "skip", "logical"))
  )
  for (args in same_args) {
    ours <- do.call(read_xlsx, c(list(grid), args))
    theirs <- suppressMessages(do.call(readxl::read_xlsx, c(list(grid), args)))
    # readxl names empty header cells "...k" too, but through its own repair.
    expect_identical(unname(as.list(ours)), unname(as.list(theirs)), info = deparse(args))
  }
})

test_that("read_excel() and excel_sheets() are the readxl names of the same readers", {
  path <- system.file("extdata", "example.xlsx", package = "quon")
  expect_identical(excel_sheets(path), xlsx_sheets(path))
  calls <- list(list(), list(sheet = 2), list(range = "Orders!A1:C5"), list(n_max = 4),
                list(col_types = c("text", "guess", "date", "numeric", "skip", "text")))
  for (args in calls) {
    expect_identical(do.call(read_excel, c(list(path), args)), do.call(read_xlsx, c(list(path), args)),
                     info = deparse(args))
  }

  skip_unless_readxl_reference()
  for (args in calls) {
    expect_identical(as.data.frame(do.call(read_excel, c(list(path), args))),
                     as.data.frame(do.call(readxl::read_excel, c(list(path), args))), info = deparse(args))
  }
  expect_identical(readxl::excel_sheets(path), excel_sheets(path))
})
