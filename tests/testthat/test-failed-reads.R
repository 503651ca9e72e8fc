# A read that fails, at any stage and with threads running, leaves nothing
# behind: the next read in the same session gives the right result.

threads_env <- function(n, expr) {
  old <- Sys.getenv("QUON_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QUON_THREADS") else Sys.setenv(QUON_THREADS = old))
  Sys.setenv(QUON_THREADS = n)
  force(expr)
}

# Three numeric columns (kernel jobs, on threads when there are several)
# and a text column (filled on R's thread while they run).
fill_workbook <- function(n = 200L) {
  rows <- vapply(seq_len(n), function(r) {
    row_xml(r, cell_xml(paste0("A", r), r), cell_xml(paste0("B", r), r * 2), cell_xml(paste0("C", r), r / 4),
            cell_xml(paste0("D", r), is = sprintf("<t>t%d</t>", r), t = "inlineStr"))
  }, "")
  write_xlsx(list(s = sheet_xml(rows, dimension = sprintf("A1:D%d", n))))
}

# Unnamed columns are beside the point here; their repair messages would be noise.
withr::local_options(rlib_name_repair_verbosity = "quiet")

test_that("an R error while conversion threads run ends the read cleanly", {
  # The failure is injected into the filling of the text column, which must
  # therefore be filled while reading, not made on first use.
  withr::local_envvar(QUON_DEFERRED_STRINGS = "never")
  path <- fill_workbook()
  expected <- threads_env(1, read_xlsx(path, col_names = FALSE))
  fail_at <- function(row) invisible(.Call(quon:::C_fail_next_fill, as.integer(row)))
  for (threads in c(1, 2, 4)) {
    threads_env(threads, {
      fail_at(149)
      expect_error(read_xlsx(path, col_names = FALSE), "a failure injected by a test", fixed = TRUE)
      expect_identical(read_xlsx(path, col_names = FALSE), expected)
      fail_at(0)
      expect_error(read_xlsx_sheets(path, col_names = FALSE), "a failure injected by a test", fixed = TRUE)
      expect_identical(read_xlsx_sheets(path, col_names = FALSE)$s, expected)
    })
  }
})

test_that("a warning turned into an error ends the read cleanly", {
  rows <- c(row_xml(1, cell_xml("A1", "x", t = "str"), cell_xml("B1", 1)),
            vapply(2:300, function(r) row_xml(r, cell_xml(paste0("A", r), r), cell_xml(paste0("B", r), r)), ""))
  path <- write_xlsx(list(one = sheet_xml(rows, "A1:B300"), two = sheet_xml(rows, "A1:B300")))
  old <- options(warn = 2)
  on.exit(options(old))
  for (threads in c(1, 4)) {
    threads_env(threads, {
      expect_error(read_xlsx(path, col_names = FALSE, col_types = "numeric"), "could not be coerced to numeric")
      expect_error(read_xlsx_sheets(path, col_names = FALSE, col_types = "numeric"), "could not be coerced")
      result <- read_xlsx(path, col_names = FALSE, col_types = "text")
      expect_identical(result[[1]][1:2], c("x", "2"))
    })
  }
})

test_that("errors at every stage leave the next read right", {
  good <- fill_workbook()
  expected <- read_xlsx(good, col_names = FALSE)
  text_file <- tempfile(fileext = ".xlsx")
  writeLines("not a workbook", text_file)
  rows <- c(row_xml(1, cell_xml("A1", 1)), row_xml(1048577, cell_xml("A1048577", 1)))
  stages <- list(
    not_zip = function() read_xlsx(text_file),
    corrupt_sheet = function() read_xlsx(write_xlsx(options = list("xl/worksheets/sheet1.xml" = list(crc = 5L)))),
    missing_sheet = function() read_xlsx(good, sheet = "nope"),
    row_limit = function() read_xlsx(write_xlsx(list(s = sheet_xml(rows)))),
    col_types = function() read_xlsx(good, col_types = c("text", "text")),
    bad_code = function() .Call(quon:::C_read_xlsx, good, 1L, TRUE, TRUE, quon:::native_window(), 9L, "", NULL),
    handler = function() withCallingHandlers(
      read_xlsx(good, col_names = FALSE, col_types = c("numeric", "numeric", "numeric", "numeric")),
      warning = function(w) xlsx_sheets(good)
    )
  )
  for (threads in c(1, 4)) {
    for (stage in names(stages)) {
      threads_env(threads, {
        expect_error(stages[[stage]](), info = stage)
        expect_identical(read_xlsx(good, col_names = FALSE), expected, info = stage)
      })
    }
  }
})

test_that("sizes the stored bytes cannot produce are extraction failures", {
  huge <- as.raw(rep(0xff, 8))
  sheet <- sheet_xml(row_xml(1, cell_xml("A1", "0", t = "s")))
  cases <- list(
    list(part = "xl/worksheets/sheet1.xml", option = list(zip64_size = huge),
         error = "is damaged: part 'xl/worksheets/sheet1.xml' of sheet 's' cannot be read"),
    list(part = "xl/worksheets/sheet1.xml", option = list(zip64_size = 2^50),
         error = "is damaged: part 'xl/worksheets/sheet1.xml' of sheet 's' cannot be read"),
    list(part = "xl/worksheets/sheet1.xml", option = list(size = 4294967294),
         error = "is damaged: part 'xl/worksheets/sheet1.xml' of sheet 's' cannot be read"),
    list(part = "xl/sharedStrings.xml", option = list(zip64_size = huge),
         error = "is damaged: part 'xl/sharedStrings.xml' cannot be read"),
    list(part = "xl/_rels/workbook.xml.rels", option = list(zip64_size = huge),
         error = "is damaged: part 'xl/_rels/workbook.xml.rels' cannot be read")
  )
  for (case in cases) {
    options <- list()
    options[[case$part]] <- case$option
    path <- write_xlsx(list(s = sheet), shared_strings = shared_strings_xml("x"), options = options)
    for (threads in c(1, 2)) {
      threads_env(threads, expect_error(read_xlsx(path), case$error, fixed = TRUE, info = case$part))
    }
  }
})
