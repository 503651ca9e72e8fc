# xlsx_cells() against tidyxl::xlsx_cells() on a workbook of ROWS rows of
# ten columns, three of them formulas (one shared, two plain), written by
# bench/make-cells-workbook.py: each read in a fresh R process under
# /usr/bin/time -v, the two readers by turns (so that the drift of a
# shared machine falls on both alike). Prints the median seconds and peak
# memory of each, and the cells each gives (tibble is loaded before the
# clock starts, for both). A script that prints figures:
# nothing here passes or fails.
#
# Usage (from the repository root; R_LIBS naming libraries with quon and
# tidyxl):
#   Rscript bench/cells.R [ROWS] [RUNS] [WORKBOOK]
# ROWS defaults to 100000, RUNS to 7; WORKBOOK, where given, is read
# instead of a new one.
args <- commandArgs(TRUE)
rows <- if (length(args) >= 1) as.integer(args[1]) else 100000L
runs <- if (length(args) >= 2) as.integer(args[2]) else 7L
path <- if (length(args) >= 3) args[3] else {
  file <- file.path(tempdir(), sprintf("cells-%d.xlsx", rows))
  python <- if (file.exists("/usr/bin/python3")) "/usr/bin/python3" else "python3"
  status <- system2(python, c("bench/make-cells-workbook.py", rows, file))
  if (status != 0) stop("bench/make-cells-workbook.py failed")
  file
}

# One read in a process of its own: its seconds, peak memory and cells.
read_once <- function(reader) {
  code <- sprintf(paste0(
    "invisible(loadNamespace('%s')); invisible(loadNamespace('tibble')); s <- system.time(x <- %s::xlsx_cells('%s'))[['elapsed']]; ",
    "cat(sprintf('seconds %%.4f cells %%d\\n', s, nrow(x)))"), reader, reader, path)
  out <- system2("/usr/bin/time", c("-v", "Rscript", "-e", shQuote(code)), stdout = TRUE, stderr = TRUE)
  line <- grep("^seconds", out, value = TRUE)
  if (length(line) != 1) stop(reader, " failed:\n", paste(out, collapse = "\n"))
  c(seconds = as.numeric(sub("seconds ([0-9.]+).*", "\\1", line)),
    cells = as.numeric(sub(".*cells ([0-9]+)", "\\1", line)),
    rss = as.numeric(sub(".*: ", "", grep("Maximum resident set size", out, value = TRUE))) / 1024)
}

readers <- c("quon", "tidyxl")
invisible(lapply(readers, read_once))  # the file into the page cache, and the libraries
results <- lapply(readers, function(r) matrix(NA_real_, 3, runs, dimnames = list(c("seconds", "cells", "rss"), NULL)))
names(results) <- readers
for (i in seq_len(runs)) for (r in readers) results[[r]][, i] <- read_once(r)
cat(sprintf("%s (%.1f MB), %d runs each, by turns\n", basename(path), file.size(path) / 2^20, runs))
for (r in readers) {
  m <- results[[r]]
  cat(sprintf("  %-7s median %6.3f s  (min %6.3f)  peak %5.0f MB  %d cells\n", r, median(m["seconds", ]),
              min(m["seconds", ]), median(m["rss", ]), as.integer(m["cells", 1])))
}
cat(sprintf("  tidyxl / quon: median of pair ratios %.2f\n",
            median(results[["tidyxl"]]["seconds", ] / results[["quon"]]["seconds", ])))
