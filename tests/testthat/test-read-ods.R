# OpenDocument spreadsheets (.ods): content.xml holds every sheet, cells
# state their types, and rows and cells repeat. Fixtures come from the
# project's writer (helper-writers.R), from the description the .xlsb
# writer takes too, so that one workbook can be read in both formats.

test_that("a workbook reads from .ods as from .xlsb, with every argument", {
  rows <- c(list(list("id", "name", "score", "when", "flag")),
            lapply(1:6, function(i) list(i, sprintf("n%d", i), i / 2, list(date = sprintf("2020-01-%02d", i)), i %% 2 == 0)))
  description <- list(
    sheets = list(xlsb_sheet("Data", rows, hidden_rows = I(3L), hidden_cols = I(1L), merged = I("B2:B3")),
                  xlsb_sheet("Second", list(list("k"), list("v")), state = "hidden")),
    names = list(list(name = "top", ref = "Data!$A$1:$B$4")))
  ods <- write_ods(description)
  xlsb <- write_xlsb(description)
  for (args in list(list(), list(sheet = "Second"), list(range = "B2:C4", col_names = FALSE), list(skip = 2),
                    list(n_max = 2), list(range = "top"), list(skip_hidden_rows = TRUE),
                    list(skip_hidden_cols = TRUE), list(fill_merged = TRUE),
                    list(col_types = c(score = "text")))) {
    expect_identical(do.call(read_ods, c(list(ods), args)), do.call(read_xlsb, c(list(xlsb), args)),
                     info = paste(deparse(args), collapse = " "))
  }
  expect_identical(read_xlsx_sheets(ods), read_xlsx_sheets(xlsb))
  expect_identical(excel_sheets(ods), c("Data", "Second"))
  expect_identical(xlsx_sheets(ods, details = TRUE)$visibility, c("visible", "hidden"))
  expect_identical(xlsx_names(ods)$formula, "Data!$A$1:$B$4")
  expect_identical(read_excel(readBin(ods, "raw", file.size(ods))), read_excel(ods))
  # A flat OpenDocument spreadsheet, one XML file, is the same document.
  flat <- write_ods(description, path = tempfile(fileext = ".fods"))
  expect_identical(read_xlsx_sheets(flat), read_xlsx_sheets(ods))
  expect_identical(xlsx_names(flat), xlsx_names(ods))
  expect_identical(read_ods(readBin(flat, "raw", file.size(flat)), range = "top"), read_ods(ods, range = "top"))
})

test_that("OpenDocument's own cells read by the types they state", {
  path <- write_ods(list(sheets = list(xlsb_sheet("S", list(
    list("pct", "cur", "time", "text", "lines"),
    list(list(percent = 0.25), list(currency = 12.5, code = "EUR"), list(time = "PT36H30M"),
         list(p = list(list("a", list(s = 3L), "b"))), list(s = "one\ntwo")),
    list(list(percent = 1), list(currency = -1), list(time = "12:00:00"), list(s = "x", note = "a comment"),
         list(s = "p1\np2", line_breaks = TRUE)))))))
  got <- read_ods(path)
  expect_identical(got$pct, c(0.25, 1))
  expect_identical(got$cur, c(12.5, -1))
  # A duration is a time of day, read as an xlsx time is: a date-time on
  # the day before the 1900 system's first.
  expect_identical(got$time, as.POSIXct(c("1900-01-01 12:30:00", "1899-12-31 12:00:00"), tz = "UTC"))
  # text:s stands for spaces; an annotation is no part of the cell's text.
  expect_identical(got$text, c("a   b", "x"))
  expect_identical(got$lines, c("one\ntwo", "p1\np2"))

  # A formula's error as writers before calcext:value-type wrote it (a
  # number 0 showing the error's text) is an error, as in the xlsx the
  # application saves; a number that shows other text stays a number.
  errors <- write_ods(list(sheets = list(xlsb_sheet("S", list(
    list("v"),
    list(list(formula = list(n = 0, text = "#DIV/0!", calcext = FALSE))),
    list(list(formula = list(n = 0, text = "Err:502", calcext = FALSE))),
    list(list(formula = list(n = 0, text = "#N/A"))),
    list(list(formula = list(n = 3, text = "#3", calcext = FALSE))),
    list(list(n = 0, text = "#DIV/0!", calcext = FALSE)))))))
  expect_identical(read_ods(errors)$v, c(NA, NA, NA, 3, 0))
})

test_that("the null date 1904-01-01 counts a sheet's dates from 1904, as an xlsx workbook of that date system", {
  rows <- list(list(list(date = "1904-01-02"), "x"), list(list(date = "2024-02-29T06:00:00"), 1))
  for (date1904 in c(FALSE, TRUE)) {
    ods <- write_ods(list(sheets = list(xlsb_sheet("S", rows)), date1904 = date1904))
    xlsb <- write_xlsb(list(sheets = list(xlsb_sheet("S", rows)), date1904 = date1904))
    got <- read_ods(ods)
    # The header's name is the date's serial in the workbook's system.
    expect_identical(names(got), c(if (date1904) "1" else "1463", "x"), info = date1904)
    expect_identical(got, read_xlsb(xlsb), info = date1904)
    expect_identical(got[[1]], as.POSIXct("2024-02-29 06:00:00", tz = "UTC"), info = date1904)
  }
})

test_that("repeated rows and cells cost nothing where empty and repeat their value inside the range", {
  path <- write_ods(list(sheets = list(xlsb_sheet("S", list(
    list("a", "b", "c"),
    list(list(n = 7, `repeat` = 3L)),
    list(row = 1048575L, cells = list("last")))))))
  # The cells between are rows LibreOffice repeats to the sheet's end.
  expect_identical(dim(read_ods(path)), c(1048575L, 3L))
  top <- read_ods(path, n_max = 2)
  expect_identical(unname(unlist(top[1, ])), c(7, 7, 7))
  expect_identical(read_ods(path, range = "B2:C2", col_names = FALSE)[[2]], 7)
  # A few bytes that repeat a value across the whole sheet ask for more
  # cells than memory holds: an error that says so, not an exhausted machine.
  huge <- write_ods(list(sheets = list(xlsb_sheet("S", list(
    list(list(s = "x", `repeat` = 16384L)))))), path = tempfile(fileext = ".ods"))
  expect_identical(dim(read_ods(huge, col_names = FALSE)), c(1L, 16384L))
})

test_that("an .ods table reads the same on any thread count and in any chunks, in slices or on one thread", {
  # Rows that repeat move every row after them; hidden rows, a merged
  # area and a second table after the first.
  row_of <- function(r) {
    cells <- list(r, r * 1.5, sprintf("t%d", r), r %% 2 == 0)
    if (r %% 37 == 0) return(list(cells = cells, `repeat` = 3L))
    if (r %% 41 == 0) return(list(cells = cells, hidden = TRUE))
    cells
  }
  rows <- c(list(list("n", "x", "t", "b")), lapply(1:400, row_of))
  sheets <- list(xlsb_sheet("First", rows, merged = I("B3:C4")),
                 xlsb_sheet("Second", c(list(list("k")), lapply(1:300, function(r) list(-r)))))
  path <- write_ods(list(sheets = sheets))
  first <- expect_same_in_parallel(path)
  expect_identical(length(first$n), 400L + 2L * sum(1:400 %% 37 == 0))
  expect_identical(first$n[37:40], c(37, 37, 37, 38))
  expect_identical(expect_same_in_parallel(path, sheet = "Second")$k, -as.numeric(1:300))
  expect_same_in_parallel(path, sheet = 2L, window = quon:::native_window(first_row = 10L, end_row = 200L))
  expect_same_in_parallel(path, window = quon:::native_window(first_row = 30L, max_rows = 50L, fill_merged = TRUE,
                                                              skip_hidden_rows = TRUE))

  # What the count of a slice's rows reads otherwise than the parse (a row
  # tag in a comment, rows of a sub-table in a cell, a cell outside any
  # row), a document cut off inside the table, and a value past the
  # sheet's last row: the one-thread result, or its error.
  edits <- list(
    comment = function(x) sub("<table:table-row", "<!-- <table:table-row><table:table-row> --><table:table-row", x, fixed = TRUE),
    sub_table = function(x) sub("<text:p>t5</text:p>", paste0("<text:p>t5</text:p><table:table><table:table-row>",
                                "<table:table-cell/></table:table-row></table:table>"), x, fixed = TRUE),
    loose_cell = function(x) sub("</table:table-row>", "</table:table-row><table:table-cell office:value-type=\"float\" office:value=\"9\"/>", x, fixed = TRUE),
    cut_off = function(x) substr(x, 1, regexpr("<text:p>t300</text:p>", x, fixed = TRUE)),
    past_last_row = function(x) sub("</table:table>", paste0("<table:table-row table:number-rows-repeated=\"1048576\">",
                                    "<table:table-cell/></table:table-row><table:table-row><table:table-cell ",
                                    "office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>"), x, fixed = TRUE)
  )
  for (name in names(edits)) {
    edited <- edit_ods_content(path, edits[[name]])
    expect_same_in_parallel(edited, info = name)
  }
})

test_that("a row past the sheet's last, or a cell of more markup than any application writes, stops the read", {
  path <- write_ods(list(sheets = list(xlsb_sheet("S", list(list("a"), list(1), list("big"))))))
  past <- edit_ods_content(path, function(x) sub("</table:table>", paste0(
    "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell/></table:table-row>",
    "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>",
    "</table:table>"), x, fixed = TRUE))
  for (threads in c(1, 4)) {
    expect_identical(read_with(threads, past, chunk = 64), "row number 1048580 exceeds the ods limit of 1048576")
  }
  huge <- edit_ods_content(path, function(x) {
    sub("<text:p>big</text:p>", paste0("<text:p>", strrep("x", 65 * 2^20), "</text:p>"), x, fixed = TRUE)
  })
  expect_identical(read_with(1, huge), sprintf(paste0(
    "'%s': row 3 of sheet 'S' holds a cell of more than 64 MiB of markup, the most quon reads in one cell; ",
    "no spreadsheet application writes such a cell"), huge))
})

test_that("a read passes over the document only up to the sheet it asks for", {
  sheets <- list(xlsb_sheet("A", list(list("a"), list(1))), xlsb_sheet("B", list(list("b"), list(2))),
                 xlsb_sheet("C", list(list("c"), list(3))))
  path <- write_ods(list(sheets = sheets))
  # The last table cut off: the first two read whole, and the list (which
  # a listing and a missing sheet's message need) says what it is.
  cut <- edit_ods_content(path, function(x) substr(x, 1, regexpr("<text:p>c</text:p>", x, fixed = TRUE) - 1L))
  expect_identical(read_ods(cut, sheet = "B")$b, 2)
  expect_identical(read_ods(cut, sheet = 1)$a, 1)
  expect_identical(lapply(c("B", "A"), function(s) read_ods(cut, sheet = s)[[1]]), list(2, 1))
  expect_error(excel_sheets(cut), "ends inside the document", fixed = TRUE)
  expect_error(read_ods(cut, sheet = "D"), "ends inside the document", fixed = TRUE)
  expect_error(read_ods(path, sheet = "D"), "sheet 'D' not found in '.*'; its sheets are 'A', 'B', 'C'")
  expect_error(read_ods(path, sheet = 4), "its sheets are 'A', 'B', 'C'", fixed = TRUE)
  for (threads in c(1, 4)) {
    expect_identical(with_threads(threads, read_excel_sheets(path)), list(A = read_ods(path, sheet = "A"),
                     B = read_ods(path, sheet = "B"), C = read_ods(path, sheet = "C")))
  }
})

test_that("a password-protected .ods opens with its password, and never without", {
  path <- corpus_dir("ods", "calamine-pass_protected.ods")
  expect_error(read_ods(path), "is password-protected: give its password as `password`", fixed = TRUE)
  expect_error(read_ods(path, password = "wrong"), "the password given does not open it", fixed = TRUE)
  got <- read_ods(path, password = "1234")
  expect_identical(names(got)[1:3], c("String", "1", "1.1"))
  expect_identical(excel_sheets(path, password = "1234"), excel_sheets(path, password = function() "1234"))
})

test_that("damage to content.xml is an error naming the part", {
  rows <- list(list("a"), list(1), list(2))
  cases <- list(
    list(list(omit = I("content.xml")), "part 'content.xml' is missing from the archive"),
    list(list(unbalanced = list(content.xml = "unclosed")), "its part 'content.xml' ends inside the document"),
    list(list(truncate = list(content.xml = 200L)), "'content.xml'")
  )
  for (case in cases) {
    path <- write_ods(list(sheets = list(xlsb_sheet("S", rows)), damage = case[[1]]))
    expect_error(excel_sheets(path), case[[2]], fixed = TRUE, info = names(case[[1]])[1])
    # A read passes over the document only up to the end of the sheet it
    # asks for: a document that ends unclosed after a whole table still
    # gives that table's cells.
    if (names(case[[1]])[1] == "unbalanced") expect_identical(read_ods(path)$a, c(1, 2))
    else expect_error(read_ods(path), case[[2]], fixed = TRUE, info = names(case[[1]])[1])
  }
})

test_that("the corpus's .ods spreadsheets read, and as their .xlsx twins where the files agree", {
  folder <- corpus_dir("ods")
  files <- list.files(folder, pattern = "[.]ods$", full.names = TRUE)
  expect_gte(length(files), 35L)
  passwords <- c("calamine-pass_protected.ods" = "1234")
  for (file in files) {
    name <- basename(file)
    password <- corpus_password(file, passwords)
    got <- read_corpus_sheets(file, password)
    if (inherits(got, "error")) {
      # One cell repeated 10^18 times is more than memory holds.
      expect_identical(name, "calamine-issue_594_dos.ods", info = conditionMessage(got))
      expect_match(conditionMessage(got), "not enough memory", info = name)
      next
    }
    expect_identical(names(got), excel_sheets(file, password = password), info = name)
  }
  # Twins saved the same read the same. The others differ by their files:
  # sheet names written anew (1904_1900, 1904_1904, AutoFilter,
  # issue2717; their cells read the same), a header cell's letter case
  # (crlf_crlf), line ends written as carriage returns in the xlsx and as
  # paragraphs in the .ods (comments_stress_test), and formulas whose
  # results each application computed for itself (formula_stress_test:
  # NOW, TODAY, RAND, RANDBETWEEN, INFO, CHAR and CODE, and CLEAN of
  # control characters that the .ods, an XML 1.0 document, cannot hold).
  for (name in c("sheetjs-1904_1904", "sheetjs-AutoFilter")) {
    expect_identical(unname(suppressWarnings(read_xlsx_sheets(file.path(folder, paste0(name, ".ods")), .name_repair = "minimal"))),
                     unname(suppressWarnings(read_xlsx_sheets(file.path(folder, paste0(name, ".xlsx")), .name_repair = "minimal"))),
                     info = name)
  }
  for (name in c("sheetjs-author_snowman", "sheetjs-cell_style_simple", "sheetjs-defined_names_unicode",
                 "sheetjs-dpi_DPI72C12", "sheetjs-internal_link", "sheetjs-merge_cells", "sheetjs-outline",
                 "sheetjs-rich_text_stress", "sheetjs-sheet_visibility", "sheetjs-sushi")) {
    ods <- file.path(folder, paste0(name, ".ods"))
    twin <- file.path(folder, paste0(name, ".xlsx"))
    if (!file.exists(twin)) next
    expect_identical(suppressWarnings(read_xlsx_sheets(ods, .name_repair = "minimal")),
                     suppressWarnings(read_xlsx_sheets(twin, .name_repair = "minimal")), info = name)
  }
})
