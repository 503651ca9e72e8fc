# Two builds of quon on one workbook, run by turns (A, B, A, B, ...) so that
# the drift of a shared virtual machine falls on both alike: each read in a
# fresh process under /usr/bin/time -v, as bench/run.R does. Prints the
# median seconds and peak memory of each build and the median of the
# per-pair ratios B / A.
#
# Usage (from the repository root):
#   Rscript bench/ab.R BASELINE_LIB WORKBOOK [RUNS] [THREADS]
# BASELINE_LIB holds build A (R CMD INSTALL -l DIR); build B is the quon of
# the default library. RUNS defaults to 15, THREADS (QUON_THREADS) to 2.
args <- commandArgs(TRUE)
if (length(args) < 2) stop("usage: Rscript bench/ab.R BASELINE_LIB WORKBOOK [RUNS] [THREADS]")
baseline <- args[1]
path <- args[2]
runs <- if (length(args) >= 3) as.integer(args[3]) else 15L
threads <- if (length(args) >= 4) as.integer(args[4]) else 2L

read_once <- function(lib) {
  env <- c(sprintf("QUON_THREADS=%d", threads), if (nzchar(lib)) sprintf("R_LIBS=%s", lib))
  out <- system2("/usr/bin/time", c("-v", "Rscript", "bench/read-one.R", "quon", path),
                 stdout = TRUE, stderr = TRUE, env = env)
  seconds <- as.numeric(sub(".*seconds ([0-9.]+).*", "\\1", grep("^seconds", out, value = TRUE)))
  rss <- as.numeric(sub(".*: ", "", grep("Maximum resident set size", out, value = TRUE))) / 1024
  if (length(seconds) != 1) stop("read failed:\n", paste(out, collapse = "\n"))
  c(seconds = seconds, rss = rss)
}

invisible(read_once(baseline))  # the file into the page cache
a <- b <- matrix(NA_real_, 2, runs, dimnames = list(c("seconds", "rss"), NULL))
for (i in seq_len(runs)) {
  a[, i] <- read_once(baseline)
  b[, i] <- read_once("")
}
cat(sprintf("%s, %d thread%s, %d runs each, by turns\n", basename(path), threads,
            if (threads == 1) "" else "s", runs))
cat(sprintf("  A (baseline)  median %.3f s  (min %.3f)  peak %4.0f MB\n", median(a["seconds", ]),
            min(a["seconds", ]), median(a["rss", ])))
cat(sprintf("  B (this tree) median %.3f s  (min %.3f)  peak %4.0f MB\n", median(b["seconds", ]),
            min(b["seconds", ]), median(b["rss", ])))
cat(sprintf("  B / A: median of pair ratios %.3f\n", median(b["seconds", ] / a["seconds", ])))
