# The forms `range` takes besides A1 strings: R1C1 strings, sheet names
# holding "!", the sheet a range names winning over `sheet`, and the
# cell_limits objects of cellranger; and, where readxl is installed, the
# same reads through readxl for comparison.

# Sheet "Data": a header in B2:E2 over ids (B), texts (C), an empty column
# (D) and booleans (E); row 5 is empty; a stray number sits in G9, outside
# the block. Sheets "My sheet!" and "It's" have names that need care in a
# range.
range_workbook <- function() {
  text <- function(ref, value) cell_xml(ref, v = value, t = "str")
  data <- sheet_xml(c(
    row_xml(2, text("B2", "id"), text("C2", "name"), text("D2", "gap"), text("E2", "flag")),
    row_xml(3, cell_xml("B3", 1), text("C3", "a"), cell_xml("E3", 1, t = "b")),
    row_xml(4, cell_xml("B4", 2), text("C4", "b")),
    row_xml(6, cell_xml("B6", 4), text("C6", "d"), cell_xml("E6", 0, t = "b")),
    row_xml(7, cell_xml("B7", 5)),
    row_xml(9, cell_xml("G9", 99))
  ))
  bang <- sheet_xml(c(row_xml(1, text("A1", "x"), text("B1", "y")), row_xml(2, cell_xml("A2", 7), cell_xml("B2", 8))))
  quote <- sheet_xml(c(row_xml(1, text("A1", "v")), row_xml(2, cell_xml("A2", 3))))
  write_xlsx(list(Data = data, "My sheet!" = bang, "It's" = quote))
}

# A cell_limits object as cellranger makes them, without cellranger.
limits <- function(ul, lr, sheet = NA_character_) {
  structure(list(ul = ul, lr = lr, sheet = sheet), class = "cell_limits")
}

# Unnamed columns are beside the point here; their repair messages would be noise.
withr::local_options(rlib_name_repair_verbosity = "quiet")

test_that("R1C1 references name the same cells as their A1 spelling", {
  cases <- list(
    list("R3C2:R87C4", NULL, c(3, 87), c(2, 4)),
    list("R3C2", NULL, c(3, 3), c(2, 2)),
    list("r3c2:r4c3", NULL, c(3, 4), c(2, 3)),
    list("R03C002", NULL, c(3, 3), c(2, 2)),
    list("R1C1:R1048576C16384", NULL, c(1, 1048576), c(1, 16384)),
    list("Sheet1!R1C1:R2C2", "Sheet1", c(1, 2), c(1, 2)),
    list("'It''s'!R2C1", "It's", c(2, 2), c(1, 1)),
    # Without a row and a column number a reference is A1: cells of
    # column R, and column RC.
    list("R1:R3", NULL, c(1, 3), c(18, 18)),
    list("RC1", NULL, c(1, 1), c(471, 471))
  )
  for (case in cases) {
    parsed <- quon:::parse_range(case[[1]])
    expect_identical(parsed$sheet, case[[2]], info = case[[1]])
    expect_equal(parsed$rows, case[[3]], info = case[[1]])
    expect_equal(parsed$cols, case[[4]], info = case[[1]])
  }
  path <- range_workbook()
  expect_identical(read_xlsx(path, range = "R2C2:R7C5"), read_xlsx(path, range = "B2:E7"))
  expect_identical(read_xlsx(path, range = "R3C3", col_names = FALSE), tibble::tibble(...1 = "a", .name_repair = "minimal"))
})

test_that("malformed R1C1 ranges are refused with the reason", {
  cases <- c(
    "R0C1" = "has row 0; rows are numbered from 1",
    "R1C0" = "has column 0; columns are numbered from 1",
    "R1C16385" = "has a column beyond XFD",
    "R1048577C1" = "has a row beyond 1048576",
    "R3C2:D5" = "mixes A1 and R1C1 references",
    "B3:R5C3" = "mixes A1 and R1C1 references",
    "R5C3:R3C2" = "ends in a column before the one it starts in",
    "R5C2:R3C2" = "ends in a row above the one it starts in",
    "R[1]C[1]" = "is not a cell range",
    "R1C" = "is not a cell range",
    "RC" = "names neither a cell nor a span"
  )
  path <- range_workbook()
  for (range in names(cases)) {
    expect_error(read_xlsx(path, range = range), sprintf("`range` \"%s\" %s", range, cases[[range]]),
                 fixed = TRUE, info = range)
  }
})

test_that("an unquoted sheet name runs to the last '!', a quoted one to its closing quote", {
  cases <- list(
    list("My sheet!!A1:B2", "My sheet!"),
    list("a!b!c!B3", "a!b!c"),
    list("!!A1", "!"),
    list("'My sheet!'!A1:B2", "My sheet!"),
    list("'It''s'!A1:B2", "It's"),
    list("'a''!b'!C4", "a'!b"),
    list("It's!A1", "It's")
  )
  for (case in cases) expect_identical(quon:::parse_range(case[[1]])$sheet, case[[2]], info = case[[1]])

  path <- range_workbook()
  expected <- tibble::tibble(x = 7, y = 8)
  expect_identical(read_xlsx(path, range = "My sheet!!A1:B2"), expected)
  expect_identical(read_xlsx(path, range = "'My sheet!'!A1:B2"), expected)
  expect_identical(read_xlsx(path, range = "'It''s'!A1:A2"), tibble::tibble(v = 3))
  expect_identical(read_xlsx(path, range = "It's!A1:A2"), tibble::tibble(v = 3))

  expect_error(read_xlsx(path, range = "!A1"), "has an empty sheet name", fixed = TRUE)
  expect_error(read_xlsx(path, range = "Data!"), "`range` \"Data!\" is not a cell range", fixed = TRUE)
  expect_error(read_xlsx(path, range = "A1:B2!"), "`range` \"A1:B2!\" is not a cell range", fixed = TRUE)
  expect_error(read_xlsx(path, range = "My sheet!A1"), "sheet 'My sheet' not found", fixed = TRUE)
})

test_that("the sheet a range names wins over `sheet`, with readxl's message", {
  path <- range_workbook()
  # Every message of a call, and its value.
  heard <- function(expr) {
    said <- list()
    value <- withCallingHandlers(expr, message = function(m) {
      said[[length(said) + 1L]] <<- m
      invokeRestart("muffleMessage")
    })
    list(value = value, said = said)
  }
  data_b2 <- tibble::tibble(id = c(1, 2))
  for (sheet in list(2, 3L, "My sheet!", "Data", "No such sheet")) {
    for (range in list("Data!B2:B4", limits(c(2L, 2L), c(4L, 2L), sheet = "Data"))) {
      out <- heard(read_xlsx(path, sheet = sheet, range = range))
      info <- paste(sheet, class(range))
      expect_identical(out$value, data_b2, info = info)
      expect_length(out$said, 1L)
      expect_identical(conditionMessage(out$said[[1]]),
                       "Two values given for `sheet`. Using the `sheet` found in `range`:\nData\n", info = info)
      expect_identical(class(out$said[[1]]), c("simpleMessage", "message", "condition"), info = info)
    }
  }
  # One sheet given, or none: nothing to say.
  expect_identical(heard(read_xlsx(path, range = "Data!B2:B4"))$said, list())
  expect_identical(heard(read_xlsx(path, range = limits(c(2L, 2L), c(4L, 2L), sheet = "Data")))$said, list())
  quiet <- heard(read_xlsx(path, sheet = "My sheet!", range = "A1:A2"))
  expect_identical(quiet$said, list())
  expect_identical(quiet$value, tibble::tibble(x = 7))
  expect_identical(heard(read_xlsx(path, sheet = 2, range = limits(c(1L, 1L), c(2L, 1L))))$value, tibble::tibble(x = 7))
  # The range's sheet must exist even when `sheet` names one that does.
  expect_error(suppressMessages(read_xlsx(path, sheet = 1, range = "Nope!A1")), "sheet 'Nope' not found", fixed = TRUE)
})

test_that("cell_limits objects are read as the ranges they stand for", {
  path <- range_workbook()
  cases <- list(
    list(limits(c(NA, 2L), c(NA, 3L)), "B:C"),
    list(limits(c(NA, 4L), c(NA, 4L)), "D:D"),
    list(limits(c(2L, NA), c(8L, NA)), "2:8"),
    list(limits(c(9L, NA), c(9L, NA)), "9:9"),
    list(limits(c(2L, 2L), c(4L, 5L)), "B2:E4"),
    list(limits(c(3, 3), c(3, 3)), "C3"),
    list(limits(c(1L, 1L), c(3L, 3L)), "A1:C3"),
    list(limits(c(2L, 2L), c(4L, 5L), sheet = "Data"), "Data!B2:E4"),
    list(limits(c(1L, 1L), c(2L, 2L), sheet = "My sheet!"), "'My sheet!'!A1:B2"),
    list(limits(c(1L, 1L), c(2L, 1L), sheet = "It's"), "'It''s'!A1:A2")
  )
  for (case in cases) {
    for (col_names in list(TRUE, FALSE)) {
      expect_identical(read_xlsx(path, range = case[[1]], col_names = col_names),
                       read_xlsx(path, range = case[[2]], col_names = col_names), info = case[[2]])
    }
  }
  # Open in both directions: the whole sheet, as without a range.
  expect_identical(read_xlsx(path, range = limits(c(NA, NA), c(NA, NA))), read_xlsx(path))
  expect_identical(read_xlsx(path, range = limits(c(NA_integer_, NA), c(NA_integer_, NA))), read_xlsx(path))

  # Fixed columns set how many names and types there must be.
  expect_identical(read_xlsx(path, range = limits(c(NA, 2L), c(NA, 3L)), col_names = c("p", "q"),
                             col_types = c("text", "skip")),
                   tibble::tibble(p = c("id", "1", "2", NA, "4", "5")))
  expect_error(read_xlsx(path, range = limits(c(NA, 2L), c(NA, 3L)), col_types = rep("text", 3)),
               "`col_types` has length 3 but `range` spans 2 columns", fixed = TRUE)
  expect_error(read_xlsx(path, range = limits(c(2L, 2L), c(4L, 5L)), col_names = "a"),
               "`col_names` has length 1 but `range` spans 4 columns", fixed = TRUE)
})

test_that("cell_limits that cannot be read are refused, naming `range`", {
  path <- range_workbook()
  cases <- list(
    # Corners that are not cells of a sheet.
    list(limits(c(0L, 1L), c(2L, 2L)), "`range` cell_limits(c(0, 1), c(2, 2)) has row 0; rows are numbered from 1"),
    list(limits(c(1L, -1L), c(2L, 2L)), "has column -1; columns are numbered from 1"),
    list(limits(c(1L, 1L), c(1048577L, 2L)), "has a row beyond 1048576"),
    list(limits(c(NA, 1L), c(NA, 16385L)), "has a column beyond XFD"),
    list(limits(c(3L, 1L), c(2L, 2L)), "ends in a row above the one it starts in"),
    list(limits(c(1L, 3L), c(2L, 2L)), "ends in a column before the one it starts in"),
    # Malformed objects.
    list(limits(1L, c(2L, 2L)), "`ul` and `lr` are not pairs of whole numbers"),
    list(limits(c(1L, 1L), c("2", "2")), "`ul` and `lr` are not pairs of whole numbers"),
    list(limits(c(1.5, 1), c(2, 2)), "`ul` and `lr` are not pairs of whole numbers"),
    list(limits(c(1, Inf), c(2, 2)), "`ul` and `lr` are not pairs of whole numbers"),
    list(structure(list(sheet = NA_character_), class = "cell_limits"), "`ul` and `lr` are not pairs"),
    list(limits(c(1L, 1L), c(2L, 2L), sheet = 1), "`sheet` is not a single sheet name or NA"),
    list(limits(c(1L, 1L), c(2L, 2L), sheet = c("a", "b")), "`sheet` is not a single sheet name or NA"),
    list(limits(c(1L, 1L), c(2L, 2L), sheet = ""), "has an empty sheet name")
  )
  for (case in cases) {
    expect_error(read_xlsx(path, range = case[[1]]), case[[2]], fixed = TRUE, info = case[[2]])
  }
  # Other objects are not ranges at all.
  for (range in list(list(ul = c(1, 1), lr = c(2, 2)), NA, 1, c("A1", "B2"), factor("A1"))) {
    expect_error(read_xlsx(path, range = range),
                 "`range` must be a single string, such as \"B3:D87\" or \"Sheet1!B3:D87\", or a cell_limits object",
                 fixed = TRUE, info = deparse(range))
  }
})

test_that("every range form reads what readxl reads", {
  skip_unless_readxl_reference()
  skip_if_not_installed("cellranger")
  path <- range_workbook()
  six <- c("id", "name", "gap", "flag", "f", "g")
  cases <- list(
    list(range = cellranger::cell_cols("B:C")),
    list(range = cellranger::cell_cols(2:5)),
    list(range = cellranger::cell_cols("C")),
    list(range = cellranger::cell_cols("B:E"), col_types = c("numeric", "text", "skip", "logical")),
    list(range = cellranger::cell_cols(c("B", "C")), col_names = c("p", "q")),
    list(range = cellranger::cell_rows(2:8)),
    list(range = cellranger::cell_rows(2:10), col_names = six),
    list(range = cellranger::cell_rows(1:3), col_names = c("p", "q", "r", "s")),
    list(range = cellranger::cell_rows(9)),
    list(range = cellranger::cell_rows(c(NA, 4)), col_names = c("p", "q", "r", "s")),
    list(range = cellranger::cell_limits(c(2, 2), c(4, 5))),
    list(range = cellranger::cell_limits(c(1, 1), c(3, 3)), col_names = c("p", "q", "r")),
    list(range = cellranger::cell_limits(c(6, 2), c(12, 3)), col_names = c("p", "q")),
    list(range = cellranger::cell_limits(), col_names = six),
    list(range = cellranger::cell_limits(c(2, 2), c(4, 3), sheet = "Data")),
    list(range = cellranger::cell_limits(c(1, 1), c(2, 2), sheet = "My sheet!")),
    list(range = cellranger::anchored("B2", dim = c(3, 2))),
    list(range = cellranger::anchored("B2", dim = c(3, 2), col_names = TRUE)),
    list(range = cellranger::anchored("C3", dim = c(2, 2)), col_names = c("p", "q")),
    list(range = cellranger::anchored("B2", input = data.frame(a = 1:4, b = 1:4))),
    list(range = "R2C2:R7C3"),
    list(range = "R4C3", col_names = "p"),
    list(range = "Data!R2C2:R4C5"),
    list(range = "My sheet!!A1:B2"),
    list(range = "'My sheet!'!A1:B2"),
    list(range = "b2:c4"),
    list(range = "$B$2:$E$7", col_types = "text"),
    list(range = "A1:H12", col_names = c("p", six, "h")),
    # One end given and the other open: the given end holds, empty rows and
    # columns included; the open one runs to the last cell with a value.
    list(range = cellranger::cell_limits(c(2, NA), c(NA, NA))),
    list(range = cellranger::cell_limits(c(1, 2), c(NA, 4))),
    list(range = cellranger::cell_limits(c(4, 4), c(NA, NA)), col_names = FALSE),
    list(range = cellranger::cell_limits(c(3, 1), c(NA, NA)), col_names = FALSE),
    list(range = cellranger::cell_limits(c(1, NA), c(5, NA)), col_names = FALSE),
    list(range = cellranger::cell_limits(c(NA, NA), c(6, 3))),
    list(range = cellranger::cell_limits(c(NA, 3), c(NA, NA))),
    list(range = cellranger::cell_limits(c(NA, NA), c(NA, 4))),
    # Open ends and no cell inside: nothing at all.
    list(range = cellranger::cell_limits(c(10, 2), c(NA, 4))),
    list(range = cellranger::cell_cols("H:I")),
    list(range = cellranger::cell_rows(20:22)),
    list(range = "A20:B22", col_names = FALSE)
  )
  for (case in cases) {
    info <- paste(deparse(case), collapse = "")
    expect_identical(do.call(read_xlsx, c(list(path), case)), do.call(readxl::read_xlsx, c(list(path), case)),
                     info = info)
  }

  # The sheet a range names, against `sheet`: the same value and the same
  # message.
  said <- function(reader, ...) {
    m <- NULL
    value <- withCallingHandlers(reader(path, ...), message = function(c) {
      m <<- c
      invokeRestart("muffleMessage")
    })
    list(value = value, message = conditionMessage(m), class = class(m))
  }
  for (args in list(list(sheet = 2, range = "Data!B2:C4"), list(sheet = "Data", range = "Data!B2:C4"),
                    list(sheet = 3, range = cellranger::cell_limits(c(1, 1), c(2, 2), sheet = "My sheet!")))) {
    expect_identical(do.call(said, c(list(read_xlsx), args)), do.call(said, c(list(readxl::read_xlsx), args)),
                     info = paste(deparse(args), collapse = ""))
  }
})
