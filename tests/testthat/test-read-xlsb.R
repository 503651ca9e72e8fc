# Excel binary workbooks (.xlsb): the same package as xlsx, its parts
# streams of records. Fixtures come from the project's writer
# (helper-xlsb.R); the corpus's real files, and their .xlsx twins, show
# that they read as the same workbook saved as .xlsx does.

cells_book <- function() {
  write_xlsb(list(sheets = list(
    xlsb_sheet("Cells", list(
      list("num", "text", "flag", "when", "formula", "err"),
      list(1, "a", TRUE, list(date = "2020-01-02"), list(formula = 3), list(error = "#N/A")),
      list(list(n = 2.5, real = TRUE), list(s = "b", inline = TRUE), FALSE, list(date = "2020-03-04T12:00:00"),
           list(formula = "x"), list(error = "#DIV/0!")),
      list(-12345678901, list(blank = TRUE, style = "date"), list(formula = TRUE), NULL,
           list(formula = list(error = "#REF!")), 7))),
    xlsb_sheet("Other", list(list("k"), list(1)), state = "hidden"))))
}

test_that("every kind of cell reads as the same cell of an xlsx sheet does", {
  path <- cells_book()
  got <- read_xlsb(path)
  # Errors are NA, a blank cell with a date's style is no value, and a
  # formula reads as its cached value.
  expect_identical(got$num, c(1, 2.5, -12345678901))
  expect_identical(got$text, c("a", "b", NA))
  expect_identical(got$flag, c(TRUE, FALSE, TRUE))
  expect_identical(got$when, as.POSIXct(c("2020-01-02 00:00:00", "2020-03-04 12:00:00", NA), tz = "UTC"))
  expect_identical(got$formula, c("3", "x", NA))
  expect_identical(got$err, c(NA, NA, 7))
  # Every reader name reads it, whatever the file is called.
  renamed <- tempfile(fileext = ".xlsx")
  file.copy(path, renamed)
  expect_identical(read_excel(renamed), got)
  expect_identical(read_xls(path), got)
  expect_identical(read_xlsx(readBin(path, "raw", file.size(path))), got)
  expect_identical(excel_sheets(path), c("Cells", "Other"))
  sheets <- xlsx_sheets(path, details = TRUE)
  expect_identical(sheets$visibility, c("visible", "hidden"))
  expect_identical(sheets$kind, c("worksheet", "worksheet"))
  expect_identical(sheets$dimension, c("A1:F4", "A1:A2"))
  expect_identical(names(read_xlsx_sheets(path)), c("Cells", "Other"))
})

test_that("the read's arguments work on an .xlsb as on an .xlsx", {
  rows <- c(list(list("id", "name", "score", "note")),
            lapply(1:8, function(i) list(i, sprintf("n%d", i), i / 2, if (i %% 2) " pad " else "NA")))
  path <- write_xlsb(list(
    sheets = list(xlsb_sheet("Data", rows, hidden_rows = I(3L), hidden_cols = I(1L), merged = I("D2:D3"),
                             tables = list(list(name = "Scores", ref = "A1:C9", columns = c("id", "name", "score"))))),
    names = list(list(name = "top", ref = "Data!$A$1:$B$4"))))
  full <- read_xlsb(path)
  expect_identical(full$id, as.numeric(1:8))
  cases <- list(
    list(args = list(range = "B2:C4", col_names = FALSE), rows = 3L, cols = 2L, first = "n1"),
    list(args = list(range = "Data!A1:B3"), rows = 2L, cols = 2L, first = 1),
    list(args = list(range = cell_rows(1:3)), rows = 2L, cols = 4L, first = 1),
    list(args = list(skip = 2, col_names = FALSE), rows = 7L, cols = 4L, first = 2),
    list(args = list(n_max = 3), rows = 3L, cols = 4L, first = 1),
    list(args = list(range = "top"), rows = 3L, cols = 2L, first = 1),
    list(args = list(range = "Scores"), rows = 8L, cols = 3L, first = 1),
    list(args = list(skip_hidden_rows = TRUE), rows = 7L, cols = 4L, first = 1),
    list(args = list(skip_hidden_cols = TRUE), rows = 8L, cols = 3L, first = 1)
  )
  for (case in cases) {
    got <- do.call(read_xlsb, c(list(path), case$args))
    info <- paste(deparse(case$args), collapse = " ")
    expect_identical(dim(got), c(case$rows, case$cols), info = info)
    expect_identical(got[[1]][[1]], case$first, info = info)
  }
  expect_identical(read_xlsb(path, skip_hidden_rows = TRUE)$id, c(1, 2, 4, 5, 6, 7, 8))
  expect_identical(names(read_xlsb(path, skip_hidden_cols = TRUE)), c("id", "score", "note"))
  expect_identical(read_xlsb(path, na = "NA")$note[1:2], c("pad", NA))
  expect_identical(read_xlsb(path, trim_ws = FALSE)$note[1], " pad ")
  expect_identical(read_xlsb(path, fill_merged = TRUE)$note[1:2], c("pad", "pad"))
  typed <- read_xlsb(path, col_types = c(score = "text", id = "skip"))
  expect_identical(names(typed), c("name", "score", "note"))
  expect_identical(typed$score[1:2], c("0.5", "1"))
  expect_identical(xlsx_names(path)$formula, "Data!$A$1:$B$4")
  tables <- xlsx_tables(path)
  expect_identical(tables$name, "Scores")
  expect_identical(tables$range, "A1:C9")
  expect_identical(tables$columns[[1]], c("id", "name", "score"))
})

test_that("the 1904 date system and shared strings of every form read as written", {
  path <- write_xlsb(list(date1904 = TRUE, sheets = list(xlsb_sheet("S", list(
    list("d", "s"),
    list(list(date = "1904-01-02"), list(s = "rich", runs = list(list(0, 1), list(2, 0)))),
    list(list(date = "2030-06-30T06:00:00"), list(s = "\u00e9t\u00e9 \u2603", phonetic = "ph")))))))
  got <- read_xlsb(path)
  expect_identical(got$d, as.POSIXct(c("1904-01-02 00:00:00", "2030-06-30 06:00:00"), tz = "UTC"))
  expect_identical(got$s, c("rich", "\u00e9t\u00e9 \u2603"))
})

test_that("a record that runs past its part is an error naming the part; other damage reads as xlsx's does", {
  rows <- list(list("a", "b"), list(1, "x"), list(2, "y"))
  damaged <- function(damage = NULL) write_xlsb(c(list(sheets = list(xlsb_sheet("S", rows))), if (length(damage)) list(damage = damage)))
  cut <- "'%s' is damaged: a record of part '%s' runs past the part's end"
  for (part in c("xl/workbook.bin", "xl/sharedStrings.bin", "xl/styles.bin")) {
    path <- damaged(list(overrun = I(part)))
    expect_error(read_xlsb(path), sprintf(cut, path, part), fixed = TRUE, info = part)
  }
  path <- damaged(list(overrun = I("xl/worksheets/sheet1.bin")))
  expect_error(read_xlsb(path),
               sprintf("'%s' is damaged: a record of part 'xl/worksheets/sheet1.bin' of sheet 'S' runs past the part's end",
                       path), fixed = TRUE)
  # The listing needs only the workbook part.
  expect_identical(excel_sheets(path), "S")
  path <- damaged(list(omit = I("xl/worksheets/sheet1.bin")))
  expect_error(read_xlsb(path), "part 'xl/worksheets/sheet1.bin' of sheet 'S' is missing from the archive",
               fixed = TRUE)
  # Cells pointing at a shared-strings table the package lacks are NA, as
  # xlsx's are, with the same warning.
  path <- damaged(list(omit = I("xl/sharedStrings.bin")))
  expect_warning(got <- read_xlsb(path, col_names = FALSE), "4 cells point at shared strings the workbook lacks")
  expect_identical(got[[1]], c(NA, 1, 2))
  # Wide headers, a lying dimension and lying string counts change nothing.
  expected <- read_xlsb(damaged())
  for (damage in list(list(type_bytes = 2, size_bytes = 4), list(dimension = list("0" = c(0, 0, 0, 0))),
                      list(sst_counts = c(1, 1)), list(no_end = I("xl/worksheets/sheet1.bin")))) {
    expect_identical(read_xlsb(damaged(damage)), expected, info = names(damage)[1])
  }
})

test_that("the corpus's .xlsb workbooks read as their .xlsx twins", {
  folder <- corpus_dir("xlsb")
  files <- list.files(folder, pattern = "[.]xlsb$", full.names = TRUE)
  expect_gte(length(files), 70L)
  passwords <- c("poi-protected_passtika.xlsb" = "tika")
  # Where a twin differs, it is for a reason of the files, not of the reader:
  # volatile formulas (RAND, NOW, TODAY) cached anew when the twin was
  # saved, formulas the twin holds without a cached value, and one twin
  # that is another workbook.
  unlike <- list("sheetjs-formula_stress_test.xlsb" = c("Date", "Math"),
                 "sheetjs-wtf_path.xlsb" = "SheetJS",
                 "sheetjs-issue2717_issue2717.xlsb" = NA)
  twins <- 0L
  for (file in files) {
    name <- basename(file)
    password <- corpus_password(file, passwords)
    got <- read_corpus_sheets(file, password)
    if (inherits(got, "error")) {
      # Only a workbook whose password the corpus does not give fails.
      expect_match(conditionMessage(got), "is password-protected", info = name)
      next
    }
    expect_identical(names(got), excel_sheets(file, password = password), info = name)
    twin <- sub("[.]xlsb$", ".xlsx", file)
    if (!file.exists(twin) || identical(unlike[[name]], NA)) next
    twins <- twins + 1L
    expected <- suppressWarnings(read_xlsx_sheets(twin, password = password, .name_repair = "minimal"))
    expect_identical(names(got), names(expected), info = name)
    for (sheet in setdiff(names(expected), unlike[[name]])) {
      expect_identical(got[[sheet]], expected[[sheet]], info = paste(name, sheet))
    }
    if (has_readxl_reference()) {
      # readxl 1.6.0 reads the twin's numbers, dates and logicals as quon
      # reads the .xlsb's; its texts differ where quon's xlsx reading does
      # (numbers shown as their shortest text, _x000D_ escapes decoded), in
      # the cells and in the names.
      first <- names(expected)[1]
      if (!first %in% unlike[[name]] && nrow(expected[[first]]) > 0) {
        theirs <- suppressWarnings(suppressMessages(readxl::read_excel(twin, sheet = first, .name_repair = "minimal")))
        kept <- !vapply(theirs, is.character, TRUE)
        expect_identical(unname(vapply(got[[first]], function(x) class(x)[1], "")),
                         unname(vapply(theirs, function(x) class(x)[1], "")), info = name)
        expect_equal(as.data.frame(got[[first]])[kept], as.data.frame(theirs)[kept], info = name, ignore_attr = TRUE)
      }
    }
  }
  expect_gte(twins, 40L)
})
