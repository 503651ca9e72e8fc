# Long lists and padded parts: the listings and reads whose time or memory
# once grew with the square of a list's length or with a part's padding.
# Writes the workbooks once (build/bench/lists: tools/listing-fixtures.R's
# four, and a .xls of 100,000 sheet entries and 100,000 shared strings),
# then runs each call in a fresh R process under /usr/bin/time -v and
# prints its median wall time and peak resident memory over RUNS runs
# (default 3). BASELINE_LIB names an R library holding another build of
# quon (R CMD INSTALL -l DIR), measured beside this one by turns.
# Usage (from the repository root): Rscript bench/long-lists.R
dir <- file.path("build", "bench", "lists")
dir.create(dir, recursive = TRUE, showWarnings = FALSE)
if (!file.exists(file.path(dir, "names.xlsx"))) {
  status <- system2(file.path(R.home("bin"), "Rscript"), c("tools/listing-fixtures.R", dir), stdout = FALSE)
  if (status != 0) stop("could not write the listing workbooks")
}
xls <- file.path(dir, "sheets.xls")
if (!file.exists(xls)) {
  source(file.path("tests", "testthat", "helper-xls.R"))
  invisible(write_xls_many_sheets(100000, strings = 100000, path = xls))
}

calls <- c(
  "tables.xlsx: xlsx_tables()" = sprintf("quon::xlsx_tables('%s')", file.path(dir, "tables.xlsx")),
  "tables.xlsx: read_xlsx(range = table)" = sprintf("quon::read_xlsx('%s', range = 'Padded')", file.path(dir, "tables.xlsx")),
  "sheets.xlsx (20,000 entries): xlsx_sheets(details = TRUE)" =
    sprintf("quon::xlsx_sheets('%s', details = TRUE)", file.path(dir, "sheets.xlsx")),
  "sheets-parts.xlsx (5,000 parts): xlsx_sheets(details = TRUE)" =
    sprintf("quon::xlsx_sheets('%s', details = TRUE)", file.path(dir, "sheets-parts.xlsx")),
  "names.xlsx (200,000 names): xlsx_names()" = sprintf("quon::xlsx_names('%s')", file.path(dir, "names.xlsx")),
  "sheets.xls (100,000 entries): read_xlsx_sheets()" = sprintf("quon::read_xlsx_sheets('%s')", xls),
  "sheets.xls: read_xlsx_sheets(sheets = names)" =
    sprintf("quon::read_xlsx_sheets('%s', sheets = rev(quon::xlsx_sheets('%s')))", xls, xls)
)

# One run: seconds of the call alone (timed inside the process, so R's
# start-up is left out) and the process's peak resident memory in MB.
run_once <- function(code, lib) {
  timed <- sprintf("t <- system.time(invisible(%s))[['elapsed']]; cat('SECONDS', t, '\\n')", code)
  log <- tempfile()
  env <- if (nzchar(lib)) paste0("R_LIBS=", lib) else character()
  out <- system2("/usr/bin/time", c("-v", "-o", log, file.path(R.home("bin"), "Rscript"), "-e", shQuote(timed)),
                 stdout = TRUE, stderr = FALSE, env = env)
  seconds <- as.numeric(sub("^SECONDS ", "", grep("^SECONDS", out, value = TRUE)))
  peak <- as.numeric(sub(".*: ", "", grep("Maximum resident", readLines(log), value = TRUE))) / 1024
  c(seconds = if (length(seconds)) seconds else NA, peak = if (length(peak)) peak else NA)
}

runs <- as.integer(Sys.getenv("RUNS", "3"))
builds <- c(quon = "")
baseline <- Sys.getenv("BASELINE_LIB")
if (nzchar(baseline)) builds <- c(builds, "quon baseline" = baseline)
rows <- list()
for (what in names(calls)) {
  figures <- lapply(builds, function(lib) matrix(NA_real_, runs, 2))
  for (i in seq_len(runs)) for (b in names(builds)) figures[[b]][i, ] <- run_once(calls[[what]], builds[[b]])
  for (b in names(builds)) {
    rows[[length(rows) + 1]] <- data.frame(call = what, build = b, seconds = median(figures[[b]][, 1]),
                                           peak_mb = round(median(figures[[b]][, 2])))
  }
}
options(width = 200)
print(do.call(rbind, rows), row.names = FALSE, right = FALSE)
