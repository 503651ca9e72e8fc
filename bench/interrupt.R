# How long a read takes to stop after Ctrl-C: a child R process reads the
# workbook, the parent sends SIGINT at several moments of the read, and the
# child notes when its interrupt handler ran. Prints the delay from signal
# to handler for each moment and thread count.
# Usage (from the repository root): Rscript bench/interrupt.R WORKBOOK
# Needs the processx package (testthat brings it).
path <- commandArgs(TRUE)[1]
ready <- tempfile()
script <- tempfile(fileext = ".R")
writeLines(c(
  "path <- commandArgs(TRUE)[1]",
  "invisible(quon:::read_native(path))",
  sprintf("invisible(file.create(%s))", deparse(ready)),
  "r <- tryCatch({ quon:::read_native(path); NA_real_ }, interrupt = function(c) as.numeric(Sys.time()))",
  "cat(format(r, digits = 15), '\\n')"
), script)
for (threads in c(1, 2)) {
  for (after in c(0.05, 0.3, 0.6, 0.9)) {
    child <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, path),
                                   env = c("current", QUON_THREADS = threads), stdout = "|")
    while (!file.exists(ready) && child$is_alive()) Sys.sleep(0.005)
    Sys.sleep(after)
    sent <- as.numeric(Sys.time())
    child$interrupt()
    child$wait(60000)
    handled <- as.numeric(child$read_all_output())
    unlink(ready)
    cat(sprintf("threads %d, interrupt %.2f s into the read: %s\n", threads, after,
                if (is.na(handled)) "the read had finished" else sprintf("stopped after %.3f s", handled - sent)))
  }
}
