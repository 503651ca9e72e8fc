# The registered routines are called by our R code, but a caller of .Call can
# pass anything: every argument must end in a clear R error, never a crash.

read_one <- function(path = "x.xlsx", sheet = 1L, col_names = TRUE, trim = TRUE,
                     window = c(0L, -1L, 0L, -1L, 0L, 0L, -1L, -1L, 0L), col_types = NULL, na = "") {
  .Call(quon:::C_read_xlsx, path, sheet, col_names, trim, window, col_types, na, NULL)
}

read_all <- function(path = "x.xlsx", sheet = NULL, col_names = TRUE, trim = TRUE,
                     window = c(0L, -1L, 0L, -1L, 0L, 0L, -1L, -1L, 0L), col_types = NULL, na = "") {
  .Call(quon:::C_read_xlsx_all, path, sheet, col_names, trim, window, col_types, na, NULL)
}

test_that("bad paths are rejected", {
  for (path in list(NULL, character(), 1, list("a"))) {
    expect_error(.Call(quon:::C_sheet_names, path, NULL, 0L), "'path' must be a character string")
    expect_error(read_one(path = path), "'path' must be a character string")
    expect_error(read_all(path = path), "'path' must be a character string")
  }
})

test_that("argument errors come in their documented order", {
  cases <- list(
    list(call = quote(read_one(sheet = 1:2, window = 1)), error = "'sheet' must select a single sheet"),
    list(call = quote(read_one(sheet = NULL)), error = "'sheet' must select a single sheet"),
    list(call = quote(read_one(window = as.numeric(1:9), na = NULL)), error = "invalid window"),
    list(call = quote(read_all(window = 1:6)), error = "invalid window"),
    list(call = quote(read_all(window = 1:10)), error = "invalid window"),
    list(call = quote(read_one(na = NULL, col_names = 1)), error = "'na' must be a character vector"),
    list(call = quote(read_all(na = 1)), error = "'na' must be a character vector"),
    list(call = quote(read_one(col_names = 1)), error = "'col_names' must be TRUE, FALSE or a character vector"),
    list(call = quote(read_one(col_names = c(TRUE, FALSE))), error = "'col_names' must be TRUE, FALSE or a character vector"),
    list(call = quote(read_one(sheet = 1.5)), error = "'sheet' must be NULL, a character vector or an integer vector"),
    list(call = quote(read_all(sheet = list(1L))), error = "'sheet' must be NULL, a character vector or an integer vector"),
    list(call = quote(read_one(col_types = 3)), error = "'col_types' must be NULL or an integer vector"),
    list(call = quote(read_all(col_types = "text")), error = "'col_types' must be NULL or an integer vector")
  )
  for (case in cases) {
    expect_error(eval(case$call), case$error, fixed = TRUE, info = deparse(case$call))
  }
})

test_that("progress is on by default only in interactive sessions, and either package's option turns it off", {
  # interactive() is FALSE here, so the options are tried in an R that
  # reads its script from standard input with --interactive.
  cases <- c(
    "list()", "list(quon.show_progress = FALSE)", "list(readxl.show_progress = FALSE)",
    "list(quon.show_progress = TRUE, readxl.show_progress = TRUE)", "list(knitr.in.progress = TRUE)",
    "list(rstudio.notebook.executing = TRUE)"
  )
  script <- c(
    "suppressPackageStartupMessages(library(quon))",
    sprintf("cases <- list(%s)", paste(cases, collapse = ", ")),
    "shown <- vapply(cases, function(o) { old <- options(o); on.exit(options(old)); quon_progress() }, TRUE)",
    "cat('\\nRESULT', interactive(), shown, '\\n')"
  )
  out <- suppressWarnings(system2(file.path(R.home("bin"), "R"), c("--interactive", "--no-echo", "--vanilla"),
                                  input = script, stdout = TRUE, stderr = TRUE, timeout = 60))
  result <- regmatches(out, regexpr("RESULT .*", out))
  expect_identical(strsplit(trimws(result), " ")[[1]],
                   c("RESULT", "TRUE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "FALSE"))
  expect_false(quon_progress())
})
