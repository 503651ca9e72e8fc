# Reads every sheet of every workbook in a directory, one read_xlsx() call
# per sheet, the way a script reads small files, and prints the seconds the
# loop took. Run in a process of its own for each reader.
# Usage: Rscript bench/corpus-loop.R READER DIR
#   READER: quon or readxl (types from readxl's default guess_max; the
#   messages of name repair go to standard error, as in a script)
args <- commandArgs(TRUE)
reader <- args[1]
files <- list.files(args[2], pattern = "[.]xlsx$", full.names = TRUE)
sheets_of <- switch(reader, quon = quon::xlsx_sheets, readxl = readxl::excel_sheets, stop("unknown reader: ", reader))
read <- switch(reader, quon = quon::read_xlsx, readxl = readxl::read_xlsx)
invisible(suppressPackageStartupMessages(loadNamespace(reader)))
reads <- 0L
failed <- 0L
seconds <- system.time(for (f in files) {
  sheets <- tryCatch(sheets_of(f), error = function(e) character())
  for (s in sheets) {
    ok <- tryCatch({
      suppressWarnings(read(f, s))
      TRUE
    }, error = function(e) FALSE)
    reads <- reads + 1L
    failed <- failed + !ok
  }
})[["elapsed"]]
cat(sprintf("seconds %.4f workbooks %d reads %d failed %d\n", seconds, length(files), reads, failed))
