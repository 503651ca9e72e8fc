# Parsed cells live in column stores of row blocks whose size grows with
# the row position: 64, 64, 128, ..., 2,048 rows below row position 4,096,
# then 4,096 rows a block. Cells on both sides of every block boundary must
# come back in their rows through every kernel, and a wide sheet must cost
# memory by its cells, not by a block per column.

withr::local_options(rlib_name_repair_verbosity = "quiet")

# Sheet rows on both sides of each block boundary (row position = row - 1),
# and the last one of a sparse stretch of full blocks.
boundary_rows <- c(1, 2, 63, 64, 65, 66, 128, 129, 256, 257, 512, 513, 1024, 1025, 2048, 2049,
                   4096, 4097, 4098, 8192, 8193, 12289)

# Every kind of stored cell in each boundary row: a number, a date, a
# boolean, an inline text, a shared string, a text that needs decoding;
# column G holds cells only past the first 4,096 rows.
boundary_path <- write_xlsx(
  list(Blocks = sheet_xml(vapply(boundary_rows, function(r) {
    row_xml(r,
      cell_xml(paste0("A", r), r + 0.25),
      cell_xml(paste0("B", r), 40000 + r, s = 1),
      cell_xml(paste0("C", r), r %% 2, t = "b"),
      cell_xml(paste0("D", r), is = sprintf("<t>t%d</t>", r), t = "inlineStr"),
      cell_xml(paste0("E", r), r %% 3, t = "s"),
      cell_xml(paste0("F", r), sprintf("a&amp;%d", r), t = "str"),
      if (r > 4096) cell_xml(paste0("G", r), r))
  }, ""))),
  shared_strings = shared_strings_xml(c("s0", "s1", "s2")),
  styles = styles_xml(c(0, 14))
)

# A column of n rows holding values at the given rows and NA elsewhere.
at_rows <- function(n, rows, values, na) {
  x <- rep(na, n)
  x[rows] <- values
  x
}

# What a read from sheet row `first` on gives, column by column: its rows
# run from the first stored cell on.
boundary_columns <- function(first = 1) {
  rows <- boundary_rows[boundary_rows >= first]
  i <- rows - min(rows) + 1
  n <- max(i)
  out <- list(
    at_rows(n, i, rows + 0.25, NA_real_),
    .POSIXct(at_rows(n, i, (40000 + rows - 25569) * 86400, NA_real_), tz = "UTC"),
    at_rows(n, i, rows %% 2 == 1, NA),
    at_rows(n, i, sprintf("t%d", rows), NA_character_),
    at_rows(n, i, sprintf("s%d", rows %% 3), NA_character_),
    at_rows(n, i, sprintf("a&%d", rows), NA_character_),
    at_rows(n, i[rows > 4096], rows[rows > 4096], NA_real_)
  )
  names(out) <- rep("", length(out))
  out
}

test_that("cells on both sides of every block boundary come back in their rows", {
  for (first in c(1, 64, 100, 4097)) {
    window <- quon:::native_window(first_row = first - 1)
    result <- expect_same_in_parallel(boundary_path, col_names = FALSE, window = window, info = first)
    expect_equal(result, boundary_columns(first), info = first)
  }
})

test_that("every conversion reads the cells at block boundaries", {
  expected <- boundary_columns()
  rows <- boundary_rows
  n <- max(rows)
  # Everything as text: numbers, dates and booleans through the character fill.
  as_text <- expect_same_in_parallel(boundary_path, col_names = FALSE, col_types = 5L)
  expect_identical(as_text[[1]], at_rows(n, rows, as.character(rows + 0.25), NA_character_))
  expect_identical(as_text[[2]], at_rows(n, rows, as.character(40000 + rows), NA_character_))
  expect_identical(as_text[[3]], at_rows(n, rows, ifelse(rows %% 2 == 1, "TRUE", "FALSE"), NA_character_))
  expect_identical(as_text[4:6], expected[4:6])
  # Lists: one element per row, cell by cell.
  as_list <- expect_same_in_parallel(boundary_path, col_names = FALSE, col_types = 6L)
  expect_identical(as_list[[1]][rows], as.list(rows + 0.25))
  expect_identical(unlist(as_list[[4]][rows]), sprintf("t%d", rows))
  expect_true(all(is.na(unlist(as_list[[1]][-rows]))))
  # Texts coerced to numbers and logicals, numbers to dates and logicals.
  coerced <- expect_same_in_parallel(boundary_path, col_names = FALSE, col_types = c(4L, 3L, 2L, 3L, 2L, 3L, 2L))
  serials <- rows + 0.25 + (rows < 60)  # the 1900 system's phantom 29 February
  expect_equal(as.numeric(coerced[[1]]), at_rows(n, rows, (serials - 25569) * 86400, NA_real_))
  expect_identical(coerced[[2]], at_rows(n, rows, 40000 + rows, NA_real_))
  expect_identical(coerced[[3]], expected[[3]])
  expect_identical(coerced[[4]], rep(NA_real_, n))
  expect_identical(coerced[[7]], at_rows(n, rows[rows > 4096], TRUE, NA))
})

test_that("a row limit at a block boundary keeps the columns and types of the rows read", {
  # Column G's first cell is the first row past the head blocks: a limit
  # of 4,096 rows leaves it out, one more row takes it in.
  for (max_rows in c(4096L, 4097L)) {
    window <- quon:::native_window(max_rows = max_rows)
    result <- expect_same_in_parallel(boundary_path, col_names = FALSE, window = window, info = max_rows)
    expected <- lapply(boundary_columns(), function(x) x[seq_len(max_rows)])
    if (max_rows == 4096L) expected <- expected[1:6]
    expect_equal(result, expected, info = max_rows)
  }
  # Types guessed from the first 64 rows (the first block) only: a number
  # column whose texts start in the second block becomes text.
  mixed <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, cell_xml("A1", 1)), row_xml(64, cell_xml("A64", 64)),
    row_xml(65, cell_xml("A65", "x", t = "str"))
  ))))
  guessed <- function(rows) {
    expect_same_in_parallel(mixed, col_names = FALSE, window = quon:::native_window(guess_rows = rows))[[1]]
  }
  expect_identical(guessed(64L), at_rows(65, c(1, 64), c(1, 64), NA_real_))
  expect_identical(guessed(65L), at_rows(65, c(1, 64, 65), c("1", "64", "x"), NA_character_))
})

# A child R process reads `path` (col_names FALSE) with the given threads
# and chunk size: what `check` (an expression in the read's result x)
# gives, and the process's peak resident memory (VmHWM, which Linux
# reports in /proc/self/status) in MB.
child_read_peak <- function(path, check, threads, chunk = NA) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "x <- quon:::read_native(commandArgs(TRUE)[1], col_names = FALSE)",
    sprintf("cat(%s, '\\n')", check),
    "status <- readLines('/proc/self/status')",
    "cat(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('^VmHWM:', status, value = TRUE)), '\\n')"
  ), script)
  env <- c(sprintf("QUON_THREADS=%d", threads), if (!is.na(chunk)) sprintf("QUON_CHUNK_BYTES=%d", chunk))
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script), shQuote(path)),
                 stdout = TRUE, stderr = TRUE, env = env)
  list(check = trimws(out[1]), peak_mb = as.numeric(out[2]) / 1024)
}

test_that("one row across every column costs memory by its cells", {
  if (!file.exists("/proc/self/status") || !any(grepl("^VmHWM:", readLines("/proc/self/status"))))
    skip("no peak memory figure for a child process here")
  n <- 16384
  refs <- paste0(col_letters(seq_len(n)), 1)
  numbers <- write_xlsx(list(Wide = sheet_xml(row_xml(1, sprintf('<c r="%s"><v>%d</v></c>', refs, seq_len(n))))))
  texts <- write_xlsx(list(Wide = sheet_xml(row_xml(1, sprintf(
    '<c r="%s" t="inlineStr"><is><t>t%d</t></is></c>', refs, seq_len(n))))))
  cases <- list(
    numbers = list(path = numbers, check = "identical(unlist(x, use.names = FALSE), as.numeric(1:16384))"),
    texts = list(path = texts, check = "identical(unlist(x, use.names = FALSE), paste0('t', 1:16384))")
  )
  # A column's first block holds 64 rows: some 600 bytes of numbers, 1.6 KB
  # with texts, or 10 and 27 MB over 16,384 columns. One 4,096-row block a
  # column took 0.6 and 1.7 GB. The bound leaves room for R itself.
  for (name in names(cases)) {
    for (setup in list(c(1, NA), c(4, 65536))) {
      run <- child_read_peak(cases[[name]]$path, cases[[name]]$check, setup[1], setup[2])
      info <- sprintf("%s, %d threads", name, setup[1])
      expect_identical(run$check, "TRUE", info = info)
      expect_lt(run$peak_mb, 300, label = paste("peak MB,", info))
    }
  }
})
