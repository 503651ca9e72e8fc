# The same file and the same arguments give what readxl gives: the tibble,
# and the messages of name repair. readxl guesses types from its first 1000
# data rows by default and quon from every row, so each case passes
# guess_max to both; the fixtures are smaller than that anyway.

# Empty and duplicated header cells, a column guessed differently from two,
# three or every data row, and a column that is empty until its last row.
parity_workbook <- local({
  path <- NULL
  function() {
    if (is.null(path)) {
      path <<- sheet_file(grid_rows(
        A = list(txt("id"), num("1"), num("2"), num("3"), num("4")),
        B = list(NULL, num("1"), num("2"), txt("abc"), txt("7")),
        C = list(txt("flag"), bool("1"), bool("0"), num("5"), txt("TRUE")),
        D = list(txt("when"), dated("40000"), dated("40001"), num("40002"), txt("x")),
        E = list(txt("id"), NULL, NULL, num("1"), txt("x")),
        F = list(txt(" "), num("1"), num("2"), dated("40002"), bool("1"))
      ))
    }
    path
  }
})

# Value, messages (text and class) and error of a call.
observe <- function(expr) {
  messages <- list()
  value <- tryCatch(
    withCallingHandlers(expr, message = function(m) {
      messages[[length(messages) + 1L]] <<- list(text = conditionMessage(m), class = class(m))
      invokeRestart("muffleMessage")
    }, warning = function(w) invokeRestart("muffleWarning")),
    error = function(e) structure(conditionMessage(e), class = "parity_error")
  )
  list(value = value, messages = messages)
}

test_that("reads match readxl's for names, name repair, guess_max and skipped columns", {
  skip_unless_readxl_reference()
  path <- parity_workbook()
  cases <- list(
    list(guess_max = 5),
    list(guess_max = 0),
    list(guess_max = 1),
    list(guess_max = 2),
    list(guess_max = 3),
    list(guess_max = 2, n_max = 3),
    list(guess_max = 2, skip = 1),
    list(guess_max = 1, col_types = c("guess", "skip", "guess", "text", "guess", "guess")),
    list(col_names = FALSE),
    list(col_names = FALSE, .name_repair = "minimal"),
    list(col_names = FALSE, .name_repair = "universal"),
    list(col_names = FALSE, .name_repair = toupper),
    list(.name_repair = "minimal"),
    list(.name_repair = "universal"),
    list(.name_repair = "check_unique"),
    list(.name_repair = function(x) paste0("c", seq_along(x))),
    list(.name_repair = ~ make.names(.x, unique = TRUE)),
    list(col_names = letters[1:6], col_types = c("skip", "text", "skip", "text", "skip", "skip")),
    list(col_names = c("b", "d"), col_types = c("skip", "text", "skip", "text", "skip", "skip")),
    list(col_names = c("x", "x", "", NA, "y", "z")),
    list(skip = 5),
    list(skip = 5, col_names = FALSE)
  )
  for (case in cases) {
    if (is.null(case$guess_max)) case$guess_max <- 1000
    info <- deparse(case)
    quon <- observe(do.call(quon::read_excel, c(list(path), case)))
    readxl <- observe(do.call(readxl::read_excel, c(list(path), case)))
    expect_identical(quon, readxl, info = info)
  }
})

test_that("guess_max takes types from the first data rows and coerces the rest with a warning", {
  path <- parity_workbook()
  two <- with_warnings(read_xlsx(path, guess_max = 2, .name_repair = "minimal"))
  expect_identical(vapply(two$value, function(x) class(x)[1], ""),
                   c(id = "numeric", "numeric", flag = "logical", when = "POSIXct", id = "logical", "numeric"))
  expect_identical(two$value[[2]], c(1, 2, NA, 7))
  expect_identical(two$warnings, c(
    "1 cell in column 2 could not be coerced to numeric and became NA (first at B4)",
    "1 number in column 'when' without a date format was read as date (first at D4)",
    "1 cell in column 'when' could not be coerced to date and became NA (first at D5)",
    "1 cell in column 'id' could not be coerced to logical and became NA (first at E5)",
    # The date and the boolean after the two rows that made the column numeric.
    "1 date in column 6 was read as its serial number (first at F4)",
    "1 logical cell in column 6 was read as a number, TRUE as 1 and FALSE as 0 (first at F5)"
  ))
  # Every row (the default), or more rows than there are, guess as before.
  every <- read_xlsx(path, .name_repair = "minimal")
  expect_identical(read_xlsx(path, guess_max = 4, .name_repair = "minimal"), every)
  expect_identical(read_xlsx(path, guess_max = 1e9, .name_repair = "minimal"), every)
  expect_identical(every[[2]], c("1", "2", "abc", "7"))
  # The same on every thread count and chunk size, and for several sheets.
  expect_same_in_parallel(path, window = quon:::native_window(guess_rows = 2L))
  expect_identical(suppressWarnings(read_xlsx_sheets(path, guess_max = 2, .name_repair = "minimal"))[[1]],
                   suppressWarnings(read_xlsx(path, guess_max = 2, .name_repair = "minimal")))
  for (bad in list(-1, 1.5, NA, "2", c(1, 2))) {
    expect_error(read_xlsx(path, guess_max = bad), "`guess_max` must be a single non-negative whole number or Inf",
                 fixed = TRUE)
  }
  expect_error(read_xlsx(path, progress = NA), "`progress` must be TRUE or FALSE", fixed = TRUE)
  expect_identical(read_xlsx(path, progress = TRUE, .name_repair = "minimal"), every)
})

test_that("names are repaired as readxl repairs them, with the same message", {
  skip_unless_readxl_reference()
  # Three columns of data, no header, so that every case can name them.
  path <- sheet_file(grid_rows(A = list(num("1")), B = list(num("2")), C = list(num("3"))))
  names_cases <- list(
    c("", "", ""), c("a", "a", "b"), c("a", NA, "a"), c("...", "..1", "..10"), c("...0", "..0", "x...0"),
    c("a...1", "a...2", "b...9...3"), c("x...1", "x", "y"), c("..1a", ".. 2", "..-1"), c("....", "...a", "a..."),
    c("a b", "a b", "\u00e9"), c("a`b", "a`b", "c"), c("x\ny", "x\ny", "z"), c("a  b", "a  b", ""),
    c("{x}", "{x}", "%s"), c("ok", "fine", "good")
  )
  for (col_names in names_cases) {
    for (repair in list("unique", "minimal", "check_unique")) {
      for (unicode in c(TRUE, FALSE)) {
        withr::local_options(cli.unicode = unicode)
        args <- list(path, col_names = col_names, .name_repair = repair)
        info <- paste(deparse(col_names), repair, unicode)
        expect_identical(observe(do.call(quon::read_excel, args)), observe(do.call(readxl::read_excel, args)),
                         info = info)
      }
    }
  }
  # Quiet when asked to be, as rlang is.
  withr::local_options(rlib_name_repair_verbosity = "quiet")
  expect_identical(observe(read_excel(path, col_names = FALSE))$messages, list())
  expect_named(read_excel(path, col_names = FALSE), c("...1", "...2", "...3"))
})

# Each of these cases holds on its own, and with readxl 1.6.0 installed is
# also compared with it.
compare_with_readxl <- function(path, cases, muffle_warnings = FALSE) {
  skip_unless_readxl_reference()
  for (case in cases) {
    run <- function(reader) {
      out <- observe(do.call(reader, c(list(path), case)))
      out$value <- as.list(out$value)
      out
    }
    expect_identical(run(quon::read_excel), run(readxl::read_excel), info = paste(deparse(case), collapse = ""))
  }
}

test_that("the columns are those of the rows read: after skip and up to n_max", {
  # Column A holds cells only from row 6; E only in row 2 (the header)
  # and F only in row 7, below most reads.
  path <- sheet_file(grid_rows(
    A = list(NULL, NULL, NULL, NULL, NULL, num("0"), num("0")),
    B = list(txt("b"), num("1"), num("2"), num("3"), num("4"), num("5"), num("6")),
    C = list(txt("c"), txt("x"), NULL, txt("y"), NULL, NULL, txt("z")),
    D = list(NULL, NULL, bool("1")),
    E = list(NULL, txt("e")),
    F = list(NULL, NULL, NULL, NULL, NULL, NULL, num("9"))
  ))
  shape <- function(...) {
    x <- suppressMessages(read_excel(path, ...))
    c(ncol(x), nrow(x))
  }
  expect_identical(shape(), c(6L, 6L))
  expect_identical(shape(n_max = 1), c(4L, 1L))                        # B:E, rows 1-2
  expect_identical(shape(n_max = 2), c(4L, 2L))                        # B:E: D holds row 3
  expect_identical(shape(n_max = 1, col_names = FALSE), c(2L, 1L))     # B:C, row 1
  expect_identical(shape(skip = 2, n_max = 2, col_names = FALSE), c(3L, 2L))  # B:D, rows 3-4
  expect_identical(shape(skip = 4, n_max = 1), c(2L, 1L))              # A:B, rows 5-6
  expect_identical(shape(n_max = 0), c(2L, 0L))                        # the header row alone
  expect_identical(shape(n_max = 0, col_names = FALSE), c(0L, 0L))
  expect_identical(shape(n_max = 100), shape())
  # A range fixes the columns whatever n_max says (it ignores n_max).
  expect_identical(shape(range = "A1:F3", n_max = 1), c(6L, 2L))
  x <- read_excel(path, skip = 2, n_max = 2, col_names = FALSE, .name_repair = "minimal")
  expect_identical(unname(as.list(x)), list(c(2, 3), c(NA, "y"), c(TRUE, NA)))
  # The same on every thread and chunk setup, and for a list of sheets.
  expect_same_in_parallel(path, window = quon:::native_window(first_row = 2L, max_rows = 2L), col_names = FALSE)
  expect_identical(read_xlsx_sheets(path, n_max = 1)[[1]], read_xlsx(path, n_max = 1))

  # The bundled example, as its help page reads it.
  example <- system.file("extdata", "example.xlsx", package = "quon")
  expect_identical(dim(suppressMessages(read_excel(example, skip = 3, n_max = 2, col_names = FALSE))), c(2L, 5L))

  compare_with_readxl(path, list(
    list(n_max = 1), list(n_max = 2), list(n_max = 1, col_names = FALSE), list(skip = 2, n_max = 2, col_names = FALSE),
    list(skip = 4, n_max = 1), list(n_max = 0), list(n_max = 0, col_names = FALSE), list(n_max = 5)
  ))
  compare_with_readxl(example, list(list(skip = 3, n_max = 2, col_names = FALSE), list(skip = 1, n_max = 1)))
})

test_that("a formula cell without a cached value is an NA cell", {
  rows <- c(
    row_xml(1, cell_xml("A1", v = 1), cell_xml("B1", v = 2), '<c r="E1"><f t="array" ref="E1:E4">A1*2</f></c>'),
    row_xml(2, cell_xml("A2", v = 3), '<c r="C2" t="str"><f>A2</f></c>', '<c r="D2"><f t="shared" si="0"/></c>'),
    row_xml(3, '<c r="A3"><f>1</f><v></v></c>', '<c r="B3" t="e"><f>1/0</f></c>', '<c r="C3" t="b"><f>TRUE()</f></c>',
            '<c r="D3" t="s"><f>T("x")</f><v/></c>'),
    # A cell with no formula and no value stays no cell: F holds nothing.
    row_xml(4, '<c r="F4" s="1"/>', '<c r="G4"></c>')
  )
  path <- sheet_file(rows)
  x <- read_excel(path, col_names = FALSE, .name_repair = "minimal")
  expect_identical(dim(x), c(3L, 5L))
  expect_identical(unname(as.list(x)), list(c(1, 3, NA), c(2, NA, NA), rep(NA, 3), rep(NA, 3), rep(NA, 3)))
  # In the header row it is a cell without a name.
  expect_named(read_excel(path, .name_repair = "minimal"), c("1", "2", "", "", ""))
  expect_same_in_parallel(path, col_names = FALSE)
  # readxl 1.6.0 crashes on t="s" and t="b" formula cells without a value,
  # so the comparison leaves row 3 out.
  compare_with_readxl(sheet_file(rows[1:2]), list(list(), list(col_names = FALSE)))
})

test_that("shared strings written as <sstItem> (early Office 2007 workbooks) are read", {
  early_strings <- function(prefix = "") {
    p <- if (nzchar(prefix)) paste0(prefix, ":") else ""
    paste0(
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
      sprintf('<%ssst xmlns%s="http://schemas.microsoft.com/office/excel/2006/2" count="3" uniqueCount="3">',
              p, if (nzchar(prefix)) paste0(":", prefix) else ""),
      sprintf("<%1$ssstItem><%1$st>alpha</%1$st></%1$ssstItem>", p),
      sprintf("<%1$ssstItem><%1$sr><%1$st>be</%1$st></%1$sr><%1$sr><%1$st>ta &amp; co</%1$st></%1$sr></%1$ssstItem>", p),
      sprintf("<%1$ssstItem><%1$st/></%1$ssstItem>", p),
      sprintf("</%ssst>", p)
    )
  }
  rows <- grid_rows(A = list(sst("0"), sst("1"), sst("2"), num("4")))
  for (prefix in c("", "x")) {
    path <- write_xlsx(list(S = sheet_xml(rows)), shared_strings = early_strings(prefix))
    expect_identical(with_warnings(read_excel(path)), list(value = tibble::tibble(alpha = c("beta & co", NA, "4")),
                                                             warnings = character()), info = prefix)
  }
  compare_with_readxl(write_xlsx(list(S = sheet_xml(rows)), shared_strings = early_strings()), list(list()))
})

test_that("numbers without a date format read as dates are counted in one warning per column", {
  path <- sheet_file(grid_rows(
    A = list(txt("n"), num("43000"), num("1.5"), dated("43001")),
    B = list(txt("t"), num("43000"), txt("x"), NULL),
    C = list(txt("d"), dated("43000"), dated("43001"), dated("43002"))
  ))
  out <- with_warnings(read_excel(path, col_types = "date"))
  expect_identical(out$value, tibble::tibble(n = utc("2017-09-22", "1900-01-01 12:00:00", "2017-09-23"),
                                             t = utc("2017-09-22", NA, NA), d = utc("2017-09-22", "2017-09-23", "2017-09-24")))
  expect_identical(out$warnings, c(
    "2 numbers in column 'n' without a date format were read as dates (first at A2)",
    "1 number in column 't' without a date format was read as date (first at B2)",
    "1 cell in column 't' could not be coerced to date and became NA (first at B3)"
  ))
  # Dates guessed from the first rows coerce a later number the same way.
  late <- sheet_file(grid_rows(A = list(txt("when"), dated("43000"), num("43001"))))
  expect_identical(with_warnings(read_excel(late, guess_max = 1))$warnings,
                   "1 number in column 'when' without a date format was read as date (first at A3)")
  expect_identical(suppressWarnings(read_excel(late, guess_max = 1))$when, utc("2017-09-22", "2017-09-23"))
  # readxl warns once per cell ("Coercing numeric to date in A2 / R2C1"); the
  # values are the same.
  skip_unless_readxl_reference()
  for (args in list(list(col_types = "date"), list(guess_max = 1))) {
    file <- if (is.null(args$guess_max)) path else late
    readxl_warnings <- with_warnings(do.call(readxl::read_excel, c(list(file), args)))
    expect_true(any(grepl("^Coercing numeric to date in [A-C][0-9]+ / R[0-9]+C[0-9]+$", readxl_warnings$warnings)))
    expect_identical(suppressWarnings(do.call(read_excel, c(list(file), args))), readxl_warnings$value)
  }
})
