test_that("xlsx_sheets() checks its path before the native code runs", {
  missing <- file.path(tempdir(), "no-such-workbook.xlsx")
  expect_error(xlsx_sheets(missing), "does not exist: '.*no-such-workbook.xlsx'")
  expect_error(xlsx_sheets(c("a", "b")), "`path` must be a single string")
  expect_error(xlsx_sheets(NA_character_), "`path` must be a single string")
  expect_error(xlsx_sheets(1), "`path` must be a single string")
  expect_error(xlsx_sheets(tempdir()), "is a directory")
})

test_that("xlsx_sheets() expands a leading tilde", {
  home <- path.expand("~")
  skip_if(home == "~" || file.access(home, 2) != 0, "no writable home directory")
  name <- basename(tempfile("quon-tilde-", fileext = ".xlsx"))
  path <- write_xlsx_parts(list("xl/workbook.xml" = workbook_xml("home")), path = file.path(home, name))
  on.exit(unlink(path))
  expect_identical(xlsx_sheets(file.path("~", name)), "home")
})

test_that("the bundled example workbook lists its sheets", {
  path <- system.file("extdata", "example.xlsx", package = "quon")
  expect_true(nzchar(path))
  sheets <- xlsx_sheets(path)
  expect_gte(length(sheets), 2)
  expect_true(any(grepl("[^ -~]", sheets)))
})
