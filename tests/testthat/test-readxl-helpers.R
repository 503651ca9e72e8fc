# readxl's helpers under readxl's names: readxl_example() and quon's own
# copies of readxl's example workbooks, excel_format(), format_from_ext(),
# format_from_signature() and readxl_progress(). readxl's help examples
# themselves run in test-readxl-examples.R.

readxl_names <- c("clippy.xls", "clippy.xlsx", "datasets.xls", "datasets.xlsx", "deaths.xls", "deaths.xlsx",
                  "geometry.xls", "geometry.xlsx", "type-me.xls", "type-me.xlsx")
ours_folder <- system.file("extdata", "readxl", package = "quon")
ours <- function(name) file.path(ours_folder, name)

test_that("readxl_example() gives readxl's own files where readxl is installed", {
  skip_if_not_installed("readxl")
  expect_identical(readxl_example(), readxl::readxl_example())
  for (name in readxl_example()) expect_identical(readxl_example(name), readxl::readxl_example(name))
})

test_that("readxl_example() falls back to quon's workbooks of the same names where readxl has none", {
  expect_identical(quon:::example_files(ours_folder), readxl_names)
  # No readxl (system.file() gives ""), or a readxl folder without files.
  empty <- withr::local_tempdir()
  dir.create(file.path(empty, "not-a-workbook"))
  for (theirs in c("", empty)) expect_identical(quon:::readxl_examples_folder(theirs), ours_folder)
  if (requireNamespace("readxl", quietly = TRUE)) {
    theirs <- system.file("extdata", package = "readxl")
    expect_identical(quon:::readxl_examples_folder(theirs), theirs)
  }
  # quon's own examples stay apart: the folder of readxl's names is not one.
  expect_false("readxl" %in% quon_example())
  expect_error(quon_example("readxl"), "is not an example workbook")
})

test_that("a name that is no example of readxl's is an error that lists them", {
  for (name in c("nope.xlsx", "DATASETS.XLSX", "../DESCRIPTION", "")) {
    error <- expect_error(readxl_example(name), sprintf("`path` \"%s\" is not an example workbook", name),
                          fixed = TRUE)
    expect_match(conditionMessage(error), paste0("\"", readxl_example(), "\"", collapse = ", "), fixed = TRUE)
  }
  expect_error(readxl_example(c("clippy.xls", "clippy.xlsx")), "`path` must be NULL", fixed = TRUE)
})

# A sheet as quon reads it cell by cell: each cell's type, or "" where the
# cell is empty.
cell_kinds <- function(path, sheet) {
  cells <- suppressMessages(read_excel(path, sheet, col_names = FALSE, col_types = "list", .name_repair = "minimal"))
  vapply(cells, function(column) {
    vapply(column, function(x) if (is.logical(x) && is.na(x)) "" else class(x)[1], "")
  }, character(nrow(cells)))
}

test_that("quon's copies have the sheets and layouts of readxl 1.6.0's workbooks", {
  skip_unless_readxl_reference()
  for (name in readxl_names) {
    theirs <- readxl::readxl_example(name)
    sheets <- excel_sheets(ours(name))
    # Every sheet of readxl's, in readxl's order. (datasets has R's four
    # data sets; a readxl whose copy lacks one is still compared on the
    # others.)
    expect_identical(intersect(sheets, excel_sheets(theirs)), excel_sheets(theirs), label = name)
    for (sheet in excel_sheets(theirs)) {
      expect_identical(cell_kinds(ours(name), sheet), cell_kinds(theirs, sheet), label = paste(name, sheet))
    }
  }
  # Where the content is the layout itself, or R's data, it is the same.
  for (name in c("datasets.xlsx", "datasets.xls", "geometry.xlsx", "geometry.xls")) {
    theirs <- readxl::readxl_example(name)
    for (sheet in excel_sheets(theirs)) {
      expect_identical(read_excel(ours(name), sheet), read_excel(theirs, sheet), label = paste(name, sheet))
    }
  }
})

test_that("datasets holds R's data sets, in both formats", {
  as_read <- function(frame) {
    frame[] <- lapply(frame, function(x) if (is.factor(x)) as.character(x) else as.numeric(x))
    tibble::as_tibble(frame, rownames = NULL)
  }
  for (name in c("datasets.xlsx", "datasets.xls")) {
    expect_identical(excel_sheets(ours(name)), c("iris", "mtcars", "chickwts", "quakes"))
    for (sheet in excel_sheets(ours(name))) {
      expected <- as_read(get(sheet, envir = asNamespace("datasets")))
      expect_identical(read_excel(ours(name), sheet), expected, label = paste(name, sheet))
    }
  }
})

test_that("each of quon's copies reads alike as .xlsx and as .xls", {
  for (stem in unique(sub("\\.xlsx?$", "", readxl_names))) {
    xlsx <- read_excel_sheets(ours(paste0(stem, ".xlsx")), col_names = FALSE, .name_repair = "minimal")
    xls <- read_excel_sheets(ours(paste0(stem, ".xls")), col_names = FALSE, .name_repair = "minimal")
    expect_identical(xls, xlsx, label = stem)
  }
  # The layouts readxl's examples rely on: the deaths table in A5:F15
  # under notes, with a note merged over B4:E4.
  arts <- read_excel(ours("deaths.xlsx"), range = "arts!A5:F15")
  expect_identical(names(arts), c("Name", "Profession", "Age", "Has kids", "Date of birth", "Date of death"))
  expect_identical(vapply(arts, function(x) class(x)[1], ""),
                   c(Name = "character", Profession = "character", Age = "numeric", `Has kids` = "logical",
                     `Date of birth` = "POSIXct", `Date of death` = "POSIXct"))
  born <- as.POSIXlt(arts$`Date of birth`)
  died <- as.POSIXlt(arts$`Date of death`)
  expect_identical(arts$Age, as.numeric(died$year - born$year - (died$mon * 100 + died$mday < born$mon * 100 + born$mday)))
  note <- read_excel(ours("deaths.xlsx"), range = "arts!B4:E4", col_names = FALSE, fill_merged = TRUE,
                     .name_repair = "minimal")
  expect_identical(unname(unlist(note)), rep("made up", 4))
})

test_that("format_from_ext(), format_from_signature() and excel_format() tell xlsx from xls", {
  folder <- withr::local_tempdir()
  at <- function(name) file.path(folder, name)
  file.copy(ours("deaths.xls"), at("xls-named.xlsx"))
  file.copy(ours("deaths.xlsx"), at("zip-named.xls"))
  file.copy(ours("deaths.xls"), at("no-extension"))
  writeLines("a,b", at("text.xlsx"))
  writeBin(as.raw(c(0x50, 0x4B, 0x03, 0x04)), at("zip-header.bin"))
  writeBin(as.raw(c(0x50, 0x4B)), at("two-bytes.bin"))
  file.create(at("empty.xlsx"))
  dir.create(at("folder.xlsx"))
  # path, by extension, by signature, excel_format()
  cases <- rbind(
    c("a.xlsx", "xlsx", NA, "xlsx"), c("b.XLSM", "xlsx", NA, "xlsx"), c("c.xltx", "xlsx", NA, "xlsx"),
    c("d.xltm", "xlsx", NA, "xlsx"), c("e.xls", "xls", NA, "xls"), c("f.XlS", "xls", NA, "xls"),
    c("g.xlsb", NA, NA, NA), c("h.ods", NA, NA, NA), c("i.xls.gz", NA, NA, NA), c("j.xls ", NA, NA, NA),
    c("k", NA, NA, NA), c("", NA, NA, NA), c(NA, NA, NA, NA),
    c(at("xls-named.xlsx"), "xlsx", "xls", "xlsx"),
    # The bytes decide where they contradict the name, as quon reads the file.
    c(at("zip-named.xls"), "xls", "xlsx", "xlsx"),
    c(at("no-extension"), NA, "xls", "xls"),
    c(at("text.xlsx"), "xlsx", NA, "xlsx"),
    c(at("zip-header.bin"), NA, "xlsx", "xlsx"),
    c(at("two-bytes.bin"), NA, NA, NA),
    c(at("empty.xlsx"), "xlsx", NA, "xlsx"),
    c(at("folder.xlsx"), "xlsx", NA, "xlsx")
  )
  expect_identical(format_from_ext(cases[, 1]), cases[, 2])
  expect_identical(format_from_signature(cases[, 1]), cases[, 3])
  expect_identical(excel_format(cases[, 1]), cases[, 4])
  expect_identical(excel_format(cases[, 1], guess = FALSE), cases[, 2])
  for (f in list(format_from_ext, format_from_signature, excel_format)) expect_identical(f(character()), character())

  # readxl 1.6.0's answers where the name and the bytes agree (its
  # format_from_signature() stops for a path that is no file).
  if (has_readxl_reference()) {
    agree <- cases[, 1] != at("zip-named.xls")
    expect_identical(excel_format(cases[agree, 1]), readxl::excel_format(cases[agree, 1]))
    expect_identical(format_from_ext(cases[, 1]), readxl::format_from_ext(cases[, 1]))
    files <- file.exists(cases[, 1]) & !dir.exists(cases[, 1]) & !is.na(cases[, 1])
    expect_identical(format_from_signature(cases[files, 1]), readxl::format_from_signature(cases[files, 1]))
  }

  withr::local_dir(folder)
  withr::local_envvar(HOME = folder)
  expect_identical(format_from_signature("~/no-extension"), "xls")

  expect_error(excel_format(1), "`path` must be a character vector of file paths.", fixed = TRUE)
  expect_error(format_from_signature(factor("a.xls")), "`path` must be a character vector", fixed = TRUE)
  expect_error(excel_format("a.xls", guess = NA), "`guess` must be TRUE or FALSE.", fixed = TRUE)
})

test_that("a password-protected xlsx workbook is a compound file that excel_format() calls xlsx", {
  skip_without_encryption_writer()
  secret <- write_encrypted_xlsx(file_bytes(ours("clippy.xlsx")), "parsnip",
                                 path = file.path(withr::local_tempdir(), "secret.xlsx"))
  expect_identical(format_from_signature(secret), "xls")
  expect_identical(excel_format(secret), "xlsx")
  expect_identical(read_excel(secret, password = "parsnip"), read_excel(ours("clippy.xlsx")))
})

test_that("readxl_progress() is quon_progress() under readxl's name", {
  expect_identical(formals(readxl_progress), formals(quon_progress))
  for (quon_option in list(NULL, FALSE)) {
    for (readxl_option in list(NULL, FALSE)) {
      withr::local_options(quon.show_progress = quon_option, readxl.show_progress = readxl_option)
      expect_identical(readxl_progress(), quon_progress())
    }
  }
  # Tests run without a console: no progress.
  expect_false(readxl_progress())
})
