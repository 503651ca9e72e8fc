# A session's first read against its later ones: loads quon, reads the
# workbook once (the first read of the session) and three times more, and
# prints the seconds of loading, of the first read and of the median
# repeat. Run in a fresh process.
# Usage: Rscript bench/first-read.R WORKBOOK
path <- commandArgs(TRUE)[1]
load <- system.time(suppressPackageStartupMessages(library(quon)))[["elapsed"]]
first <- system.time(quon::read_xlsx(path))[["elapsed"]]
again <- median(vapply(1:3, function(i) system.time(quon::read_xlsx(path))[["elapsed"]], 0))
cat(sprintf("load %.4f first %.4f repeat %.4f\n", load, first, again))
