# Reads the first sheet of a workbook once with one reader, in a process of
# its own (so that /usr/bin/time sees this reader's peak memory alone), and
# prints the seconds the read took.
# Usage: Rscript bench/read-one.R READER WORKBOOK
#   READER: quon (threads from QUON_THREADS), readxl, openxlsx
args <- commandArgs(TRUE)
reader <- args[1]
path <- args[2]
read <- switch(reader,
  quon = function() quon:::read_native(path),
  # Types guessed from every row, as quon does.
  readxl = function() readxl::read_xlsx(path, guess_max = 2000000),
  openxlsx = function() openxlsx::read.xlsx(path, detectDates = TRUE),
  stop("unknown reader: ", reader)
)
suppressPackageStartupMessages(loadNamespace(if (reader == "quon") "quon" else reader))
seconds <- system.time(result <- read())[["elapsed"]]
cat(sprintf("seconds %.4f rows %d\n", seconds, length(result[[1]])))
