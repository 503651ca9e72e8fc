# File names are text like any other: a workbook whose name holds letters
# from outside ASCII opens, is listed, read and named in messages as R
# shows that name. On Windows the name reaches the system as UTF-16; on
# Linux and macOS as the bytes of the session's encoding, UTF-8 here.

non_ascii_name <- function(ext) {
  name <- paste0("donn\u00e9es-\u6771\u4eac-stra\u00dfe.", ext)
  # A session whose encoding cannot spell the name has no such file name.
  if (!identical(enc2utf8(enc2native(name)), name)) skip("the session's encoding cannot spell a non-ASCII file name")
  file.path(withr::local_tempdir(.local_envir = parent.frame()), name)
}

test_that("a workbook whose file name is not ASCII reads as its copy under a plain name does", {
  cases <- list(
    list(ext = "xlsx", source = quon_example("example.xlsx")),
    list(ext = "xls", source = quon_example("inventory.xls"))
  )
  for (case in cases) {
    path <- non_ascii_name(case$ext)
    expect_true(file.copy(case$source, path))
    expect_identical(xlsx_sheets(path), xlsx_sheets(case$source), info = case$ext)
    expect_identical(read_excel(path), read_excel(case$source), info = case$ext)
    expect_identical(read_xlsx_sheets(path), read_xlsx_sheets(case$source), info = case$ext)
    # Read through the native library's own open as well as through R's
    # connections: a raw vector has no name to open.
    expect_identical(read_excel(readBin(path, "raw", file.size(path))), read_excel(case$source), info = case$ext)
  }
})

test_that("messages name a non-ASCII file as it is spelt", {
  path <- non_ascii_name("xlsx")
  writeLines("not a workbook", path)
  err <- expect_error(read_xlsx(path))
  expect_true(grepl(basename(path), conditionMessage(err), fixed = TRUE))
  missing <- file.path(dirname(path), paste0("absent-", basename(path)))
  err <- expect_error(read_xlsx(missing))
  expect_true(grepl(basename(missing), conditionMessage(err), fixed = TRUE))
})
