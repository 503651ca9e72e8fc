# Reads each workbook path given on standard input through the R interface,
# with one thread and with two, and answers one line per path:
# "ok <fingerprint>" or "error <message>" for each of the two reads. The campaign driver
# watches this process: a reply that never comes is a hang, a process that
# dies is a crash.
suppressPackageStartupMessages(library(quon))
input <- file("stdin", open = "r")
# Each text once: a mutant may repeat a string of megabytes in many cells,
# and serializing every copy would take longer than the read (a "hang").
compact <- function(x) {
  if (is.character(x)) return(list(match(x, unique(x)), unique(x), attributes(x)))
  if (is.list(x)) return(list(lapply(x, compact), attributes(x)))
  x
}

# "ok" and a fingerprint of what was read, so that the one- and two-thread
# reads can be compared: the MD5 of its serialization, written to a file.
# (Summing the serialized bytes in R took 15 s for a sheet of the largest
# size a .xls sheet has, 65,536 rows by 256 columns, and made such a mutant
# look like a hang; the MD5 takes about a second.)
fingerprint_file <- tempfile("fingerprint")
read_all <- function(path) {
  sheets <- xlsx_sheets(path)
  result <- read_xlsx_sheets(path, .name_repair = "minimal")
  stopifnot(identical(names(result), sheets))
  # A second, differently shaped read of the first sheet.
  text <- if (length(sheets)) read_xlsx(path, sheet = 1, col_types = "text", col_names = FALSE, trim_ws = FALSE)
  con <- file(fingerprint_file, "wb")
  on.exit(close(con))
  serialize(compact(list(result, text)), con)
  flush(con)
  paste("ok", unname(tools::md5sum(fingerprint_file)))
}
# The two-thread read in small chunks where the campaign asks (so that a
# small mutant is parsed in slices too), the one-thread read in the default ones.
chunk_bytes <- Sys.getenv("QUON_MUTATION_CHUNK_BYTES")
outcome <- function(path, threads) {
  Sys.setenv(QUON_THREADS = threads)
  if (nzchar(chunk_bytes) && threads != "1") Sys.setenv(QUON_CHUNK_BYTES = chunk_bytes) else Sys.unsetenv("QUON_CHUNK_BYTES")
  tryCatch(suppressWarnings(suppressMessages(read_all(path))), error = function(e) {
    paste("error", gsub("[\r\n\t]", " ", conditionMessage(e)))
  })
}
repeat {
  path <- readLines(input, n = 1L)
  if (length(path) == 0L) break
  one <- outcome(path, "1")
  two <- outcome(path, "2")
  cat(one, "\t", two, "\n", sep = "")
  flush(stdout())
}
