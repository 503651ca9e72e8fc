# The benchmark: writes the workbooks (once; they are kept in build/bench),
# then reads each one with quon on 1 and 2 threads, readxl and openxlsx,
# every read in a fresh process under /usr/bin/time -v, and measures the
# streaming floor: the time to stream the sheet part through the same
# inflater (ISA-L) into a reused buffer, check its CRC and make one memchr
# pass (bench/streaming-floor.c). Prints a table of
# median seconds, ratios and peak resident memory, and saves a bar chart.
#
# Usage (from the repository root): Rscript bench/run.R [ROWS ...]
#   (or --chart: draw the chart again from build/bench/results.csv)
#   default rows: 100000 1000000; RUNS (environment) sets the runs per
#   reader (default 5; readers slower than 20 s get 3). BASELINE_LIB names
#   an R library holding another build of quon (R CMD INSTALL -l DIR), which
#   is then measured in the same run as "quon baseline"; QUON_ONLY=1 skips
#   readxl and openxlsx. Then a text-heavy workbook of 1,000,000 rows
#   (distinct identifiers, numbers shown as text, long comments), with its
#   ratio to its streaming floor and its phase times (TEXT=0 skips it).
#   Then a wide workbook, 2,000 rows of 2,000 columns of short distinct
#   texts and numbers, against the floor of both its parts (WIDE=0 skips it).
#   Then a legacy .xls workbook as large as the format
#   allows (65,536 rows: the header and 65,535 rows of the same ten columns,
#   written by xlwt), read by quon and readxl (openxlsx reads no .xls), and
#   the read itself in one session with both packages loaded
#   (bench/in-session.R), with readxl's time over quon's (XLS=0 skips both).
#   Then the 1,000,000-row workbook as an Excel binary workbook (.xlsb),
#   read by openxlsx2 (and its .xlsx too) and by quon where quon reads
#   .xlsb (XLSB=0 skips it).
#   Then the 100,000- and 1,000,000-row workbooks (or ROWS) as OpenDocument
#   spreadsheets (.ods), read by readODS and by quon where quon reads .ods,
#   and by quon on their .xlsx beside them (ODS=0 skips it).
#   Last comes a workbook of five 1M-row sheets, read whole by
#   read_xlsx_sheets() and by a loop of read_xlsx() (SHEETS5=0 skips it).
#   Then the thread-count table (bench/threads.R; THREADS=0 skips it).
#   Then the small-file rows: every sheet of the workbooks in
#   ../shared/corpus/excel-written read one call at a time by quon and by
#   readxl (CORPUS=0 skips it), and a 100,000-row workbook's first read in
#   a fresh session against a repeat read (FIRST=0 skips it).
# Needs: python3-xlsxwriter, python3-xlwt, /usr/bin/time, a C compiler with
# ISA-L and libzip, and the R packages quon, readxl, openxlsx, openxlsx2 and
# readODS (make bench installs them all).
# One panel per workbook: every reader's median seconds as a dot on a log
# scale, with a line from the panel's left edge (on a log scale a bar has
# no true start, and one drawn from an arbitrary start misleads). The
# panels share one scale, so that a reader's dots line up from panel to
# panel. The chart is what the README shows to users, so a baseline build
# (BASELINE_LIB), which means something only to quon's developers, stays in
# the printed table and out of the chart.
draw_chart <- function(table) {
  table <- table[!is.na(table$seconds) & table$seconds > 0 & !grepl("baseline", table$reader), ]
  groups <- split(table, droplevels(by_workbook(table)))
  # The scale runs between steps of 1, 2 and 5: from the last one below the
  # fastest time to the first one past twice the slowest (room for labels).
  steps <- sort(as.vector(outer(c(1, 2, 5), 10^(-4:4))))
  limits <- c(max(steps[steps <= min(table$seconds) / 1.2]), min(steps[steps >= max(table$seconds) * 2]))
  ticks <- steps[steps >= limits[1] & steps <= limits[2]]
  tick_labels <- vapply(ticks, function(s) format(s, scientific = FALSE, drop0trailing = TRUE), "")
  colour <- function(reader) {
    ifelse(grepl("floor", reader), "grey55", ifelse(grepl("quon", reader), "#1b7837", "#762a83"))
  }
  png("build/bench/results.png", width = 1100, height = 120 + 60 * nrow(table) + 90 * length(groups), res = 110)
  heights <- vapply(groups, nrow, 1L) + 2
  layout(matrix(seq_along(groups)), heights = heights)
  op <- par(mar = c(3, 21, 2.5, 2), oma = c(2, 0, 0, 0), las = 1, xaxs = "i")
  for (t in groups) {
    t <- t[order(t$seconds, decreasing = TRUE), ]
    y <- seq_len(nrow(t))
    plot(t$seconds, y, log = "x", xlim = limits, ylim = c(0.5, nrow(t) + 0.5), axes = FALSE,
         xlab = "", ylab = "", pch = 19, cex = 1.4, col = colour(t$reader),
         main = if (t$rows[1] == 5000000) "five sheets of 1,000,000 rows x 10 columns"
                else if (t$format[1] == "xlsx, wide") "2,000 rows x 2,000 columns (wide)"
                else sprintf("%s rows x 10 columns%s", format(t$rows[1], big.mark = ",", scientific = FALSE),
                             if (t$format[1] == "xls") " (.xls)" else if (t$format[1] == "xlsb") " (.xlsb)"
                             else if (t$format[1] == "ods") " (.ods)"
                             else if (t$format[1] == "xlsx, text") ", text-heavy" else ""))
    abline(v = ticks, col = "grey90")
    segments(limits[1], y, t$seconds, y, col = colour(t$reader), lwd = 4)
    points(t$seconds, y, pch = 19, cex = 1.4, col = colour(t$reader))
    axis(1, at = ticks, labels = paste(tick_labels, "s"), cex.axis = 0.85)
    axis(2, at = y, labels = t$reader, tick = FALSE, cex.axis = 0.85)
    text(t$seconds, y, sprintf("%s s", format(signif(t$seconds, 3), drop0trailing = TRUE)), pos = 4, cex = 0.8)
  }
  mtext("median seconds to read, log scale (left is faster)", side = 1, line = 0.5, outer = TRUE, cex = 0.8)
  par(op)
  layout(1)
  invisible(dev.off())
}

# The rows of one workbook, in the order the run measured them: an .xlsx
# workbook is told by its rows, the .xls one by its format. A table from
# before the .xls workbook has no format column.
by_workbook <- function(table) {
  key <- paste(table$format, table$rows)
  factor(key, levels = unique(key))
}

args <- commandArgs(TRUE)
# --chart draws the chart again from the last run's results.csv.
if (identical(args, "--chart")) {
  table <- read.csv("build/bench/results.csv")
  if (is.null(table$format)) table$format <- "xlsx"
  draw_chart(table)
  invisible(file.copy("build/bench/results.png", "man/figures/benchmark.png", overwrite = TRUE))
  quit(save = "no")
}
rows <- if (length(args)) as.integer(args) else c(100000L, 1000000L)
runs <- as.integer(Sys.getenv("RUNS", "5"))
dir.create("build/bench", recursive = TRUE, showWarnings = FALSE)

floor_tool <- "build/bench/streaming-floor"
if (!file.exists(floor_tool) || file.mtime(floor_tool) < file.mtime("bench/streaming-floor.c")) {
  status <- system2("cc", c("-O2", "bench/streaming-floor.c", "-o", floor_tool, "-lisal", "-lzip"))
  if (status != 0) stop("could not build the streaming-floor tool")
}

# The workbook at `path`, written by make-workbooks.py unless it is there.
written <- function(path, rows, sheets = 1L) {
  if (!file.exists(path)) {
    cat("writing", path, "\n")
    status <- system2("/usr/bin/python3", c("bench/make-workbooks.py", rows, path, sheets))
    if (status != 0) stop("could not write ", path)
  }
  path
}

workbook <- function(n, sheets = 1L) {
  written(if (sheets == 1L) sprintf("build/bench/rows-%d.xlsx", n) else sprintf("build/bench/rows-%d-x%d.xlsx", n, sheets),
          n, sheets)
}

# One read in a fresh process: the read's own seconds and the process's
# peak resident memory in MB.
read_once <- function(reader, path, threads = NA, lib = "") {
  env <- if (is.na(threads)) character() else sprintf("QUON_THREADS=%d", threads)
  if (nzchar(lib)) env <- c(env, sprintf("R_LIBS=%s", lib))
  # A failed read is told below; system2's warning about its status adds nothing.
  out <- suppressWarnings(system2("/usr/bin/time", c("-v", "Rscript", "bench/read-one.R", reader, path),
                                  stdout = TRUE, stderr = TRUE, env = env))
  seconds <- as.numeric(sub(".*seconds ([0-9.]+).*", "\\1", grep("^seconds", out, value = TRUE)))
  rss <- as.numeric(sub(".*: ", "", grep("Maximum resident set size", out, value = TRUE))) / 1024
  if (length(seconds) != 1) {
    # Another reader's failure (openxlsx 4.2.5.2 cannot convert the dates
    # of these workbooks) costs its row, not the run; quon's stops it.
    if (startsWith(reader, "quon")) stop("read failed: ", reader, " ", path, "\n", paste(out, collapse = "\n"))
    error <- grep("^Error", out, value = TRUE)
    cat(sprintf("  %s failed on %s: %s\n", reader, basename(path), if (length(error)) error[1] else "no time printed"))
    return(NULL)
  }
  c(seconds = seconds, rss = rss)
}

# Every reader's runs on one workbook, a matrix (seconds and rss, a column
# a run) each, or NULL for a reader that failed. quon's builds run by turns:
# the first run of each, then the second of each, so that the machine's
# drift over a section (20% and more here) falls on every build alike
# rather than on whichever runs first. The other readers follow, one after
# the other; `other_runs` says how many runs each gets from its first one.
runs_of <- function(readers, path, quon_runs, other_runs = function(first) min(quon_runs, 3L),
                    read = function(r) read_once(r$reader, path, r$threads, if (is.null(r$lib)) "" else r$lib)) {
  out <- vector("list", length(readers))
  quon <- which(vapply(readers, function(r) startsWith(r$reader, "quon"), TRUE))
  for (i in seq_len(quon_runs)) for (k in quon) out[[k]] <- cbind(out[[k]], read(readers[[k]]))
  for (k in setdiff(seq_along(readers), quon)) {
    first <- read(readers[[k]])
    if (is.null(first)) next
    n <- other_runs(first)
    more <- lapply(seq_len(max(0L, n - 1L)), function(i) read(readers[[k]]))
    if (any(vapply(more, is.null, TRUE))) next
    out[[k]] <- do.call(cbind, c(list(first), more))
  }
  out
}

streaming_floor <- function(path) {
  out <- system2(floor_tool, c(path, "xl/worksheets/sheet1.xml", "9"), stdout = TRUE)
  as.numeric(sub(".*median ([0-9.]+) s.*", "\\1", out))
}

readers <- list(
  list(label = "quon, 1 thread", reader = "quon", threads = 1L),
  list(label = "quon, 2 threads", reader = "quon", threads = 2L)
)
baseline <- Sys.getenv("BASELINE_LIB")
if (nzchar(baseline)) {
  readers <- c(readers, list(
    list(label = "quon baseline, 1 thread", reader = "quon", threads = 1L, lib = baseline),
    list(label = "quon baseline, 2 threads", reader = "quon", threads = 2L, lib = baseline)
  ))
}
if (Sys.getenv("QUON_ONLY") != "1") {
  readers <- c(readers, list(
    list(label = "readxl", reader = "readxl", threads = NA),
    list(label = "openxlsx", reader = "openxlsx", threads = NA)
  ))
}

results <- list()
for (n in rows) {
  path <- workbook(n)
  floor <- streaming_floor(path)
  results[[length(results) + 1]] <- data.frame(rows = n, format = "xlsx", reader = "streaming floor (ISA-L)",
                                               seconds = floor, peak_mb = NA_real_)
  measured <- runs_of(readers, path, runs, function(first) if (first[["seconds"]] > 20) min(runs, 3L) else runs)
  for (k in seq_along(readers)) {
    r <- readers[[k]]
    all <- measured[[k]]
    if (is.null(all)) next
    results[[length(results) + 1]] <- data.frame(rows = n, format = "xlsx", reader = r$label,
                                                 seconds = median(all["seconds", ]),
                                                 peak_mb = median(all["rss", ]))
    cat(sprintf("%8d rows  %-16s %8.3f s  %7.0f MB  (%d runs)\n", n, r$label,
                median(all["seconds", ]), median(all["rss", ]), ncol(all)))
  }
}
# Every reader on one workbook (quon's builds `runs` times, the others at
# most three), a row of the results each, and a line that names the
# workbook as `what` and gives the ratio to its floor.
time_readers <- function(path, rows, format, floor, what) {
  measured <- runs_of(readers, path, runs)
  for (k in seq_along(readers)) {
    r <- readers[[k]]
    all <- measured[[k]]
    if (is.null(all)) next
    results[[length(results) + 1]] <<- data.frame(rows = rows, format = format, reader = r$label,
                                                  seconds = median(all["seconds", ]),
                                                  peak_mb = median(all["rss", ]))
    cat(sprintf("%s  %-16s %8.3f s  %7.0f MB  (%d runs; %.1f x the floor)\n", what, r$label,
                median(all["seconds", ]), median(all["rss", ]), ncol(all), median(all["seconds", ]) / floor))
  }
}
# The text-heavy workbook (TEXT=0 skips it): a million rows of distinct
# identifiers, numbers shown as text and long comments, where R's own work
# of making strings dominates. Its phase times (QUON_TIMING) follow, from
# one read on two threads.
if (Sys.getenv("TEXT") != "0") {
  path <- written("build/bench/text-1000000.xlsx", 1000000L)
  floor <- streaming_floor(path)
  results[[length(results) + 1]] <- data.frame(rows = 1000000, format = "xlsx, text", reader = "streaming floor (ISA-L)",
                                               seconds = floor, peak_mb = NA_real_)
  time_readers(path, 1000000, "xlsx, text", floor, sprintf("%8d rows (text)", 1000000L))
  phases <- system2("Rscript", c("-e", shQuote(sprintf(
    "invisible(quon::read_xlsx('%s'))", path))), stdout = TRUE, stderr = TRUE,
    env = c("QUON_TIMING=1", "QUON_THREADS=2"))
  cat(paste0("   phases: ", phases, "\n"), sep = "")
}
# The wide workbook (WIDE=0 skips it): 2,000 x 2,000 cells, two columns in
# three short distinct shared strings. Its floor is both parts' streaming
# floors, the sheet's and the shared strings', since both are inflated and
# scanned. Its phase times follow, from one read on two threads.
if (Sys.getenv("WIDE") != "0") {
  path <- written("build/bench/wide-2000.xlsx", 2000L)
  part_floor <- function(part) {
    out <- system2(floor_tool, c(path, part, "9"), stdout = TRUE)
    as.numeric(sub(".*median ([0-9.]+) s.*", "\\1", out))
  }
  floor <- part_floor("xl/worksheets/sheet1.xml") + part_floor("xl/sharedStrings.xml")
  results[[length(results) + 1]] <- data.frame(rows = 2000, format = "xlsx, wide", reader = "streaming floor (ISA-L)",
                                               seconds = floor, peak_mb = NA_real_)
  time_readers(path, 2000, "xlsx, wide", floor, "2000 x 2000 (wide)")
  phases <- system2("Rscript", c("-e", shQuote(sprintf(
    "invisible(quon::read_xlsx('%s', col_names = FALSE, .name_repair = 'minimal'))", path))), stdout = TRUE, stderr = TRUE,
    env = c("QUON_TIMING=1", "QUON_THREADS=2"))
  cat(paste0("   phases: ", phases, "\n"), sep = "")
}
# The legacy format: one sheet as long as a .xls sheet can be, the header
# and 65,535 rows (XLS=0 skips it). openxlsx reads no .xls. quon walks a
# .xls sheet's records on one thread; a second one converts the number
# columns while the first fills the text columns, as for .xlsx.
if (Sys.getenv("XLS") != "0") {
  path <- written("build/bench/rows-65535.xls", 65535L)
  xls_readers <- Filter(function(r) r$reader != "openxlsx", readers)
  measured <- runs_of(xls_readers, path, runs, function(first) runs)
  for (k in seq_along(xls_readers)) {
    r <- xls_readers[[k]]
    all <- measured[[k]]
    if (is.null(all)) next
    results[[length(results) + 1]] <- data.frame(rows = 65536, format = "xls", reader = r$label,
                                                 seconds = median(all["seconds", ]),
                                                 peak_mb = median(all["rss", ]))
    cat(sprintf("%8d rows (.xls)  %-16s %8.3f s  %7.0f MB  (%d runs)\n", 65536L, r$label,
                median(all["seconds", ]), median(all["rss", ]), ncol(all)))
  }
  xls <- do.call(rbind, results)
  xls <- xls[xls$format == "xls", ]
  if (all(c("readxl", "quon, 1 thread", "quon, 2 threads") %in% xls$reader)) {
    cat(sprintf("   65536 rows (.xls), fresh processes: readxl / quon %.1f (1 thread), %.1f (2 threads)\n",
                xls$seconds[xls$reader == "readxl"] / xls$seconds[xls$reader == "quon, 1 thread"],
                xls$seconds[xls$reader == "readxl"] / xls$seconds[xls$reader == "quon, 2 threads"]))
  }
  # The read alone, both packages loaded in one session: what a user who
  # already works in R waits for.
  if (Sys.getenv("QUON_ONLY") != "1") {
    out <- system2("Rscript", c("bench/in-session.R", path, max(runs, 7L)), stdout = TRUE)
    if (!length(grep("^in session", out))) stop("in-session read failed:\n", paste(out, collapse = "\n"))
    cat(paste0(sub("^in session", "   65536 rows (.xls), one session:", grep("^in session", out, value = TRUE)), "\n"), sep = "")
  }
}
# The binary format (XLSB=0 skips it): the 1,000,000-row workbook again as
# an Excel binary workbook, the same values written by tools/mutation/xlsb.py
# (make-workbooks.py), read in fresh processes by openxlsx2, which reads
# both formats (its read of the .xlsx joins that workbook's rows), and by
# quon once quon reads .xlsb: until then it says so and the run goes on.
if (Sys.getenv("XLSB") != "0") {
  path <- written("build/bench/rows-1000000.xlsb", 1000000L)
  reads_xlsb <- function(lib) {
    env <- if (nzchar(lib)) sprintf("R_LIBS=%s", lib) else character()
    out <- suppressWarnings(system2("Rscript", c("-e", shQuote(sprintf(
      "invisible(quon::xlsx_sheets('%s')); cat('reads .xlsb\\n')", path))), stdout = TRUE, stderr = TRUE, env = env))
    "reads .xlsb" %in% out
  }
  xlsb_readers <- Filter(function(r) startsWith(r$reader, "quon") && reads_xlsb(if (is.null(r$lib)) "" else r$lib), readers)
  if (!length(xlsb_readers)) cat("quon does not read .xlsb yet\n")
  other <- list(list(label = "openxlsx2", reader = "openxlsx2", threads = NA))
  if (Sys.getenv("QUON_ONLY") != "1") xlsb_readers <- c(xlsb_readers, other)
  measured <- runs_of(xlsb_readers, path, runs)
  for (k in seq_along(xlsb_readers)) {
    r <- xlsb_readers[[k]]
    all <- measured[[k]]
    if (is.null(all)) next
    results[[length(results) + 1]] <- data.frame(rows = 1000000, format = "xlsb", reader = r$label,
                                                 seconds = median(all["seconds", ]),
                                                 peak_mb = median(all["rss", ]))
    cat(sprintf("%8d rows (.xlsb)  %-16s %8.3f s  %7.0f MB  (%d runs)\n", 1000000L, r$label,
                median(all["seconds", ]), median(all["rss", ]), ncol(all)))
  }
  if (Sys.getenv("QUON_ONLY") != "1") {
    all <- runs_of(other, workbook(1000000L), runs)[[1]]
    if (!is.null(all)) {
      results[[length(results) + 1]] <- data.frame(rows = 1000000, format = "xlsx", reader = "openxlsx2",
                                                   seconds = median(all["seconds", ]), peak_mb = median(all["rss", ]))
      cat(sprintf("%8d rows (.xlsx)  %-16s %8.3f s  %7.0f MB  (%d runs)\n", 1000000L, "openxlsx2",
                  median(all["seconds", ]), median(all["rss", ]), ncol(all)))
    }
  }
}
# OpenDocument spreadsheets (ODS=0 skips it): the workbooks of the first
# section again as .ods, the same values written by tools/mutation/ods.py
# (make-workbooks.py), read in fresh processes by readODS and by quon once
# quon reads .ods (until then it says so and the run goes on). quon's read
# of the .xlsx of the same rows is timed again beside them, by turns with
# its read of the .ods, so that the two formats meet under the same drift.
if (Sys.getenv("ODS") != "0") {
  reads_ods <- function(path, lib) {
    env <- if (nzchar(lib)) sprintf("R_LIBS=%s", lib) else character()
    out <- suppressWarnings(system2("Rscript", c("-e", shQuote(sprintf(
      "invisible(quon::xlsx_sheets('%s')); cat('reads .ods\\n')", path))), stdout = TRUE, stderr = TRUE, env = env))
    "reads .ods" %in% out
  }
  for (n in rows) {
    path <- written(sprintf("build/bench/rows-%d.ods", n), n)
    quon_ods <- Filter(function(r) startsWith(r$reader, "quon") && reads_ods(path, if (is.null(r$lib)) "" else r$lib),
                       readers)
    if (!length(quon_ods)) cat("quon does not read .ods yet\n")
    # quon's builds on the .xlsx, under labels of their own in this panel.
    quon_xlsx <- lapply(Filter(function(r) startsWith(r$reader, "quon"), readers), function(r) {
      r$label <- paste(r$label, "(.xlsx)")
      r$path <- workbook(n)
      r
    })
    ods_readers <- c(quon_ods, quon_xlsx)
    if (Sys.getenv("QUON_ONLY") != "1") ods_readers <- c(ods_readers, list(list(label = "readODS", reader = "readODS")))
    measured <- runs_of(ods_readers, path, runs, read = function(r) {
      read_once(r$reader, if (is.null(r$path)) path else r$path, if (is.null(r$threads)) NA else r$threads,
                if (is.null(r$lib)) "" else r$lib)
    })
    for (k in seq_along(ods_readers)) {
      r <- ods_readers[[k]]
      all <- measured[[k]]
      if (is.null(all)) next
      results[[length(results) + 1]] <- data.frame(rows = n, format = "ods", reader = r$label,
                                                   seconds = median(all["seconds", ]),
                                                   peak_mb = median(all["rss", ]))
      cat(sprintf("%8d rows (.ods)  %-24s %8.3f s  %7.0f MB  (%d runs)\n", n, r$label,
                  median(all["seconds", ]), median(all["rss", ]), ncol(all)))
    }
  }
}
if (Sys.getenv("SHEETS5") != "0") {
  path <- workbook(1000000L, 5L)
  multi <- list(
    list(label = "quon read_xlsx_sheets(), 2 threads", reader = "quon-sheets", lib = ""),
    list(label = "quon loop of read_xlsx(), 2 threads", reader = "quon-loop", lib = "")
  )
  if (nzchar(baseline)) {
    multi <- c(multi, list(
      list(label = "quon baseline read_xlsx_sheets(), 2 threads", reader = "quon-sheets", lib = baseline),
      list(label = "quon baseline loop of read_xlsx(), 2 threads", reader = "quon-loop", lib = baseline)
    ))
  }
  measured <- runs_of(multi, path, min(runs, 3L), read = function(r) read_once(r$reader, path, 2L, r$lib))
  for (k in seq_along(multi)) {
    r <- multi[[k]]
    all <- measured[[k]]
    results[[length(results) + 1]] <- data.frame(rows = 5000000, format = "xlsx", reader = r$label,
                                                 seconds = median(all["seconds", ]),
                                                 peak_mb = median(all["rss", ]))
    cat(sprintf("%8s rows  %-16s %8.3f s  %7.0f MB  (%d runs)\n", "5 x 1M", r$label,
                median(all["seconds", ]), median(all["rss", ]), ncol(all)))
  }
}
# The thread-count table (THREADS=0 skips it): the workbooks above read in
# one session by turns at 1, 2, 3, 4, 6 and 8 threads and at the default
# (bench/threads.R), each build in sessions that alternate with the
# baseline's, three of each; the median of each count and the default's
# ratio to the best count.
if (Sys.getenv("THREADS") != "0") {
  paths <- Filter(file.exists, c("build/bench/rows-100000.xlsx", "build/bench/rows-1000000.xlsx",
                                 "build/bench/text-1000000.xlsx", "build/bench/wide-2000.xlsx"))
  builds <- list(list(label = "quon", lib = ""))
  if (nzchar(baseline)) builds <- c(builds, list(list(label = "quon baseline", lib = baseline)))
  reads <- list()
  for (turn in 1:3) {
    for (b in builds) {
      env <- c("RAW=1", sprintf("RUNS=%d", max(2L, runs %/% 2L)), if (nzchar(b$lib)) sprintf("R_LIBS=%s", b$lib))
      out <- system2("Rscript", c("bench/threads.R", paths), stdout = TRUE, env = env)
      lines <- grep("^seconds ", out, value = TRUE)
      if (!length(lines)) stop("thread-count table failed: ", b$label, "\n", paste(out, collapse = "\n"))
      f <- do.call(rbind, strsplit(lines, " "))
      reads[[length(reads) + 1]] <- data.frame(build = b$label, workbook = f[, 2], setting = f[, 3],
                                               seconds = as.numeric(f[, 4]))
    }
  }
  reads <- do.call(rbind, reads)
  settings <- unique(reads$setting)
  cat(sprintf("thread counts, one session by turns (median s):  %s\n", paste(sprintf("%7s", settings), collapse = "")))
  for (b in builds) {
    for (w in unique(reads$workbook)) {
      m <- vapply(settings, function(s) median(reads$seconds[reads$build == b$label & reads$workbook == w &
                                                               reads$setting == s]), 0)
      cat(sprintf("  %-14s %-28s %s  default / best %.2f\n", b$label, w, paste(sprintf("%7.3f", m), collapse = ""),
                  m[["default"]] / min(m)))
    }
  }
}
# Small files: every sheet of the spreadsheet application's workbooks in
# ../shared/corpus, one read per sheet (CORPUS=0 skips it).
corpus_dir <- "../shared/corpus/excel-written"
if (Sys.getenv("CORPUS") != "0" && dir.exists(corpus_dir)) {
  loop_once <- function(reader, lib = "") {
    env <- if (nzchar(lib)) sprintf("R_LIBS=%s", lib) else character()
    out <- system2("Rscript", c("bench/corpus-loop.R", reader, corpus_dir), stdout = TRUE, stderr = FALSE, env = env)
    line <- grep("^seconds", out, value = TRUE)
    if (length(line) != 1) stop("corpus loop failed: ", reader, "\n", paste(out, collapse = "\n"))
    as.numeric(sub("^seconds ([0-9.]+).*", "\\1", line))
  }
  loops <- list(list(label = "quon, loop over the corpus", reader = "quon", lib = ""))
  if (nzchar(baseline)) loops <- c(loops, list(list(label = "quon baseline, loop over the corpus", reader = "quon", lib = baseline)))
  loops <- c(loops, list(list(label = "readxl, loop over the corpus", reader = "readxl", lib = "")))
  files <- length(list.files(corpus_dir, pattern = "[.]xlsx$"))
  loop_seconds <- c()
  for (r in loops) {
    seconds <- median(vapply(seq_len(min(runs, 3L)), function(i) loop_once(r$reader, r$lib), 0))
    loop_seconds[r$label] <- seconds
    cat(sprintf("%d workbooks  %-36s %8.3f s\n", files, r$label, seconds))
  }
  if (!is.na(loop_seconds["readxl, loop over the corpus"])) {
    cat(sprintf("corpus loop: quon %.1f times faster than readxl\n",
                loop_seconds["readxl, loop over the corpus"] / loop_seconds["quon, loop over the corpus"]))
  }
}

# A session's first read against a repeat read, 100,000 rows, each in a
# fresh process (FIRST=0 skips it).
if (Sys.getenv("FIRST") != "0") {
  path <- workbook(100000L)
  first_once <- function(lib = "") {
    env <- c("QUON_THREADS=2", if (nzchar(lib)) sprintf("R_LIBS=%s", lib))
    out <- system2("Rscript", c("bench/first-read.R", path), stdout = TRUE, env = env)
    line <- grep("^load", out, value = TRUE)
    as.numeric(regmatches(line, gregexpr("[0-9.]+", line))[[1]])
  }
  setups <- list(list(label = "quon", lib = ""))
  if (nzchar(baseline)) setups <- c(setups, list(list(label = "quon baseline", lib = baseline)))
  for (r in setups) {
    all <- vapply(seq_len(runs), function(i) first_once(r$lib), numeric(3))
    m <- apply(all, 1, median)
    cat(sprintf("100000 rows  %-14s library %.3f s, first read %.3f s, repeat %.3f s: first / repeat %.2f\n",
                r$label, m[1], m[2], m[3], m[2] / m[3]))
  }
}

table <- do.call(rbind, results)

ratio_rows <- lapply(split(table, by_workbook(table)), function(t) {
  first <- function(x) if (length(x)) x[1] else NA_real_
  q2 <- first(t$seconds[t$reader == "quon, 2 threads"])
  floor <- first(t$seconds[t$reader == "streaming floor (ISA-L)"])
  t$vs_quon_2_threads <- round(t$seconds / q2, 2)
  t$vs_floor <- round(t$seconds / floor, 2)
  readxl <- t$peak_mb[t$reader == "readxl"]
  t$mem_vs_readxl <- if (length(readxl)) round(t$peak_mb / readxl, 2) else NA_real_
  t
})
table <- do.call(rbind, ratio_rows)
rownames(table) <- NULL
cat("\n")
print(format(table, digits = 3), row.names = FALSE)
write.csv(table, "build/bench/results.csv", row.names = FALSE)

draw_chart(table)
# The README shows the chart of the latest run.
dir.create("man/figures", recursive = TRUE, showWarnings = FALSE)
invisible(file.copy("build/bench/results.png", "man/figures/benchmark.png", overwrite = TRUE))
cat("\nwrote build/bench/results.csv and build/bench/results.png (copied to man/figures/benchmark.png)\n")
