# How cells become typed R columns: guessing a column's type from its cells,
# requested types and the coercion of text, dates, character columns, NA
# texts, trimming and the cell markup that feeds all of them. The cell
# builders live in helper-cells.R.

# ---------------------------------------------------------------------------
# Guessing column types

test_that("guessed types follow the kinds of a column's cells", {
  cases <- list(
    list("numbers", list(num("1"), num("2.5")), c(1, 2.5)),
    list("date cells", list(dated("1"), dated("45000.5")), utc("1900-01-01", "2023-03-15 12:00:00")),
    list("booleans", list(bool("1"), bool("0")), c(TRUE, FALSE)),
    list("booleans in words", list(bool("TRUE"), bool("False"), bool("maybe")), c(TRUE, FALSE, NA)),
    list("text among numbers", list(num("1"), txt("a"), num("2")), c("1", "a", "2")),
    list("a shared string among numbers", list(num("1"), sst("0")), c("1", "s")),
    list("an inline string among booleans", list(bool("1"), inl("<t>b</t>")), c("TRUE", "b")),
    list("numbers and booleans", list(num("3"), bool("1"), bool("0")), c(3, 1, 0)),
    list("dates and booleans", list(dated("45000.5"), bool("1"), bool("0")), utc("2023-03-15 12:00:00", NA, NA)),
    list("numbers and dates", list(num("3"), dated("45000.5")), c(3, 45000.5)),
    list("numbers with gaps", list(num("1"), NULL, num("3")), c(1, NA, 3)),
    list("dates and text", list(dated("45000.5"), txt("x")), c("45000.5", "x")),
    list("only NA cells", list(txt("NA"), NULL, txt(" NA ")), c(NA, NA, NA))
  )
  for (case in cases) {
    got <- read_column(case[[2]], strings = si("s"), na = c("", "NA"))
    expect_identical(got, case[[3]], info = case[[1]])
  }
})

test_that("error cells are NA cells; cells without a value add nothing", {
  formula_only_inline <- markup("<c r=\"%s\" t=\"inlineStr\"><f>1</f></c>")
  rows <- grid_rows(A = list(num("1"), err(), formula_only_inline, list(f = "NOW()"), num("5")))
  expect_identical(read_rows(rows)[[1]], c(1, NA, NA, NA, 5))
  # error cells hold a place like any NA cell: row 1 and column B stay
  only_errors <- grid_rows(A = list(err(), num("2")), B = list(err(), err("#N/A")))
  expect_identical(read_rows(only_errors), cols(c(NA, 2), c(NA, NA)))
})

test_that("number formats decide which numbers are dates", {
  builtin <- c(
    "14" = TRUE, "22" = TRUE, "27" = TRUE, "36" = TRUE, "45" = TRUE, "47" = TRUE,
    "50" = TRUE, "58" = TRUE, "0" = FALSE, "1" = FALSE, "4" = FALSE, "13" = FALSE,
    "23" = FALSE, "26" = FALSE, "37" = FALSE, "44" = FALSE, "48" = FALSE,
    "49" = FALSE, "59" = FALSE
  )
  custom <- c(
    "yyyy-mm-dd" = TRUE, "[h]:mm" = TRUE, "[mm]:ss" = TRUE, "d" = TRUE,
    "mmm" = TRUE, "hh:mm AM/PM" = TRUE, "[$-409]mmmm d, yyyy" = TRUE,
    "\"Week\" d" = TRUE, "yyyy\\-mm\\-dd" = TRUE, "0.00" = FALSE,
    "[Red]0.00" = FALSE, "\"Day\" 0" = FALSE, "General" = FALSE,
    "0.00E+00" = FALSE, "#,##0" = FALSE, "[$-409]#,##0" = FALSE, "ww" = FALSE,
    "0\\s" = FALSE, "[>=100]0" = FALSE, "\"unclosed d" = FALSE,
    # colours are never elapsed-time sections, whatever their first letter
    # or case, in any section; only a bracket of h, m or s letters is one
    "[Magenta]0.00" = FALSE, "[magenta]#,##0" = FALSE, "0;[MAGENTA]-0" = FALSE,
    "[Black]0;[Cyan]-0;[Yellow]0" = FALSE, "[Color 10]0" = FALSE, "[hh]:mm" = TRUE,
    "[s].00" = TRUE, "[Magenta]yyyy-mm-dd" = TRUE, "[$-F800]dddd" = TRUE,
    # the character after "_" (a skip width) or "*" (a fill) is not a letter
    "#,##0_d" = FALSE, "0_h;(0)" = FALSE, "0.0_s" = FALSE, "_y0" = FALSE,
    "*d0" = FALSE, "_(* #,##0_)" = FALSE, "_-* d" = TRUE
  )
  custom_ids <- 164 + seq_along(custom) - 1
  styles <- styles_xml(
    xf_formats = c(as.numeric(names(builtin)), custom_ids),
    formats = setNames(names(custom), custom_ids)
  )
  labels <- c(paste0("id ", names(builtin)), names(custom))
  expected <- setNames(c(unname(builtin), unname(custom)), labels)
  header <- row_xml(1, sprintf(
    "<c r=\"%s1\" t=\"inlineStr\"><is><t>%s</t></is></c>",
    col_letters(seq_along(labels)), xml_escape(labels)
  ))
  values <- row_xml(2, sprintf(
    "<c r=\"%s2\" s=\"%d\"><v>45000.5</v></c>",
    col_letters(seq_along(labels)), seq_along(labels) - 1L
  ))
  out <- read_rows(c(header, values), styles = styles, col_names = TRUE)
  expect_identical(names(out), labels)
  expect_identical(vapply(out, inherits, NA, what = "POSIXct"), expected)
  for (label in labels) {
    want <- if (expected[[label]]) utc("2023-03-15 12:00:00") else 45000.5
    expect_identical(out[[label]], want, info = label)
  }
})

test_that("a custom format does not take the date meaning away from a built-in id", {
  styles <- styles_xml(xf_formats = c(14, 0), formats = c("14" = "0.00", "0" = "yyyy"))
  rows <- grid_rows(A = list(num("1", s = "0")), B = list(num("1", s = "1")), C = list(num("1")))
  out <- read_rows(rows, styles = styles)
  # id 14 stays a date; the custom code for id 0 makes id 0 a date; a cell
  # without a style is never a date
  expect_identical(out, cols(utc("1900-01-01"), utc("1900-01-01"), 1))
})

test_that("the header cell is left out of a column's type", {
  cases <- list(
    list("numbers under a text header", list(txt("h"), num("1"), num("2")), c(1, 2)),
    list("booleans under a number header", list(num("5"), bool("1"), bool("0")), c(TRUE, FALSE)),
    list("booleans under a date header", list(dated("3"), bool("1"), NULL), c(TRUE, NA)),
    list("dates under a boolean header", list(bool("1"), dated("45000.5"), NULL), utc("2023-03-15 12:00:00", NA)),
    list("nothing under a text header", list(txt("h"), NULL, NULL), c(NA, NA))
  )
  for (case in cases) {
    # column B fills three rows
    out <- read_rows(grid_rows(A = case[[2]], B = list(num("0"), num("0"), num("0"))), col_names = TRUE)
    expect_identical(out[[1]], case[[3]], info = case[[1]])
  }
  # a text cell below the header still makes the column character
  out <- read_rows(grid_rows(A = list(txt("h"), num("1"), txt("x"))), col_names = TRUE)
  expect_identical(out, list(h = c("1", "x")))
})

test_that("max_rows types a column from the rows it keeps", {
  cells <- list(num("1"), num("2"), txt("x"), num("4"))
  expect_identical(read_column(cells), c("1", "2", "x", "4"))
  expect_identical(read_column(cells, window = quon:::native_window(max_rows = 2L)), c(1, 2))
  expect_identical(read_column(cells, window = quon:::native_window(max_rows = 3L)), c("1", "2", "x"))

  with_header <- grid_rows(A = list(num("5"), bool("1"), bool("0"), txt("x")))
  out <- read_rows(with_header, col_names = TRUE, window = quon:::native_window(max_rows = 2L))
  expect_identical(out, list(`5` = c(TRUE, FALSE)))

  dates <- grid_rows(A = list(txt("when"), dated("45000.5"), bool("1"), num("7")))
  out <- read_rows(dates, col_names = TRUE, window = quon:::native_window(max_rows = 2L))
  expect_identical(out, list(when = utc("2023-03-15 12:00:00", NA)))

  out <- read_rows(dates, col_names = TRUE, window = quon:::native_window(max_rows = 0L))
  expect_identical(out, list(when = logical(0)))
})

# ---------------------------------------------------------------------------
# Requested types and the coercion of text

test_that("texts coerce to numbers when a numeric column is requested", {
  long <- paste0("12.5", strrep("0", 66))
  expect_identical(nchar(long), 70L)
  cases <- list(
    list("a plain text with spaces", txt(" 12.5 "), 12.5, 0L),
    list("a shared string", sst("0"), 8, 0L),
    list("an escaped text", txt("1&#48;"), 10, 0L),
    list("inline runs", inl("<r><t>1</t></r><r><t>2</t></r>"), 12, 0L),
    list("a decimal comma", txt("12,5"), NA_real_, 1L),
    list("an exponent beyond range", txt("1e400"), Inf, 0L),
    list("a negative exponent beyond range", txt("-1E+400"), -Inf, 0L),
    list("hexadecimal", txt("0x10"), NA_real_, 1L),
    list("a long hexadecimal", txt(paste0("0x", strrep("1", 70))), NA_real_, 1L),
    list("inf", txt("inf"), NA_real_, 1L),
    list("Infinity", txt("-Infinity"), NA_real_, 1L),
    list("nan", txt("NaN"), NA_real_, 1L),
    list("a negative exponent", txt("-2.5e-3"), -0.0025, 0L),
    list("a 70-character number", txt(long), 12.5, 0L),
    list("a word", txt("abc"), NA_real_, 1L),
    list("trailing letters", txt("12abc"), NA_real_, 1L),
    list("only white space", txt("   "), NA_real_, 0L),
    list("an empty text", txt(""), NA_real_, 0L),
    list("an NA text", txt(" n/a "), NA_real_, 0L),
    list("a number", num("3"), 3, 0L),
    # read, but with less than they meant: a warning of their own
    list("a boolean", bool("1"), 1,
         "1 logical cell in column 1 was read as a number, TRUE as 1 and FALSE as 0 (first at A2)"),
    list("a date cell", dated("45000.5"), 45000.5, "1 date in column 1 was read as its serial number (first at A2)")
  )
  for (trim in c(TRUE, FALSE)) {
    for (case in cases) {
      # a text in row 1 sends the column through text coercion
      res <- with_warnings(read_column(list(txt("0"), case[[2]]),
        col_types = 3L, na = c("", "n/a"),
        strings = si(" 8 "), trim_ws = trim
      ))
      info <- paste(case[[1]], "trim:", trim)
      expect_identical(res$value, c(0, case[[3]]), info = info)
      expected_warning <- if (is.character(case[[4]])) {
        case[[4]]
      } else if (case[[4]] == 1L) {
        "1 cell in column 1 could not be coerced to numeric and became NA (first at A2)"
      } else {
        character()
      }
      expect_identical(res$warnings, expected_warning, info = info)
    }
  }
})

test_that("a numeric column counts every failing text and names the first one", {
  rows <- grid_rows(
    A = list(txt("n"), num("1"), txt("x"), txt("2"), txt("1,5"), txt("")),
    B = list(txt("ok"), num("1"), txt("3"), txt(" 4 "), NULL, NULL)
  )
  res <- with_warnings(read_rows(rows, col_names = TRUE, col_types = 3L))
  expect_identical(res$value, list(n = c(1, NA, 2, NA, NA), ok = c(1, 3, 4, NA, NA)))
  expect_identical(
    res$warnings,
    "2 cells in column 'n' could not be coerced to numeric and became NA (first at A3)"
  )
})

test_that("texts coerce to logicals when a logical column is requested", {
  cases <- list(
    list("T", txt("T"), TRUE, FALSE),
    list("True", txt("True"), TRUE, FALSE),
    list("FALSE", txt("FALSE"), FALSE, FALSE),
    list("f with spaces", txt(" f "), FALSE, FALSE),
    list("false from a shared string", sst("0"), FALSE, FALSE),
    list("yes", txt("yes"), NA, TRUE),
    list("1", txt("1"), NA, TRUE),
    list("tru", txt("tru"), NA, TRUE),
    list("falsey", txt("falsey"), NA, TRUE),
    list("blank", txt("  "), NA, FALSE),
    list("number 2", num("2"), TRUE, FALSE),
    list("number 0", num("0"), FALSE, FALSE),
    list("boolean", bool("0"), FALSE, FALSE),
    list("date cell", dated("1"), NA, TRUE)
  )
  for (case in cases) {
    res <- with_warnings(read_column(list(txt("t"), case[[2]]), col_types = 2L, strings = si("false")))
    expect_identical(res$value, c(TRUE, case[[3]]), info = case[[1]])
    expected_warning <- if (case[[4]]) {
      "1 cell in column 1 could not be coerced to logical and became NA (first at A2)"
    } else {
      character()
    }
    expect_identical(res$warnings, expected_warning, info = case[[1]])
  }
})

test_that("a logical column without text converts numbers and fails on dates", {
  res <- with_warnings(read_column(
    list(num("2"), num("0"), bool("1"), dated("45000.5"), NULL, num("-0.5"), dated("1")),
    col_types = 2L
  ))
  expect_identical(res$value, c(TRUE, FALSE, TRUE, NA, NA, TRUE, NA))
  expect_identical(
    res$warnings,
    "2 cells in column 1 could not be coerced to logical and became NA (first at A4)"
  )
})

test_that("a requested date column accepts only non-negative numbers", {
  # without text cells; serial 0 lies one day before serial 1
  res <- with_warnings(read_column(
    list(num("45000.5"), num("-1"), bool("1"), dated("1"), NULL, num("0")),
    col_types = 4L
  ))
  expect_identical(res$value, utc("2023-03-15 12:00:00", NA, NA, "1900-01-01", NA, "1899-12-31"))
  expect_identical(res$warnings, c(
    "2 numbers in column 1 without a date format were read as dates (first at A1)",
    "2 cells in column 1 could not be coerced to date and became NA (first at A2)"
  ))

  # with text cells: any text fails except NA texts and blank text
  res <- with_warnings(read_column(
    list(txt("NA"), txt("   "), num("45000.5"), txt("2024-01-01"), num("-0.5"), bool("0"), sst("0"), txt("")),
    col_types = 4L, na = c("", "NA"), strings = si("45000")
  ))
  expect_identical(res$value, utc(NA, NA, "2023-03-15 12:00:00", NA, NA, NA, NA, NA))
  expect_identical(res$warnings, c(
    "1 number in column 1 without a date format was read as date (first at A3)",
    "4 cells in column 1 could not be coerced to date and became NA (first at A4)"
  ))
})

test_that("coercion warnings name the column and the first failing cell", {
  # cells in column B, rows 2 to 5, read from A1 without a header
  rows <- grid_rows(B = list(NULL, num("1"), txt("abc"), num("3"), txt("def")))
  res <- with_warnings(read_rows(rows, col_types = 3L))
  expect_identical(res$value, cols(c(1, NA, 3, NA)))
  expect_identical(
    res$warnings,
    "2 cells in column 1 could not be coerced to numeric and became NA (first at B3)"
  )

  # a window that starts at C3: rows and columns before it still count in
  # the reference
  rows <- grid_rows(
    A = list(txt("junk")),
    D = list(NULL, NULL, NULL, txt("h"), num("1"), txt("x"), txt("y"), num("2")),
    E = list(NULL, NULL, NULL, txt("k"), bool("1"), bool("0"), txt("maybe"), NULL)
  )
  window <- quon:::native_window(first_row = 2L, first_col = 2L)
  res <- with_warnings(read_rows(rows, col_names = TRUE, window = window, col_types = c(3L, 2L)))
  expect_identical(res$value, list(h = c(1, NA, NA, 2), k = c(TRUE, FALSE, NA, NA)))
  expect_identical(res$warnings, c(
    "2 cells in column 'h' could not be coerced to numeric and became NA (first at D6)",
    "1 cell in column 'k' could not be coerced to logical and became NA (first at E7)"
  ))

  # a skipped column before the failing one, given names, a column letter
  # past Z and an NA name
  rows <- grid_rows(Z = list(txt("x")), AA = list(txt("no")), AB = list(num("1")))
  res <- with_warnings(read_rows(rows, col_names = c("z", NA, "ab"), col_types = c(1L, 4L, 4L)))
  expect_identical(res$value, setNames(list(utc(NA), utc("1900-01-01")), c(NA, "ab")))
  expect_identical(res$warnings, c(
    "1 cell in column 1 could not be coerced to date and became NA (first at AA1)",
    "1 number in column 'ab' without a date format was read as date (first at AB1)"
  ))
})

test_that("skipped columns are left out of the result", {
  rows <- grid_rows(
    A = list(txt("a"), num("1")), B = list(txt("b"), txt("x")),
    C = list(txt("c"), bool("1")), D = list(txt("d"), num("4"))
  )
  expect_identical(
    read_rows(rows, col_names = TRUE, col_types = c(1L, 0L, 1L, 3L)),
    list(b = "x", d = 4)
  )
  expect_identical(
    read_rows(rows, col_names = TRUE, col_types = 1L),
    setNames(list(), character())
  )
  # a skipped column never warns, whatever it holds
  res <- with_warnings(read_rows(rows, col_names = TRUE, col_types = c(3L, 1L, 0L, 0L)))
  expect_identical(res$value, list(a = 1, c = TRUE, d = 4))
  expect_identical(res$warnings, character())
})

test_that("list columns hold one typed value per cell", {
  rows <- grid_rows(
    A = list(txt("h"), num("1.5"), dated("45000.5"), bool("1"), sst("0"), inl("<t> b </t>"),
             NULL, txt("NA"), err(), txt("a &amp; b")),
    B = list(txt("k"), num("0"), NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)
  )
  out <- read_rows(rows, col_names = TRUE, col_types = c(6L, 0L), na = c("", "NA"), strings = si(" s "))
  expect_identical(names(out), c("h", "k"))
  expect_identical(out$h, list(1.5, utc("2023-03-15 12:00:00"), TRUE, "s", "b", NA, NA, NA, "a & b"))
  expect_identical(attr(out$h[[2]], "tzone"), "UTC")
  expect_identical(class(out$h[[2]]), c("POSIXct", "POSIXt"))

  untrimmed <- read_rows(rows, col_names = TRUE, col_types = 6L, trim_ws = FALSE, na = "NA", strings = si(" s "))
  expect_identical(untrimmed$h[4:5], list(" s ", " b "))
  expect_identical(untrimmed$k, list(0, NA, NA, NA, NA, NA, NA, NA, NA))
})

# ---------------------------------------------------------------------------
# Dates

test_that("serial numbers become UTC date-times in both date systems", {
  cases <- list(
    list("1", FALSE, "1900-01-01"),
    list("59", FALSE, "1900-02-28"),
    list("61", FALSE, "1900-03-01"),
    list("25569", FALSE, "1970-01-01"),
    list("45000.5", FALSE, "2023-03-15 12:00:00"),
    list("45000.75", FALSE, "2023-03-15 18:00:00"),
    list("0", TRUE, "1904-01-01"),
    list("59", TRUE, "1904-02-29"),
    list("45000.5", TRUE, "2027-03-16 12:00:00")
  )
  for (case in cases) {
    got <- read_column(list(dated(case[[1]])), date1904 = case[[2]])
    expect_identical(got, utc(case[[3]]), info = paste(case[[1]], "1904:", case[[2]]))
  }
  expect_identical(
    as.numeric(read_column(list(dated("45000.5")))), 1678881600
  )
  expect_identical(
    as.numeric(read_column(list(dated("45000.5")), date1904 = TRUE)), 1805198400
  )
  # times are rounded to whole milliseconds: 1.00039968 seconds after 1970
  expect_identical(as.numeric(read_column(list(dated("25569.0000115787")))), 1)
  expect_identical(as.numeric(read_column(list(dated("25569.0000115799")))), 1.001)
})

test_that("date cells written as ISO 8601 text are dates in both date systems", {
  dtext <- function(v) list(v = v, t = "d")
  cases <- list(
    list("2023-03-15T12:00:00", "2023-03-15 12:00:00"),
    list("2023-03-15", "2023-03-15"),
    list(" 2024-02-29T23:59:59.250 ", "2024-02-29 23:59:59.25"),
    list("2023-03-15 06:30", "2023-03-15 06:30:00"),
    # the format's dates have no zone: the clock time is what the cell shows
    list("2023-03-15T12:00:00Z", "2023-03-15 12:00:00"),
    list("2023-03-15T12:00:00+02:00", "2023-03-15 12:00:00"),
    list("2023-03-15T12:00:00-0530", "2023-03-15 12:00:00"),
    list("1900-01-01", "1900-01-01"),
    list("1900-02-28T12:00:00", "1900-02-28 12:00:00"),
    list("1900-03-01", "1900-03-01"),
    list("9999-12-31", "9999-12-31")
  )
  for (date1904 in c(FALSE, TRUE)) {
    got <- read_column(lapply(vapply(cases, `[[`, "", 1), dtext), date1904 = date1904)
    expect_identical(got, utc(vapply(cases, `[[`, "", 2)), info = paste("1904:", date1904))
  }
  # a time alone is a fraction of a day, as time cells hold it: on
  # 31 December 1899 in the 1900 system
  expect_identical(read_column(list(dtext("12:30:00"), dtext("00:00"))), utc("1899-12-31 12:30:00", "1899-12-31"))
  expect_identical(read_column(list(dtext("12:30:00")), date1904 = TRUE), utc("1904-01-01 12:30:00"))
  # with the other date-times of a column, requested as dates, and NA texts
  styled <- list(dated("45000.5"), dtext("2023-03-16T00:00:00"), dtext("N/A"))
  expect_identical(read_column(styled, col_types = 4L, na = "N/A"), utc("2023-03-15 12:00:00", "2023-03-16", NA))
  # text that names no real day or time stays the cell's text
  for (bad in c("2023-02-29", "2023-3-15", "2023-03-15T25:00", "2023-03-15T12:00:00 x", "12:61", "soon", "")) {
    expect_identical(read_column(list(dtext(bad), txt("t"))), c(if (nzchar(bad)) bad else NA, "t"), info = bad)
  }
})

test_that("date columns carry their class and time zone even when all NA", {
  expected_attrs <- list(class = c("POSIXct", "POSIXt"), tzone = "UTC")
  all_na <- with_warnings(read_column(list(txt("x"), NULL, bool("1")), col_types = 4L))$value
  expect_identical(attributes(all_na), expected_attrs)
  expect_identical(as.vector(all_na), c(NA_real_, NA_real_, NA_real_))

  guessed <- read_column(list(dated("1"), bool("1")))
  expect_identical(attributes(guessed), expected_attrs)

  window <- quon:::native_window(end_col = 2L, fixed_cols = TRUE)
  out <- read_rows(grid_rows(A = list(num("1"))), window = window, col_types = c(0L, 4L))
  expect_identical(out[[2]], utc(NA))
  expect_identical(attributes(out[[2]]), expected_attrs)
  expect_identical(out[[1]], 1)
})

test_that("a date cell in a character column shows its serial number", {
  expect_identical(
    read_column(list(dated("45000.5"), txt("x"), dated("1"))),
    c("45000.5", "x", "1")
  )
  expect_identical(with_warnings(read_column(list(dated("45000.5")), col_types = 5L)), list(
    value = "45000.5", warnings = "1 date in column 1 was read as the text of its serial number (first at A1)"
  ))
})

# ---------------------------------------------------------------------------
# Cells read as text

test_that("numbers read as text in character columns", {
  cases <- c(
    "3" = "3", "-2" = "-2", "1e15" = "1000000000000000", "-1e15" = "-1000000000000000",
    "9007199254740992" = "9007199254740992", "-9007199254740992" = "-9007199254740992",
    "9007199254740994" = "9007199254740994", "1e16" = "1e+16",
    "0.1" = "0.1", "0.33333333333333331" = "0.3333333333333333",
    "123456.789" = "123456.789", "1e-07" = "1e-07", "-0" = "0", "-0.0" = "0",
    "2.50" = "2.5", "1000000000000000.5" = "1000000000000000.5", "1.5e300" = "1.5e+300",
    "5.1" = "5.1", "0.1234567890123456" = "0.1234567890123456",
    "123456789012345678" = "1.2345678901234568e+17", "0.30000000000000004" = "0.30000000000000004",
    "-2.5e-310" = "-2.5e-310", "1e400" = "Inf", "-1E+400" = "-Inf"
  )
  got <- read_column(lapply(names(cases), num), col_types = 5L)
  expect_identical(setNames(got, names(cases)), cases)
  # the same texts in a guessed column that holds one text cell
  got <- read_column(c(list(txt("t")), lapply(names(cases), num)))
  expect_identical(got, c("t", unname(cases)))
})

test_that("booleans, empty cells and NA cells read as text", {
  got <- read_column(
    list(bool("1"), bool("0"), NULL, txt("NA"), err(), txt("x"), bool("TRUE"), bool("t")),
    na = c("", "NA")
  )
  expect_identical(got, c("TRUE", "FALSE", NA, NA, NA, "x", "TRUE", NA))
  # rows past a column's last cell are NA as well
  out <- read_rows(grid_rows(A = list(txt("a")), B = list(num("1"), num("2"), num("3"))), col_types = 5L)
  expect_identical(out, cols(c("a", NA, NA), c("1", "2", "3")))
})

test_that("only decimals are numbers: hexadecimal, inf and nan values are the cell's text", {
  words <- c("0x10", "0X1P4", "-0x1.8p1", "inf", "INF", "-Infinity", "nan", "NaN", "nan(1)")
  # each is text, in a column of its own and beside numbers
  for (word in words) expect_identical(read_column(list(num(word))), word, info = word)
  expect_identical(read_column(c(list(num("16")), lapply(words, num))), c("16", words))
  expect_identical(read_column(list(num("<![CDATA[0x10]]>"), num("<![CDATA[ 5 ]]>"))), c("0x10", "5"))
  # a decimal beyond a double's range is an infinite number, shown as R shows it
  expect_identical(read_column(list(num("1e400"), num("-1E+400"), num("1e-400"))), c(Inf, -Inf, 0))
  expect_identical(read_column(list(num("1e400"), num("-1e400"), txt("x"))), c("Inf", "-Inf", "x"))
  expect_identical(read_column(list(num("-1e400"), num("2")), col_types = 6L), list(-Inf, 2))
})

test_that("numbers written as text stay text", {
  seventy <- paste(rep("1234567890", 7), collapse = "")
  cases <- list(
    list("a formula string", txt("007"), "007"),
    list("a date cell holding no date", list(v = "2024-13-01", t = "d"), "2024-13-01"),
    list("a value that does not parse", num("12abc"), "12abc"),
    list("a value of 70 digits", num(seventy), seventy)
  )
  for (case in cases) {
    got <- read_column(list(num("1"), case[[2]]))
    expect_identical(got, c("1", case[[3]]), info = case[[1]])
  }
  # white space around the digits does not make a number text
  expect_identical(read_column(list(num(" 12"), num("3"), num("12 "), num("\n 7\t"))), c(12, 3, 12, 7))
  # untrimmed, the trailing space of a value that is not a number remains
  expect_identical(read_column(list(num("12x ")), trim_ws = FALSE), "12x ")
})

# ---------------------------------------------------------------------------
# NA texts

test_that("NA texts match exactly after trimming", {
  cases <- list(
    list("plain", txt("NA"), NA),
    list("plain with spaces", txt(" NA "), NA),
    list("lower case", txt("na"), "na"),
    list("longer", txt("NAN"), "NAN"),
    list("shared with spaces", sst("0"), NA),
    list("shared lower case", sst("1"), "na"),
    list("inline", inl("<t>NA</t>"), NA),
    list("inline runs N and A", inl("<r><t>N</t></r><r><t>A</t></r>"), NA),
    list("inline runs with spaces", inl("<r><t xml:space=\"preserve\"> N</t></r><r><t xml:space=\"preserve\">A </t></r>"), NA),
    list("escaped", txt("N&amp;A"), NA),
    list("escaped with spaces", txt(" N&amp;A "), NA),
    list("escaped, other text", txt("N&amp;B"), "N&B"),
    list("inline escaped", inl("<t>N&amp;A</t>"), NA)
  )
  for (trim in c(TRUE, FALSE)) {
    for (case in cases) {
      got <- read_column(list(txt("x"), case[[2]]),
        na = c("NA", "N&A"), strings = c(si(" NA "), si("na")), trim_ws = trim
      )
      expect_identical(got, c("x", case[[3]]), info = paste(case[[1]], "trim:", trim))
    }
  }
})

test_that("an NA cell does not count as text when the type is guessed", {
  cells <- list(num("1"), txt(" NA "), sst("0"), inl("<r><t>N</t></r><r><t>A</t></r>"), txt("N&amp;A"))
  expect_identical(
    read_column(cells, na = c("NA", "N&A"), strings = si("NA")),
    c(1, NA, NA, NA, NA)
  )
  # without NA texts the same cells are text
  expect_identical(
    read_column(cells, na = character(), strings = si("NA")),
    c("1", "NA", "NA", "NA", "N&A")
  )
})

test_that("the empty text is NA under every na setting", {
  cells <- list(num("1"), txt(""), inl("<t></t>"), inl("<t/>"), sst("0"), txt("&#32; "), inl("<t><![CDATA[]]></t>"))
  for (na in list("", c("x", ""), character(), "x")) {
    for (trim in c(TRUE, FALSE)) {
      expect_identical(read_column(cells, na = na, strings = "<si/>", trim_ws = trim), c(1, NA, NA, NA, NA, NA, NA),
                       info = paste(deparse(na), trim))
    }
  }
  # white space alone is empty too, trimmed or not; a header of it is no name
  expect_identical(read_column(list(num("1"), txt("   ")), na = character(), trim_ws = FALSE), c(1, NA))
  expect_named(read_rows(grid_rows(A = list(txt(" "), num("1"))), col_names = TRUE, na = character()), "")
})

test_that("NA texts that read as numbers match number cells", {
  cells <- list(num("1"), num("-999.0"), num("-999.5"), txt("-999"), num("-999", s = "1"), num("1000"))
  expect_identical(
    read_column(cells, na = "-999"),
    c(1, NA, -999.5, NA, NA, 1000)
  )
  expect_identical(
    read_column(cells, na = c("-999", "1e3"), col_types = 5L),
    c("1", NA, "-999.5", NA, NA, NA)
  )
  # a number cell equal to an NA number is NA whatever its style, and is not a date
  expect_identical(read_column(list(dated("-999"), dated("1")), na = "-999"), utc(NA, "1900-01-01"))
  # texts that only begin like numbers are not NA numbers
  expect_identical(read_column(list(num("5"), num("-999")), na = "-999x"), c(5, -999))
  # nor are texts that strtod alone reads as numbers: they match texts only
  cells <- list(num("16"), num("1e400"), txt("0x10"), txt("inf"), num("-1"))
  expect_identical(read_column(cells, na = c("0x10", "0X10", "inf", "Infinity", " -1")), c(16, Inf, NA, NA, -1))
  # a decimal NA text beyond a double's range matches the infinite number
  expect_identical(read_column(list(num("1e400"), num("-1e999"), num("2")), na = "1e999"), c(NA, -Inf, 2))
})

test_that("a long escaped NA text is still NA in a character column", {
  long <- paste0(strrep(" ", 4100), "N&amp;A")
  expect_identical(read_column(list(num("1"), txt(long)), na = "N&A"), c("1", NA))
})

# ---------------------------------------------------------------------------
# Trimming, decoding and repair of texts

test_that("trimming applies to every kind of text", {
  cells <- list(
    txt("  a  "), sst("0"), txt(" a &amp; b "),
    inl("<t xml:space=\"preserve\"> c </t>"),
    inl("<r><t xml:space=\"preserve\"> d</t></r><r><t xml:space=\"preserve\">e </t></r>"),
    sst("1")
  )
  strings <- c(si("  b  "), si("\t x \n"))
  expect_identical(
    read_column(cells, strings = strings),
    c("a", "b", "a & b", "c", "de", "x")
  )
  expect_identical(
    read_column(cells, strings = strings, trim_ws = FALSE),
    c("  a  ", "  b  ", " a & b ", " c ", " de ", "\t x \n")
  )
  # only TRUE switches trimming on
  expect_identical(read_column(list(txt(" y ")), trim_ws = NA), " y ")
})

test_that("texts are decoded, joined and repaired", {
  strings <- c(
    "<si><t>a &amp; b</t></si>",
    "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">Hello </t></r><r><t>World</t></r></si>",
    "<si><t>x</t><rPh sb=\"0\" eb=\"1\"><t>y</t></rPh><phoneticPr fontId=\"1\"/></si>",
    "<si><t>&lt;&gt;&quot;&apos;&#65;&#x42;</t></si>"
  )
  cells <- list(
    sst("0"), sst("1"), sst("2"), sst("3"), txt("a &amp; b"), txt("&amp;amp;"),
    inl("<t>a &amp; b</t>"), inl("<r><t>ab</t></r><r><t>c</t></r>"),
    inl("<t>x</t><rPh sb=\"0\" eb=\"1\"><t>y</t></rPh>")
  )
  expect_identical(
    read_column(cells, strings = strings),
    c("a & b", "Hello World", "x", "<>\"'AB", "a & b", "&amp;", "a & b", "abc", "x")
  )
})

test_that("invalid UTF-8 bytes become U+FFFD", {
  rows <- grid_rows(A = list(txt("a#b"), inl("<t>c#d</t>"), sst("0"), txt("\u00e9")))
  sheet <- charToRaw(enc2utf8(sheet_xml(rows)))
  sheet[sheet == charToRaw("#")] <- as.raw(0xFF)
  strings <- charToRaw(shared_strings_xml("<si><t>e#f</t></si>", escape = FALSE))
  strings[strings == charToRaw("#")] <- as.raw(0xC3)
  path <- write_xlsx(list(Sheet1 = sheet), shared_strings = strings, styles = test_styles())
  got <- quon:::read_native(path, col_names = FALSE)[[1]]
  expect_identical(got, c("a\ufffdb", "c\ufffdd", "e\ufffdf", "\u00e9"))
  expect_true(all(Encoding(got[c(1, 4)]) == "UTF-8"))
})

# ---------------------------------------------------------------------------
# Cell markup

test_that("formulas keep their values and error cells stay empty", {
  rows <- c(
    row_xml(1, "<c r=\"A1\"><f>1+2</f><v>3</v></c>"),
    row_xml(2, "<c r=\"A2\"><f t=\"shared\" ref=\"A2:A3\" si=\"0\">A1*2</f><v>6</v></c>"),
    row_xml(3, "<c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>12</v></c><c r=\"B3\"><v>7</v></c>"),
    row_xml(4, "<c r=\"A4\"><f>NOW()</f></c><c r=\"B4\"><v>8</v></c>"),
    row_xml(5, "<c r=\"A5\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"B5\"><v>9</v></c>"),
    row_xml(6, "<c r=\"A6\"><v>15</v></c>")
  )
  expect_identical(read_rows(rows), cols(c(3, 6, 12, NA, NA, 15), c(NA, NA, 7, 8, 9, NA)))

  strings <- c(
    row_xml(1, "<c r=\"A1\" t=\"str\"><f>A2&amp;\"x\"</f><v>3x</v></c>"),
    row_xml(2, "<c r=\"A2\" t=\"e\"><v>#N/A</v></c>"),
    row_xml(3, "<c r=\"A3\" t=\"str\"><f>A1</f><v>3x</v></c>")
  )
  expect_identical(read_rows(strings), cols(c("3x", NA, "3x")))
})

test_that("cells and rows without references follow the previous ones", {
  rows <- c(
    "<row><c><v>1</v></c><c><v>2</v></c></row>",
    "<row r=\"3\"><c r=\"D3\"><v>4</v></c><c><v>5</v></c></row>",
    "<row><c r=\"B9\"><v>6</v></c><c t=\"b\"><v>1</v></c></row>"
  )
  out <- read_rows(rows)
  expect_identical(out, cols(
    c(1, NA, NA, NA),
    c(2, NA, NA, 6),
    c(NA, NA, NA, TRUE),
    c(NA, NA, 4, NA),
    c(NA, NA, 5, NA)
  ))
})

test_that("a cell's reference gives only its column", {
  rows <- c(
    row_xml(2, "<c r=\"A9\"><v>5</v></c>", "<c r=\"B1\"><v>6</v></c>"),
    row_xml(4, "<c r=\"A4\"><v>7</v></c>")
  )
  expect_identical(read_rows(rows), cols(c(5, NA, 7), c(6, NA, NA)))
})

test_that("cell types decide how a value is read", {
  cases <- list(
    list("boolean 1", bool("1"), TRUE),
    list("boolean true", bool("true"), TRUE),
    list("boolean TRUE", bool("TRUE"), TRUE),
    list("boolean True", bool("True"), TRUE),
    list("boolean 0", bool("0"), FALSE),
    list("boolean false", bool("false"), FALSE),
    list("boolean FALSE", bool("FALSE"), FALSE),
    list("boolean fAlSe", bool("fAlSe"), FALSE),
    list("boolean empty", bool(""), NA),
    list("boolean with spaces", bool(" 1 "), TRUE),
    list("boolean TRUE with spaces", bool("\tTRUE "), TRUE),
    list("boolean t", bool("t"), NA),
    list("boolean f", bool("f"), NA),
    list("boolean 2", bool("2"), NA),
    list("boolean 10", bool("10"), NA),
    list("boolean 01", bool("01"), NA),
    list("boolean yes", bool("yes"), NA),
    list("boolean truex", bool("truex"), NA),
    list("boolean in CDATA", bool("<![CDATA[TRUE]]>"), TRUE),
    list("unknown type", list(v = "4.5", t = "x"), 4.5),
    list("explicit number", list(v = "4.5", t = "n"), 4.5),
    list("upper-case type", list(v = "2", t = "B"), 2),
    list("inline string without is, with a value", no_is, "1"),
    list("inline string with neither", markup("<c r=\"%s\" t=\"inlineStr\"><f>1</f></c>"), NA),
    list("empty value element", markup("<c r=\"%s\" t=\"b\"><v/></c>"), NA),
    list("empty cell element", markup("<c r=\"%s\" t=\"b\"/>"), NA)
  )
  for (case in cases) {
    got <- read_column(list(num("0", s = "0"), case[[2]], num("0")), col_types = 6L, strings = si("s"))
    expect_identical(got[[2]], case[[3]], info = case[[1]])
  }
  # a type attribute with an unknown value leaves a date style in force
  expect_identical(read_column(list(list(v = "1", t = "x", s = "1"))), utc("1900-01-01"))
})
