# The read itself, quon and readxl both loaded in one R session: after one
# read by each reader (which pays for whatever a session's first read
# loads, and brings the file into the page cache), reads the workbook's
# first sheet RUNS times by turns — quon on one thread, quon on two,
# readxl — and prints each reader's median seconds and readxl's median over
# quon's. The calls are those of bench/read-one.R.
# Usage (from the repository root): Rscript bench/in-session.R WORKBOOK [RUNS]
#   RUNS defaults to 7.
args <- commandArgs(TRUE)
path <- args[1]
runs <- if (length(args) >= 2) as.integer(args[2]) else 7L
invisible(suppressPackageStartupMessages(lapply(c("quon", "readxl"), loadNamespace)))
readxl_read <- if (grepl("[.]xls$", path, ignore.case = TRUE)) readxl::read_xls else readxl::read_xlsx

readers <- list(
  "quon, 1 thread" = function() { Sys.setenv(QUON_THREADS = "1"); quon:::read_native(path) },
  "quon, 2 threads" = function() { Sys.setenv(QUON_THREADS = "2"); quon:::read_native(path) },
  # Types guessed from every row, as quon does.
  readxl = function() readxl_read(path, guess_max = 2000000)
)
for (read in readers) invisible(read())
seconds <- matrix(NA_real_, runs, length(readers), dimnames = list(NULL, names(readers)))
for (i in seq_len(runs)) {
  for (r in names(readers)) {
    # A collection left over from the previous reader's garbage would
    # otherwise fall inside this one's time.
    invisible(gc())
    seconds[i, r] <- system.time(readers[[r]]())[["elapsed"]]
  }
}
m <- apply(seconds, 2, median)
for (r in names(m)) cat(sprintf("in session  %-16s %8.3f s  (min %.3f, %d runs)\n", r, m[[r]], min(seconds[, r]), runs))
cat(sprintf("in session  readxl / quon: %.1f (1 thread), %.1f (2 threads)\n",
            m[["readxl"]] / m[["quon, 1 thread"]], m[["readxl"]] / m[["quon, 2 threads"]]))
