# A read stops when the user interrupts it: its threads are joined and its
# memory released, and the next read in the same session works. The read
# runs in a child R process that gets SIGINT, as Ctrl-C sends it.

# A sheet of `rows` rows of three numbers, written fast (the cells are
# formatted as one vector).
big_sheet_file <- function(rows) {
  r <- seq_len(rows)
  cells <- sprintf('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>%d.5</v></c><c r="C%d"><v>%d</v></c></row>',
                   r, r, r, r, r %% 977, r, r %% 13)
  write_xlsx(list(Big = sheet_xml(cells, dimension = sprintf("A1:C%d", rows))))
}

# The sheet of 600,000 rows, written once for the tests that need it.
big_path <- local({
  path <- NULL
  function() {
    if (is.null(path)) path <<- big_sheet_file(600000)
    path
  }
})

# Runs `script` (with `args`) in a child R, interrupts it `delay` seconds
# after it creates the file `ready`, and gives its exit status and output.
interrupted_child <- function(script, args, ready, delay, env = "current") {
  child <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, args),
                                 env = env, stdout = "|", stderr = "|")
  deadline <- Sys.time() + 60
  while (!file.exists(ready) && child$is_alive() && Sys.time() < deadline) Sys.sleep(0.01)
  Sys.sleep(delay)
  child$interrupt()
  child$wait(60000)
  if (child$is_alive()) child$kill()
  unlink(ready)
  list(status = child$get_exit_status(), out = child$read_all_output(), err = child$read_all_error())
}

test_that("an interrupted read stops, and the next read works", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  path <- big_path()
  ready <- tempfile()
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "path <- commandArgs(TRUE)[1]",
    "invisible(quon:::read_native(path, col_names = FALSE))  # warm: file cache, arena",
    sprintf("invisible(file.create(%s))", deparse(ready)),
    "first <- tryCatch({ quon:::read_native(path, col_names = FALSE); 'finished' },",
    "                  interrupt = function(c) 'interrupted')",
    "cat(first, '')",
    "second <- quon:::read_native(path, col_names = FALSE)",
    "cat(length(second[[1]]), sum(second[[3]]), '\\n')"
  ), script)
  # On four threads the read takes about 50 ms here: the interrupt comes
  # soon after the read starts, and one that came too late (once the first
  # read had finished: then it stops the second) skips.
  for (threads in c(1, 4)) {
    got <- interrupted_child(script, path, ready, 0.01, env = c("current", QUON_THREADS = threads))
    if (grepl("^finished", got$out)) skip("the read finished before the interrupt arrived")
    expect_identical(got$status, 0L, info = paste(threads, got$err))
    expect_identical(trimws(got$out), sprintf("interrupted 600000 %d", sum(seq_len(600000) %% 13)), info = threads)
  }
})

# The progress line is drawn on R's error stream after a read's first
# second, each frame over the last from the line's start; R prints an
# interrupt's newline, an error or a warning (with warn = 1) where the
# cursor is, so the line must be blank before any of them. The frames name
# the sheet and show how much of it has been read.
test_that("the progress line tells the sheet and its share read, and is blank however the read ends", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  path <- big_path()
  child <- processx::process$new(file.path(R.home("bin"), "R"), c("--vanilla", "--interactive", "--no-echo", "-q"),
                                 env = c("current", QUON_THREADS = "1"), stdin = "|", stdout = "|", stderr = "|")
  on.exit(if (child$is_alive()) child$kill(), add = TRUE)
  err <- ""
  read_error_until <- function(pattern) {
    deadline <- Sys.time() + 60
    while (!grepl(pattern, err) && child$is_alive() && Sys.time() < deadline) {
      child$poll_io(100)
      err <<- paste0(err, child$read_error())
    }
    grepl(pattern, err)
  }
  # Thousands of NA numbers, each compared with every number cell, make
  # each read last seconds. The interrupted one is made ten times slower:
  # the interrupt follows the line's first frame (after a second), and a
  # read only just longer than that could end before the signal arrives.
  child$write_input(paste0(
    sprintf(".libPaths(%s); library(quon)\n", paste(deparse(.libPaths()), collapse = "")),
    sprintf("path <- %s; slow <- as.character(-(1:2000))\n", deparse(path)),
    "x <- read_xlsx(path, progress = TRUE, na = as.character(-(1:20000)))\n"
  ))
  expect_true(read_error_until("Reading 'Big'"))
  child$interrupt()
  child$write_input(paste0(
    "cat('[interrupted]\\n', file = stderr())\n",
    "options(warn = 1); x <- read_xlsx(path, progress = TRUE, na = slow, col_types = c('date', 'numeric', 'numeric'))\n",
    "cat('[warned]\\n', file = stderr())\n",
    "x <- read_xlsx(path, progress = TRUE, na = slow, col_types = c('text', 'text'))\n",
    "cat('[failed]\\n', file = stderr()); q('no')\n"
  ))
  expect_true(read_error_until("\\[failed\\]"))
  child$wait(60000)
  reads <- strsplit(err, "[interrupted]", fixed = TRUE)[[1]]
  reads <- c(reads[1], strsplit(reads[2], "[warned]", fixed = TRUE)[[1]])
  expect_length(reads, 3L)
  # A frame while the cells are read: the sheet, a bar, the share and the time.
  expect_match(reads[1], "[|/\\\\-] Reading 'Big'  \\[[=> ]{20}\\] +[0-9]{1,3}%  [0-9]+ s")
  ends <- c("\n", "Warning", "Error")
  for (k in seq_along(reads)) {
    pieces <- strsplit(reads[k], "\r", fixed = TRUE)[[1]]
    frames <- grep("^[|/\\\\-] (Opening workbook|Reading|Converting)", pieces)
    if (length(frames) == 0L) skip("a read finished within a second, before its progress line showed")
    # After the last frame: a blank as wide as the widest frame, and the
    # cursor back at the line's start.
    last <- max(frames)
    blank <- pieces[last + 1L]
    expect_match(blank, "^ +$", info = encodeString(reads[k]))
    expect_gte(nchar(blank), max(nchar(sub(" +$", "", pieces[frames]))))
    expect_true(startsWith(pieces[last + 2L], ends[k]), info = encodeString(pieces[last + 2L]))
  }
})

# A descriptor may ask for 10,000,000 rounds of hashing the password,
# seconds of work before the password can be found wrong. The hashing
# polls for the interrupt: before, it ignored Ctrl-C for those seconds,
# the read ended in the wrong password's error, and the interrupt struck
# later, outside the read (here it ended the script). After the
# interrupt, an encrypted workbook reads again.
test_that("an interrupt stops the hashing of a password", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  skip_without_encryption_writer()
  plain <- file_bytes(write_xlsx(list(S = sheet_xml(paste0(row_xml(1, cell_xml("A1", 1)), row_xml(2, cell_xml("A2", 2)))))))
  small <- write_encrypted_xlsx(plain, "pw")
  slow <- write_encrypted_xlsx(plain, "pw", spin_count = 10000000, spins_done = 1)
  ready <- tempfile()
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "args <- commandArgs(TRUE)",
    "invisible(quon::read_xlsx(args[2], password = 'pw'))  # warm: tibble loaded",
    sprintf("invisible(file.create(%s))", deparse(ready)),
    "first <- tryCatch({ quon::read_xlsx(args[1], password = 'pw'); 'finished' },",
    "                  interrupt = function(c) 'interrupted', error = function(e) 'failed')",
    "second <- quon::read_xlsx(args[2], password = 'pw', col_names = FALSE)",
    "cat(first, nrow(second), '\\n')"
  ), script)
  got <- interrupted_child(script, c(slow, small), ready, 0.3)
  expect_identical(got$status, 0L, info = got$err)
  expect_identical(trimws(got$out), "interrupted 2")
})
