# col_types by column name: which columns a name sets, in every reader and
# format, with a range, skip and given names; and the errors for names a
# sheet does not have and for vectors that name some types only.

# A sheet "id, amount, note, when" over two rows; its header cells are
# shared strings but for "note", an inline one, as writers mix them.
orders_rows <- function(top = 1, left = "A") {
  col <- function(i) LETTERS[match(left, LETTERS) + i - 1L]
  ref <- function(i, r) paste0(col(i), r)
  header <- c(cell_xml(ref(1, top), 0, t = "s"), cell_xml(ref(2, top), 1, t = "s"),
              cell_xml(ref(3, top), "note", t = "str"), cell_xml(ref(4, top), 2, t = "s"))
  data <- lapply(1:2, function(k) {
    r <- top + k
    c(cell_xml(ref(1, r), 100 + k), cell_xml(ref(2, r), 2.5 * k), cell_xml(ref(3, r), paste("n", k), t = "str"),
      cell_xml(ref(4, r), 45000 + k, s = "1"))
  })
  c(row_xml(top, header), vapply(seq_along(data), function(k) row_xml(top + k, data[[k]]), ""))
}
orders_strings <- function() shared_strings_xml(c("id", "amount", "when"))

orders_xlsx <- function(...) {
  write_xlsx(list(Orders = sheet_xml(orders_rows(...))), shared_strings = orders_strings(), styles = test_styles())
}

orders_xls <- function() {
  cells <- c(list(xls_text(1, 1, "id"), xls_text(1, 2, "amount"), xls_label(1, 3, "note"), xls_text(1, 4, "when")),
             unlist(lapply(1:2, function(k) {
               list(xls_number(k + 1, 1, 100 + k), xls_number(k + 1, 2, 2.5 * k), xls_label(k + 1, 3, paste("n", k)),
                    xls_number(k + 1, 4, 45000 + k, style = 1))
             }), recursive = FALSE))
  write_xls(list(Orders = cells))
}

test_that("named types set their columns and the others are guessed, in every reader and format", {
  expected <- tibble::tibble(id = c(101, 102), amount = c("2.5", "5"), when = utc("2023-03-16", "2023-03-17"))
  by_position <- c("guess", "text", "skip", "guess")
  for (path in list(orders_xlsx(), orders_xls())) {
    for (reader in list(read_xlsx, read_excel, read_xls)) {
      got <- reader(path, col_types = c(note = "skip", amount = "text"))
      expect_identical(got, expected)
      expect_identical(got, reader(path, col_types = by_position))
    }
    sheets <- read_xlsx_sheets(path, col_types = c(note = "skip", amount = "text"))
    expect_identical(sheets, list(Orders = expected))
    expect_identical(read_excel_sheets(path, col_types = c(amount = "text", note = "skip")), sheets)
  }
  # One named type is not recycled: it sets its column alone.
  one <- read_xlsx(orders_xlsx(), col_types = c(id = "text"))
  expect_identical(vapply(one, function(x) class(x)[1], ""),
                   c(id = "character", amount = "numeric", note = "character", when = "POSIXct"))
})

test_that("names resolve alike on every thread count and cut of the sheet", {
  path <- orders_xlsx()
  by_name <- quon:::check_col_types(c(note = "skip", amount = "text"), NA_real_)
  serial <- expect_same_in_parallel(path, col_types = by_name)
  expect_identical(serial, quon:::read_native(path, col_types = c(0L, 5L, 1L, 0L)))
})

test_that("names find the header of a range, after skip, and of a table", {
  shifted <- orders_xlsx(top = 3, left = "B")
  want <- c(amount = "text", when = "numeric", note = "skip")
  expected <- tibble::tibble(id = c(101, 102), amount = c("2.5", "5"), when = c(45001, 45002))
  # The dates of a column asked for as numbers say so.
  expected <- list(value = expected,
                   warnings = "2 dates in column 'when' were read as their serial numbers (first at E4)")
  expect_identical(with_warnings(read_xlsx(shifted, range = "B3:E5", col_types = want)), expected)
  expect_identical(with_warnings(read_xlsx(shifted, range = cellranger::cell_rows(3:5), col_types = want)), expected)
  expect_identical(with_warnings(read_xlsx(shifted, skip = 2, col_types = want)), expected)
  # A range that starts at the second column has no "id".
  expect_identical(read_xlsx(shifted, range = "C3:E4", col_types = c(note = "skip")),
                   tibble::tibble(amount = 2.5, when = utc("2023-03-16")))
  # A table's columns come from the table, as names given in col_names.
  sales <- quon_example("sales.xlsx")
  table <- read_xlsx(sales, range = "Orders", col_types = c(date = "skip", amount = "text"))
  expect_identical(table, read_xlsx(sales, range = "Orders", col_types = c("guess", "guess", "skip", "text")))
  expect_identical(names(table), c("order", "region", "amount"))
})

test_that("a name matches the repaired names first, then the header as written", {
  # Header "x", (empty), "x", "a b": unique repair makes x...1, ...2, x...3.
  rows <- c(row_xml(1, cell_xml("A1", "x", t = "str"), cell_xml("C1", "x", t = "str"), cell_xml("D1", "a b", t = "str")),
            row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2), cell_xml("C2", 3), cell_xml("D2", 4)))
  path <- sheet_file(rows)
  types <- function(...) {
    got <- suppressMessages(read_xlsx(path, ...))
    vapply(got, function(x) class(x)[1], "")
  }
  cases <- list(
    list(col_types = c("...2" = "text"), want = c("numeric", "character", "numeric", "numeric")),
    list(col_types = c(x = "text"), want = c("character", "numeric", "character", "numeric")),
    list(col_types = c(x...3 = "text"), want = c("numeric", "numeric", "character", "numeric")),
    # Both find x...3: the repaired name's type wins, wherever it stands.
    list(col_types = c(x...3 = "logical", x = "text"), want = c("character", "numeric", "logical", "numeric")),
    list(col_types = c(x = "text", x...3 = "logical"), want = c("character", "numeric", "logical", "numeric")),
    list(col_types = c("a b" = "text"), .name_repair = "universal",
         want = c("numeric", "numeric", "numeric", "character")),
    list(col_types = c(a.b = "text"), .name_repair = "universal",
         want = c("numeric", "numeric", "numeric", "character")),
    list(col_types = c(x = "text"), .name_repair = "minimal", want = c("character", "numeric", "character", "numeric")),
    list(col_types = c(X = "text"), .name_repair = toupper, want = c("character", "numeric", "character", "numeric")),
    list(col_types = c("...4" = "text"), skip = 1, col_names = FALSE, want = c("numeric", "numeric", "numeric", "character")),
    list(col_types = c(d = "skip", b = "text"), skip = 1, col_names = c("a", "b", "c", "d"), want = c("numeric", "character", "numeric"))
  )
  for (case in cases) {
    args <- case[names(case) != "want"]
    expect_identical(unname(do.call(types, args)), case$want, info = deparse(case$col_types))
  }
  # Header cells are named as trim_ws reads them.
  padded <- sheet_file(c(row_xml(1, cell_xml("A1", " p ", t = "str")), row_xml(2, cell_xml("A2", 1))))
  expect_identical(read_xlsx(padded, col_types = c(p = "text")), tibble::tibble(p = "1"))
  expect_identical(read_xlsx(padded, trim_ws = FALSE, col_types = c(" p " = "text")), tibble::tibble(" p " = "1"))
})

test_that("name repair tells of its changes once, and a failed repair is its own error", {
  rows <- c(row_xml(1, cell_xml("A1", "x", t = "str"), cell_xml("B1", "x", t = "str")),
            row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2)))
  path <- sheet_file(rows)
  messages <- character()
  got <- withCallingHandlers(read_xlsx(path, col_types = c(x...2 = "text")), message = function(m) {
    messages <<- c(messages, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  expect_identical(got, tibble::tibble(x...1 = 1, x...2 = "2"))
  expect_length(messages, 1L)
  expect_match(messages, "New names", fixed = TRUE)
  # "check_unique" refuses the duplicates; the names as written still
  # resolve, and the result's repair raises the error it raises without
  # col_types.
  expect_error(read_xlsx(path, col_types = c(x = "text"), .name_repair = "check_unique"),
               class = "vctrs_error_names_must_be_unique")
})

test_that("a name the sheet lacks is an error that lists the sheet's columns", {
  path <- orders_xlsx()
  errors <- list(
    list(col_types = c(amount = "text", Note = "skip"),
         error = paste0("`col_types` names a column that the sheet does not have: \"Note\"; ",
                        "its columns are \"id\", \"amount\", \"note\", \"when\".")),
    list(col_types = c(total = "text", id = "text", tax = "numeric"),
         error = paste0("`col_types` names columns that the sheet does not have: \"total\", \"tax\"; ",
                        "its columns are \"id\", \"amount\", \"note\", \"when\".")),
    list(col_types = c(when = "text"), range = "A1:A3",
         error = "`col_types` names a column that the sheet does not have: \"when\"; its column is \"id\"."),
    list(col_types = c(...1 = "text"), range = "A1:B3", .name_repair = "minimal",
         error = "`col_types` names a column that the sheet does not have: \"...1\"; its columns are \"id\", \"amount\".")
  )
  for (case in errors) {
    args <- c(list(path), case[names(case) != "error"])
    expect_error(do.call(read_xlsx, args), case$error, fixed = TRUE, info = case$error)
  }
  expect_error(read_xlsx(write_xlsx(list(Empty = sheet_xml())), col_types = c(id = "text")),
               "`col_types` names a column that the sheet does not have: \"id\"; it has no columns.", fixed = TRUE)
  # A wide sheet's list stops short of R's limit on a message's length.
  wide <- sheet_file(row_xml(1, vapply(1:300, function(i) {
    cell_xml(paste0(col_letters(i), "1"), sprintf("column_%03d", i), t = "str")
  }, "")))
  message <- tryCatch(read_xlsx(wide, col_types = c(total = "text")), error = conditionMessage)
  expect_match(message, "its columns are \"column_001\", \"column_002\", .* and [0-9]+ more\\.$")
  expect_lt(nchar(message, type = "bytes"), 700)
})

test_that("read_xlsx_sheets names the sheet that lacks a named column", {
  path <- write_xlsx(list(
    Jan = sheet_xml(orders_rows()),
    Feb = sheet_xml(c(row_xml(1, cell_xml("A1", 0, t = "s")), row_xml(2, cell_xml("A2", 7))))
  ), shared_strings = orders_strings(), styles = test_styles())
  expect_error(read_xlsx_sheets(path, col_types = c(amount = "text")),
               "`col_types` names a column that sheet 'Feb' does not have: \"amount\"; its column is \"id\".",
               fixed = TRUE)
  expect_identical(read_xlsx_sheets(path, col_types = c(id = "text")),
                   list(Jan = read_xlsx(path, "Jan", col_types = c("text", "guess", "guess", "guess")),
                        Feb = tibble::tibble(id = "7")))
})

test_that("types that name some columns and not others, or one twice, are refused before the read", {
  path <- orders_xlsx()
  mixed <- "`col_types` names some types and not others: name every type, as in c(amount = \"text\", note = \"skip\"), or none."
  expect_error(read_xlsx(path, col_types = c(amount = "text", "skip")), mixed, fixed = TRUE)
  expect_error(read_xlsx(path, col_types = stats::setNames(c("text", "skip"), c("amount", NA))), mixed, fixed = TRUE)
  expect_error(read_xlsx_sheets(path, col_types = c("text", note = "skip")), mixed, fixed = TRUE)
  expect_error(read_xlsx(path, col_types = c(id = "text", amount = "text", id = "skip")),
               "`col_types` names \"id\" more than once.", fixed = TRUE)
  expect_error(read_xlsx(path, col_types = c(id = "txt")), "unknown type \"txt\"", fixed = TRUE)
  # Names all empty name nothing: the types go by position, as before.
  expect_identical(with_warnings(read_xlsx(path, col_types = stats::setNames(rep("text", 4), rep("", 4)))),
                   with_warnings(read_xlsx(path, col_types = "text")))
  # Given names are one per column of the range when types go by name.
  expect_error(read_xlsx(path, col_names = c("a", "b", "c"), col_types = c(b = "skip")),
               "'col_names' has length 3 but the sheet has 4 columns; with 'col_types' by name, give one name per column",
               fixed = TRUE)
  expect_error(read_xlsx(path, range = "A1:D3", col_names = c("a", "b", "c"), col_types = c(b = "skip")),
               "`col_names` has length 3 but `range` spans 4 columns.", fixed = TRUE)
})
