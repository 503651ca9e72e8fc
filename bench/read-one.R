# Reads the first sheet of a workbook once with one reader, in a process of
# its own (so that /usr/bin/time sees this reader's peak memory alone), and
# prints the seconds the read took.
# Usage: Rscript bench/read-one.R READER WORKBOOK
#   READER: quon (threads from QUON_THREADS), readxl, openxlsx, openxlsx2,
#   readODS (.ods); for every
#   sheet of the workbook: quon-sheets (read_xlsx_sheets) and quon-loop
#   (read_xlsx on each sheet in turn)
args <- commandArgs(TRUE)
reader <- args[1]
path <- args[2]
read <- switch(reader,
  quon = function() quon:::read_native(path),
  # Types guessed from every row, as quon does; readxl's own reader of
  # each format.
  readxl = function() {
    if (grepl("[.]xls$", path, ignore.case = TRUE)) readxl::read_xls(path, guess_max = 2000000)
    else readxl::read_xlsx(path, guess_max = 2000000)
  },
  openxlsx = function() openxlsx::read.xlsx(path, detectDates = TRUE),
  # openxlsx2 reads .xlsb as well as .xlsx; it finds dates by their formats.
  openxlsx2 = function() openxlsx2::read_xlsx(path),
  # readODS guesses each column's type from its cells, as the others do.
  readODS = function() readODS::read_ods(path),
  "quon-sheets" = function() quon::read_xlsx_sheets(path),
  "quon-loop" = function() lapply(quon::xlsx_sheets(path), function(s) quon::read_xlsx(path, s)),
  stop("unknown reader: ", reader)
)
invisible(suppressPackageStartupMessages(loadNamespace(if (startsWith(reader, "quon")) "quon" else reader)))
seconds <- system.time(result <- read())[["elapsed"]]
rows <- if (is.data.frame(result)) nrow(result) else if (is.data.frame(result[[1]])) sum(vapply(result, nrow, 0L)) else length(result[[1]])
cat(sprintf("seconds %.4f rows %d\n", seconds, rows))
