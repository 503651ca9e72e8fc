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
  skip_if_not_installed("readxl")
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
    "1 cell in column 'when' could not be coerced to date and became NA (first at D5)",
    "1 cell in column 'id' could not be coerced to logical and became NA (first at E5)"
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
  skip_if_not_installed("readxl")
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
