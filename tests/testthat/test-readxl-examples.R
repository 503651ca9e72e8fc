# Code written for readxl runs after library(quon): the examples of
# readxl's help pages that read .xlsx files (readxl 1.6.0, ?read_excel and
# its help page on cell ranges), evaluated where only quon's exports are visible.

readxl_examples <- c(
  'read_excel(datasets)',
  'read_excel(datasets, 2)',
  'read_excel(datasets, "mtcars")',
  'read_excel(datasets, skip = 10, col_names = FALSE)',
  'read_excel(datasets, col_types = "text")',
  'read_excel(deaths, skip = 4, n_max = 10, col_names = TRUE,
              col_types = c("text", "text", "guess", "guess", "guess", "guess"))',
  'read_excel(clippy, col_types = c("text", "list"))',
  'read_excel(datasets, n_max = 3)',
  'read_excel(datasets, range = "C1:E7")',
  'read_excel(datasets, range = "R1C2:R2C5")',
  'read_excel(datasets, range = "mtcars!B1:D5")',
  'read_excel(datasets, range = cell_rows(102:151), col_names = FALSE)',
  'read_excel(datasets, range = cell_cols("B:D"))',
  'names(read_excel(datasets, n_max = 0))',
  'read_excel(deaths, range = "arts!A5:F15", .name_repair = "universal")',
  'read_excel(clippy, .name_repair = toupper)',
  'read_excel(datasets, sheet = "chickwts", .name_repair = ~ substr(.x, start = 1, stop = 3))',
  'excel_sheets(datasets)',
  'lapply(excel_sheets(datasets), read_excel, path = datasets)',
  'read_excel(geometry)',
  'read_excel(geometry, range = "B3:D6")',
  'read_excel(geometry, range = "C3:D5")',
  'read_excel(geometry, range = "A3:D5")',
  'read_excel(geometry, range = "A4:E5")',
  'read_excel(geometry, range = "C5:E7")',
  'read_excel(geometry, range = anchored("C4", dim = c(3, 2)), col_names = FALSE)',
  'read_excel(geometry, range = cell_rows(3:5))',
  'read_excel(geometry, range = cell_rows(c(3, 5)))',
  'read_excel(geometry, range = cell_cols("C:D"))',
  'read_excel(geometry, range = cell_cols(2))',
  'read_excel(geometry, range = cell_rows(c(5, NA)))',
  'read_excel(geometry, range = cell_rows(c(NA, 4)))',
  'read_excel(geometry, range = cell_cols(c("C", NA)))',
  'read_excel(geometry, range = cell_cols(c(NA, 2)))',
  'read_excel(geometry, range = cell_limits(c(4, 3), c(NA, NA)))',
  'read_excel(geometry, range = cell_limits(c(4, NA), c(NA, 4)))'
)

# An environment that sees a package's exports and base R only, with the
# example workbooks bound to the names the examples use.
exports_only <- function(package) {
  exports <- new.env(parent = baseenv())
  for (name in getNamespaceExports(package)) assign(name, getExportedValue(package, name), envir = exports)
  env <- new.env(parent = exports)
  for (name in c("datasets", "deaths", "clippy", "geometry")) {
    assign(name, readxl::readxl_example(paste0(name, ".xlsx")), envir = env)
  }
  env
}

run_example <- function(code, env) {
  suppressMessages(eval(parse(text = code), envir = env))
}

test_that("cellranger's range helpers are re-exported, as readxl re-exports them", {
  for (name in c("cell_limits", "cell_rows", "cell_cols", "anchored")) {
    expect_true(name %in% getNamespaceExports("quon"), info = name)
    expect_identical(getExportedValue("quon", name), getExportedValue("cellranger", name), info = name)
  }
})

test_that("readxl's help page examples run under quon alone", {
  # The example workbooks ship with readxl.
  skip_if_not_installed("readxl")
  env <- exports_only("quon")
  for (code in readxl_examples) {
    expect_no_error <- tryCatch({
      run_example(code, env)
      NULL
    }, error = conditionMessage)
    expect_null(expect_no_error, info = code)
  }
})

# Where the results differ on purpose (README, "Coming from readxl"): quon
# shows a number in a text column as its shortest round-trip text ("5.424"),
# readxl as the file stores it ("5.4240000000000004"). Both give the same
# numbers back.
as_numbers_back <- function(x) lapply(x, utils::type.convert, as.is = TRUE)
example_differences <- list('read_excel(datasets, col_types = "text")' = as_numbers_back)

test_that("readxl's help page examples give what readxl 1.6.0 gives", {
  skip_unless_readxl_reference()
  ours <- exports_only("quon")
  theirs <- exports_only("readxl")
  for (code in readxl_examples) {
    same <- example_differences[[code]]
    if (is.null(same)) same <- identity
    expect_identical(same(run_example(code, ours)), same(run_example(code, theirs)), info = code)
  }
})
