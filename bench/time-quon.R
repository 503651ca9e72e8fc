# Times quon reading the first sheet of a workbook: median of several runs.
# Usage: Rscript bench/time-quon.R WORKBOOK [RUNS]
# The thread count comes from QUON_THREADS, as for any read.
args <- commandArgs(TRUE)
path <- args[1]
runs <- if (length(args) >= 2) as.integer(args[2]) else 7L
suppressPackageStartupMessages(library(quon))
read <- function() quon:::read_native(path)
invisible(read())  # warm the file cache
times <- vapply(seq_len(runs), function(i) system.time(read())[["elapsed"]], numeric(1))
cat(sprintf("quon %s threads=%s median %.3f s (min %.3f, max %.3f, %d runs)\n", basename(path),
            Sys.getenv("QUON_THREADS", "default"), median(times), min(times), max(times), runs))
