# Workbooks saved by a desktop spreadsheet application: every sheet of every
# file must read, with the default window, a header row and na = "".

read_every_sheet <- function(path) {
  .Call(quon:::C_read_xlsx_all, path, NULL, TRUE, TRUE, quon:::native_window(), NULL, "", NULL)
}

test_that("every sheet of every corpus workbook reads without an error", {
  files <- list.files(corpus_dir("excel-written"), pattern = "\\.xlsx$", full.names = TRUE)
  expect_gt(length(files), 100)
  failures <- character()
  for (path in files) {
    result <- tryCatch(read_every_sheet(path), error = function(e) conditionMessage(e))
    if (is.character(result)) {
      failures <- c(failures, paste0(basename(path), ": ", result))
      next
    }
    if (!identical(names(result), xlsx_sheets(path))) {
      failures <- c(failures, paste0(basename(path), ": sheet names differ"))
    }
  }
  expect_identical(failures, character())
})

test_that("chartsheets read as empty sheets", {
  path <- corpus_dir("excel-written", "chartsheet01.xlsx")
  result <- read_every_sheet(path)
  empty <- Filter(function(sheet) length(sheet) == 0L, result)
  expect_gte(length(empty), 1L)
  for (sheet in empty) expect_identical(names(sheet), character())
})
