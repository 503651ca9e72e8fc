# Reads a workbook's cell formats once with one reader, in a process of its
# own, and prints the seconds the call took (the package loaded first).
# Usage: Rscript bench/formats-one.R READER WORKBOOK
#   READER: quon (xlsx_formats) or tidyxl (tidyxl::xlsx_formats)
args <- commandArgs(TRUE)
reader <- args[1]
path <- args[2]
if (!reader %in% c("quon", "tidyxl")) stop("unknown reader: ", reader)
invisible(suppressPackageStartupMessages(loadNamespace(reader)))
read <- getExportedValue(reader, "xlsx_formats")
seconds <- system.time(result <- read(path))[["elapsed"]]
cat(sprintf("%.4f\n", seconds))
