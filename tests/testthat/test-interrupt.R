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

test_that("an interrupted read stops, and the next read works", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  path <- big_sheet_file(600000)
  ready <- tempfile()
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "path <- commandArgs(TRUE)[1]",
    "invisible(quon:::read_native(path, col_names = FALSE))  # warm: file cache, arena",
    sprintf("invisible(file.create(%s))", deparse(ready)),
    "first <- tryCatch({ quon:::read_native(path, col_names = FALSE); 'finished' },",
    "                  interrupt = function(c) 'interrupted')",
    "second <- quon:::read_native(path, col_names = FALSE)",
    "cat(first, length(second[[1]]), sum(second[[3]]), '\\n')"
  ), script)
  for (threads in c(1, 4)) {
    child <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, path),
                                   env = c("current", QUON_THREADS = threads), stdout = "|", stderr = "|")
    deadline <- Sys.time() + 60
    while (!file.exists(ready) && child$is_alive() && Sys.time() < deadline) Sys.sleep(0.01)
    Sys.sleep(0.05)
    child$interrupt()
    child$wait(60000)
    if (child$is_alive()) child$kill()
    out <- child$read_all_output()
    unlink(ready)
    if (grepl("^finished", out)) skip("the read finished before the interrupt arrived")
    expect_identical(child$get_exit_status(), 0L, info = paste(threads, child$read_all_error()))
    expect_identical(trimws(out), sprintf("interrupted 600000 %d", sum(seq_len(600000) %% 13)), info = threads)
  }
})
