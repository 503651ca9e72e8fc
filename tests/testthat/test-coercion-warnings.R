# Conversions that keep a cell's value but lose what it meant: a date read
# as its serial number or its text, a logical cell read as 1 or 0. A column
# whose type the caller asked for warns once per kind, naming the first
# cell; a guessed column, which took its type from those cells, says
# nothing. In a read of several sheets every warning and name-repair
# message starts with its sheet.

# Column k has no text cell (its numbers come from the kernels), m has
# texts (converted cell by cell), t mixes everything, and the header of the
# fourth column is a date cell, which is a name and no data.
lossy_workbook <- local({
  path <- NULL
  function() {
    if (is.null(path)) {
      path <<- sheet_file(grid_rows(
        A = list(txt("k"), num("1"), dated("40534"), bool("1"), dated("40535"), bool("0")),
        B = list(txt("m"), txt("2"), dated("40534"), bool("1"), txt("x"), NULL),
        C = list(txt("t"), num("1.5"), dated("40534.5"), bool("1"), txt("x"), dated("40535")),
        D = list(dated("40000"), num("1"), bool("0"), NULL, NULL, NULL)
      ))
    }
    path
  }
})

test_that("requested numeric and text columns warn of the dates and logical cells they flatten", {
  path <- lossy_workbook()
  numeric <- with_warnings(read_excel(path, col_types = "numeric"))
  expect_identical(numeric$value, tibble::tibble(
    k = c(1, 40534, 1, 40535, 0), m = c(2, 40534, 1, NA, NA), t = c(1.5, 40534.5, 1, NA, 40535),
    `40000` = c(1, 0, NA, NA, NA)
  ))
  expect_identical(numeric$warnings, c(
    "2 dates in column 'k' were read as their serial numbers (first at A3)",
    "2 logical cells in column 'k' were read as numbers, TRUE as 1 and FALSE as 0 (first at A4)",
    "1 cell in column 'm' could not be coerced to numeric and became NA (first at B5)",
    "1 date in column 'm' was read as its serial number (first at B3)",
    "1 logical cell in column 'm' was read as a number, TRUE as 1 and FALSE as 0 (first at B4)",
    "1 cell in column 't' could not be coerced to numeric and became NA (first at C5)",
    "2 dates in column 't' were read as their serial numbers (first at C3)",
    "1 logical cell in column 't' was read as a number, TRUE as 1 and FALSE as 0 (first at C4)",
    "1 logical cell in column '40000' was read as a number, TRUE as 1 and FALSE as 0 (first at D3)"
  ))

  # Texts keep numbers and logical cells as they show them; a date becomes
  # the text of its serial number.
  text <- with_warnings(read_excel(path, col_types = c("text", "text", "text", "skip")))
  expect_identical(text$value, tibble::tibble(
    k = c("1", "40534", "TRUE", "40535", "FALSE"), m = c("2", "40534", "TRUE", "x", NA),
    t = c("1.5", "40534.5", "TRUE", "x", "40535")
  ))
  expect_identical(text$warnings, c(
    "2 dates in column 'k' were read as the texts of their serial numbers (first at A3)",
    "1 date in column 'm' was read as the text of its serial number (first at B3)",
    "2 dates in column 't' were read as the texts of their serial numbers (first at C3)"
  ))

  # Guessed, the same columns are numeric and character without a word, and
  # a list column keeps every cell as it is.
  guessed <- with_warnings(read_excel(path))
  expect_identical(guessed$warnings, character())
  expect_identical(guessed$value$k, numeric$value$k)
  expect_identical(guessed$value$t, text$value$t)
  expect_identical(with_warnings(read_excel(path, col_types = "list"))$warnings, character())
  # A type given for some columns warns for those only; a column without a
  # name is named by its position.
  expect_identical(
    with_warnings(suppressMessages(
      read_excel(path, col_types = c("guess", "guess", "text", "numeric"), col_names = FALSE)
    ))$warnings,
    c("2 dates in column 3 were read as the texts of their serial numbers (first at C3)",
      "1 date in column 4 was read as its serial number (first at D1)",
      "1 logical cell in column 4 was read as a number, TRUE as 1 and FALSE as 0 (first at D3)")
  )
})

test_that("only the rows a read keeps count, and after guess_max only those the guess did not see", {
  path <- sheet_file(grid_rows(
    A = list(txt("n"), num("1"), dated("40534"), num("2"), dated("40535"), bool("1")),
    B = list(txt("s"), txt("a"), dated("40534"), txt("b"), dated("40535"), NULL)
  ))
  cases <- list(
    # The first two data rows made A numeric and B text, a date among them.
    list(args = list(guess_max = 2), warnings = c(
      "1 date in column 'n' was read as its serial number (first at A5)",
      "1 logical cell in column 'n' was read as a number, TRUE as 1 and FALSE as 0 (first at A6)",
      "1 date in column 's' was read as the text of its serial number (first at B5)"
    )),
    list(args = list(guess_max = 1), warnings = c(
      "2 dates in column 'n' were read as their serial numbers (first at A3)",
      "1 logical cell in column 'n' was read as a number, TRUE as 1 and FALSE as 0 (first at A6)",
      "2 dates in column 's' were read as the texts of their serial numbers (first at B3)"
    )),
    # A guess that saw every row is a guess like any other.
    list(args = list(guess_max = 5), warnings = character()),
    list(args = list(col_types = "numeric", n_max = 1), warnings =
      "1 cell in column 's' could not be coerced to numeric and became NA (first at B2)"),
    list(args = list(col_types = "numeric", n_max = 3), warnings = c(
      "1 date in column 'n' was read as its serial number (first at A3)",
      "2 cells in column 's' could not be coerced to numeric and became NA (first at B2)",
      "1 date in column 's' was read as its serial number (first at B3)"
    )),
    list(args = list(col_types = "text", skip = 3, col_names = FALSE), warnings = c(
      "1 date in column 1 was read as the text of its serial number (first at A5)",
      "1 date in column 2 was read as the text of its serial number (first at B5)"
    )),
    list(args = list(col_types = "numeric", range = "A3:A4"), warnings = character()),
    list(args = list(col_types = "numeric", range = "A5:A7", col_names = FALSE), warnings = c(
      "1 date in column 1 was read as its serial number (first at A5)",
      "1 logical cell in column 1 was read as a number, TRUE as 1 and FALSE as 0 (first at A6)"
    ))
  )
  for (case in cases) {
    out <- with_warnings(suppressMessages(do.call(read_excel, c(list(path), case$args))))
    expect_identical(out$warnings, case$warnings, info = deparse(case$args))
  }
})

test_that("a tall column counts across its blocks, its strings deferred or not, on any thread count", {
  n <- 10000
  cells <- rep(list(num("7")), n)
  dates <- c(4097, 6000, n)
  cells[dates] <- list(dated("40534"))
  cells[c(5000, 9000)] <- list(bool("1"))
  path <- sheet_file(grid_rows(A = cells, B = c(rep(list(NULL), 2999), list(dated("1")))))
  text <- expect_same_in_parallel(path, col_names = FALSE, col_types = 5L)
  expect_identical(attr(text, "warnings"), c(
    "3 dates in column 1 were read as the texts of their serial numbers (first at A4097)",
    "1 date in column 2 was read as the text of its serial number (first at B3000)"
  ))
  expect_identical(text[[1]][dates], rep("40534", 3))
  for (deferral in c("always", "never")) {
    withr::local_envvar(QUON_DEFERRED_STRINGS = deferral)
    expect_identical(with_warnings(suppressMessages(read_excel(path, col_names = FALSE, col_types = "text")))$warnings,
                     attr(text, "warnings"), info = deferral)
  }
  numbers <- expect_same_in_parallel(path, col_names = FALSE, col_types = 3L)
  expect_identical(attr(numbers, "warnings"), c(
    "3 dates in column 1 were read as their serial numbers (first at A4097)",
    "2 logical cells in column 1 were read as numbers, TRUE as 1 and FALSE as 0 (first at A5000)",
    "1 date in column 2 was read as its serial number (first at B3000)"
  ))
  expect_null(attr(expect_same_in_parallel(path, col_names = FALSE), "warnings"))
})

test_that(".xls sheets warn as .xlsx sheets do", {
  path <- write_xls(list(S = list(
    xls_label(1, 1, "n"), xls_number(2, 1, 1), xls_number(3, 1, 40534, style = 1), xls_bool(4, 1, 1)
  )))
  out <- with_warnings(read_xls(path, col_types = "numeric"))
  expect_identical(out$value, tibble::tibble(n = c(1, 40534, 1)))
  expect_identical(out$warnings, c(
    "1 date in column 'n' was read as its serial number (first at A3)",
    "1 logical cell in column 'n' was read as a number, TRUE as 1 and FALSE as 0 (first at A4)"
  ))
  expect_identical(with_warnings(read_xls(path, col_types = "text"))$warnings,
                   "1 date in column 'n' was read as the text of its serial number (first at A3)")
})

test_that("the numeric columns warn of the cells readxl warns of, once per column", {
  skip_unless_readxl_reference()
  path <- lossy_workbook()
  # readxl 1.6.0 warns of each cell: "Expecting numeric in A3 / R3C1: got a
  # date", "Coercing boolean to numeric in A4 / R4C1".
  theirs <- with_warnings(readxl::read_excel(path, col_types = "numeric"))
  ours <- with_warnings(read_excel(path, col_types = "numeric"))
  expect_identical(ours$value, theirs$value)
  # Per column: how many cells, and the row of the first.
  tally <- function(cells) {
    rows <- as.integer(sub("^[A-Z]+", "", cells))
    by_column <- split(rows, sub("[0-9]+$", "", cells))
    vapply(by_column, function(r) sprintf("%d from row %d", length(r), min(r)), "")
  }
  theirs_of <- function(pattern) tally(sub(pattern, "\\1", grep(pattern, theirs$warnings, value = TRUE)))
  ours_of <- function(pattern) {
    hits <- grep(pattern, ours$warnings, value = TRUE)
    first <- sub(".*\\(first at ([A-Z]+)([0-9]+)\\)$", "\\1 \\2", hits)
    setNames(sprintf("%s from row %s", sub(" .*", "", hits), sub(".* ", "", first)), sub(" .*", "", first))
  }
  expect_identical(ours_of("read as their serial numbers|read as its serial number"),
                   theirs_of("^Expecting numeric in ([A-Z]+[0-9]+) / R[0-9]+C[0-9]+: got a date$"))
  expect_identical(ours_of("logical cells? in column"),
                   theirs_of("^Coercing boolean to numeric in ([A-Z]+[0-9]+) / R[0-9]+C[0-9]+$"))
  # readxl warns in guessed columns too, and not of dates read as text.
  expect_gt(length(with_warnings(readxl::read_excel(path))$warnings), 0)
  expect_identical(with_warnings(readxl::read_excel(path, col_types = "text"))$warnings, character())
})

# Two sheets whose headers repeat a name; the first has a text in a
# numeric column, both a date.
two_sheets <- function() {
  write_xlsx(list(
    arts = sheet_xml(grid_rows(A = list(txt("n"), num("1"), txt("x")), B = list(txt("n"), dated("40534")))),
    `bob's` = sheet_xml(grid_rows(A = list(txt("a b"), dated("40534")), B = list(txt("a b"), num("43000"))))
  ), styles = test_styles())
}

# The value of an expression, its name-repair messages and its warnings.
observe_conditions <- function(expr) {
  messages <- character()
  warnings <- character()
  value <- withCallingHandlers(expr, message = function(m) {
    expect_s3_class(m, "rlib_message_name_repair")
    messages <<- c(messages, conditionMessage(m))
    invokeRestart("muffleMessage")
  }, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, messages = messages, warnings = warnings)
}

test_that("a read of several sheets names the sheet in each warning", {
  path <- two_sheets()
  several <- observe_conditions(read_xlsx_sheets(path, col_types = "numeric"))
  expect_identical(several$warnings, c(
    "sheet 'arts': 1 cell in column 'n' could not be coerced to numeric and became NA (first at A3)",
    "sheet 'arts': 1 date in column 'n' was read as its serial number (first at B2)",
    "sheet 'bob's': 1 date in column 'a b' was read as its serial number (first at A2)"
  ))
  # One sheet keeps the words it always had, and its result is the same.
  one <- observe_conditions(read_xlsx(path, sheet = "arts", col_types = "numeric"))
  expect_identical(one$warnings, sub("^sheet 'arts': ", "", several$warnings[1:2]))
  expect_identical(one$value, several$value$arts)
  # A warning that always names its sheet names it once.
  damaged <- write_xlsx(list(S = sheet_xml(grid_rows(A = list(sst("5"))))), shared_strings = shared_strings_xml("a"))
  expect_identical(observe_conditions(read_xlsx_sheets(damaged, col_names = FALSE))$warnings,
                   "sheet 'S': 1 cell points at shared strings the workbook lacks and became NA")
})

test_that("a read of several sheets names the sheet in each name-repair message", {
  path <- two_sheets()
  withr::local_options(cli.unicode = FALSE)
  several <- observe_conditions(read_xlsx_sheets(path))
  expect_identical(several$messages, c(
    "sheet 'arts': New names:\n* `n` -> `n...1`\n* `n` -> `n...2`",
    "sheet 'bob's': New names:\n* `a b` -> `a b...1`\n* `a b` -> `a b...2`"
  ))
  expect_identical(observe_conditions(read_xlsx(path, sheet = "arts"))$messages,
                   "New names:\n* `n` -> `n...1`\n* `n` -> `n...2`")
  # Repairs that tibble words: its message, after the sheet.
  universal <- observe_conditions(read_excel_sheets(path, sheets = "bob's", .name_repair = "universal"))
  alone <- observe_conditions(read_excel(path, sheet = "bob's", .name_repair = "universal"))
  expect_identical(universal$messages, paste0("sheet 'bob's': ", alone$messages))
  expect_match(universal$messages, "^sheet 'bob's': New names:\n. `a b` -> `a.b...1`")
  expect_identical(universal$value[[1]], alone$value)
  # Quiet is quiet for either.
  withr::local_options(rlib_name_repair_verbosity = "quiet")
  expect_identical(observe_conditions(read_xlsx_sheets(path))$messages, character())
  expect_identical(observe_conditions(read_xlsx_sheets(path, .name_repair = "universal"))$messages, character())
})

test_that("a read of several sheets names the sheet whose names a repair refuses", {
  path <- two_sheets()
  alone <- expect_error(read_xlsx(path, sheet = "arts", .name_repair = "check_unique"))
  several <- expect_error(read_xlsx_sheets(path, .name_repair = "check_unique"))
  # tibble's error, its classes kept, after the sheet's name.
  expect_identical(class(several), class(alone))
  expect_identical(conditionMessage(several), paste0("sheet 'arts': ", conditionMessage(alone)))
  refuse <- function(names) stop("no names for me")
  expect_error(read_xlsx_sheets(path, sheets = "bob's", .name_repair = refuse), "^sheet 'bob's': no names for me")
})
