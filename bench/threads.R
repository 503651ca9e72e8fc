# The thread-count table: reads each workbook's first sheet in one session
# by turns, once per thread count and round (QUON_THREADS = 1, 2, 3, 4, 6,
# 8, then unset: the default), and prints each count's median seconds and
# its ratio to the best count. The first read of each workbook is not
# counted (it brings the file into the page cache).
# Usage (from the repository root): Rscript bench/threads.R WORKBOOK...
#   RUNS (environment) sets the rounds (default 7); COUNTS the thread
#   counts (default "1 2 3 4 6 8"); RAW=1 prints every read's seconds
#   instead, one line each ("seconds WORKBOOK SETTING S"), for bench/run.R
#   to gather from several sessions.
args <- commandArgs(TRUE)
runs <- as.integer(Sys.getenv("RUNS", "7"))
counts <- as.integer(strsplit(Sys.getenv("COUNTS", "1 2 3 4 6 8"), " +")[[1]])
raw <- Sys.getenv("RAW") == "1"
invisible(suppressPackageStartupMessages(loadNamespace("quon")))
settings <- c(as.character(counts), "default")
read_with <- function(path, setting) {
  if (setting == "default") Sys.unsetenv("QUON_THREADS") else Sys.setenv(QUON_THREADS = setting)
  on.exit(Sys.unsetenv("QUON_THREADS"))
  quon:::read_native(path)
}
if (!raw) cat(sprintf("%-22s %s\n", "workbook", paste(sprintf("%8s", settings), collapse = "")))
for (path in args) {
  invisible(read_with(path, "default"))
  seconds <- matrix(NA_real_, runs, length(settings), dimnames = list(NULL, settings))
  for (i in seq_len(runs)) {
    for (s in settings) {
      # A collection of the previous read's garbage would otherwise fall
      # inside this one's time.
      invisible(gc())
      seconds[i, s] <- system.time(read_with(path, s))[["elapsed"]]
      if (raw) cat(sprintf("seconds %s %s %.4f\n", basename(path), s, seconds[i, s]))
    }
  }
  if (raw) next
  medians <- apply(seconds, 2, median)
  cat(sprintf("%-22s %s\n", basename(path), paste(sprintf("%8.3f", medians), collapse = "")))
  cat(sprintf("%-22s %s\n", "  / best", paste(sprintf("%8.2f", medians / min(medians)), collapse = "")))
}
