# Compares quon with readxl, our oracle, sheet by sheet on real workbooks.
# Used by test-conformance.R and by tools/conformance.R (which sources this
# file), so it needs nothing from testthat. Where the two readers disagree on
# a valid workbook one of them is wrong; the normalisations below cover only
# what quon does differently on purpose.

# readxl guesses types from its first 1000 rows unless told; quon uses every
# row, so readxl is asked to look at every row a sheet can have.
conformance_guess_max <- 1048576

conformance_workbook_pattern <- "\\.xls[xm]?$"

# --- Reading ---------------------------------------------------------------

# What a worker process is doing (see conformance_isolated): the read it is
# in is written to `trace` before it starts, and reads in `skip` (which
# crashed or hung an earlier worker) are not run again but reported.
conformance_state <- new.env()
conformance_state$trace <- NULL
conformance_state$skip <- NULL

# Runs one reader, keeping its value, its error and its warnings apart, with
# a wall-clock limit so that one stuck file cannot stop a whole run. The
# limit only bites where R checks for interrupts; native code that never
# returns is caught by the worker's watchdog instead.
conformance_run <- function(expr, timeout = 60, where = NULL) {
  if (!is.null(where)) {
    key <- paste(where, collapse = "\t")
    skip <- conformance_state$skip
    if (!is.null(skip) && key %in% names(skip)) {
      return(list(value = NULL, error = skip[[key]], warnings = character()))
    }
    if (!is.null(conformance_state$trace)) writeLines(key, conformance_state$trace)
  }
  warnings <- character()
  setTimeLimit(elapsed = timeout, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
  result <- tryCatch(
    list(value = withCallingHandlers(
      suppressMessages(expr),
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      }
    ), error = NULL),
    error = function(e) {
      message <- conditionMessage(e)
      if (grepl("elapsed time limit", message)) message <- sprintf("timed out after %g s", timeout)
      if (!nzchar(message)) message <- sprintf("<an error of class %s with no message>", class(e)[1])
      list(value = NULL, error = message)
    }
  )
  setTimeLimit(elapsed = Inf)
  warnings <- unique(warnings)
  if (length(warnings) > 3L) warnings <- c(warnings[1:3], sprintf("(%d more)", length(warnings) - 3L))
  result$warnings <- warnings
  result
}

conformance_read_quon <- function(path, sheet, timeout = 60) {
  conformance_run(quon::read_excel(path, sheet = sheet), timeout, c(path, sheet, "quon"))
}

conformance_read_readxl <- function(path, sheet, timeout = 60) {
  conformance_run(readxl::read_excel(path, sheet = sheet, guess_max = conformance_guess_max), timeout,
                  c(path, sheet, "readxl"))
}

# --- Normalisations --------------------------------------------------------

# Decodes the _xHHHH_ escapes of OOXML text (_x005F_ escapes the underscore
# itself); a UTF-16 surrogate pair written as two escapes is one character.
conformance_decode_xescapes <- function(x) {
  vapply(x, function(s) {
    if (is.na(s) || !grepl("_x[0-9A-Fa-f]{4}_", s)) return(s)
    hits <- gregexpr("_x[0-9A-Fa-f]{4}_", s)[[1]]
    starts <- as.integer(hits)
    ends <- starts + attr(hits, "match.length") - 1L
    codes <- strtoi(substr(rep(s, length(starts)), starts + 2L, starts + 5L), 16L)
    out <- character()
    pos <- 1L
    k <- 1L
    while (k <= length(starts)) {
      out <- c(out, substr(s, pos, starts[k] - 1L))
      code <- codes[k]
      if (code >= 0xD800 && code <= 0xDBFF && k < length(starts) && starts[k + 1L] == ends[k] + 1L &&
          codes[k + 1L] >= 0xDC00 && codes[k + 1L] <= 0xDFFF) {
        code <- 0x10000 + (code - 0xD800) * 0x400 + (codes[k + 1L] - 0xDC00)
        k <- k + 1L
      }
      char <- if (code == 0L || (code >= 0xD800 && code <= 0xDFFF)) NA_character_ else intToUtf8(code)
      if (is.na(char)) return(NA_character_)
      out <- c(out, char)
      pos <- ends[k] + 1L
      k <- k + 1L
    }
    paste0(c(out, substr(s, pos, nchar(s))), collapse = "")
  }, character(1), USE.NAMES = FALSE)
}

# A plain decimal number, so that as.numeric() is not asked about "0x1A",
# "Inf" or "NA".
conformance_number_text <- "^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$"

conformance_text_number <- function(x) {
  x <- trimws(x)
  out <- rep(NA_real_, length(x))
  ok <- !is.na(x) & grepl(conformance_number_text, x)
  out[ok] <- as.numeric(x[ok])
  out
}

# Which pairs of texts are the same cell, elementwise.
conformance_texts_equal <- function(q, r) {
  equal <- (is.na(q) & is.na(r)) | (!is.na(q) & !is.na(r) & q == r)
  equal[is.na(equal)] <- FALSE
  open <- which(!equal & !is.na(q) & !is.na(r))
  if (length(open)) {
    # quon writes a number cell as the shortest text that reads back as the
    # same double; readxl shows the stored text ("5.0999999999999996", " 7 "),
    # or for a .xls number 17 significant digits ("5290.3000000000002").
    # R's own text-to-number conversion may miss the nearest double by an
    # ulp on such long texts, so a difference of a few ulps is the same
    # number. A column name made from a number keeps the suffix that name
    # repair gave it ("5290.3...15"), which must be the same on both sides.
    suffix <- "[.]{3}[0-9]+$"
    qs <- sub(suffix, "", q[open])
    rs <- sub(suffix, "", r[open])
    same_suffix <- substring(q[open], nchar(qs) + 1L) == substring(r[open], nchar(rs) + 1L)
    qn <- conformance_text_number(qs)
    rn <- conformance_text_number(rs)
    same_number <- !is.na(qn) & !is.na(rn) & same_suffix & abs(qn - rn) <= 4 * .Machine$double.eps * abs(rn)
    # quon decodes _xHHHH_ in formula-string cells, readxl leaves it.
    escaped <- grepl("_x[0-9A-Fa-f]{4}_", r[open])
    decoded <- rep(FALSE, length(open))
    if (any(escaped)) {
      text <- conformance_decode_xescapes(r[open][escaped])
      decoded[escaped] <- !is.na(text) & text == q[open][escaped]
    }
    # quon reads literal line ends as XML does (CR LF and a lone CR are one
    # LF); readxl 1.6.0 keeps the CR, also beside a decoded _x000D_.
    lines <- gsub("\r", "", q[open]) == gsub("\r", "", r[open]) |
      chartr("\r", "\n", q[open]) == chartr("\r", "\n", r[open])
    equal[open] <- same_number | decoded | lines
  }
  equal
}

conformance_times_equal <- function(q, r) {
  qs <- round(as.numeric(q) * 1000)
  rs <- round(as.numeric(r) * 1000)
  equal <- (is.na(qs) & is.na(rs)) | (!is.na(qs) & !is.na(rs) & qs == rs)
  equal[is.na(equal)] <- FALSE
  # quon has no day for the 1900 system's 29 February 1900 (serials 60 to
  # below 61), readxl moves it to 1 March 1900.
  march1 <- as.numeric(as.POSIXct("1900-03-01", tz = "UTC"))
  leap <- is.na(qs) & !is.na(rs) & as.numeric(r) >= march1 & as.numeric(r) < march1 + 86400
  equal | leap
}

conformance_values_equal <- function(q, r, kind) {
  switch(kind,
    text = conformance_texts_equal(q, r),
    date = conformance_times_equal(q, r),
    {
      equal <- (is.na(q) & is.na(r)) | (!is.na(q) & !is.na(r) & q == r)
      equal[is.na(equal)] <- FALSE
      equal
    }
  )
}

# --- Comparing -------------------------------------------------------------

conformance_kind <- function(x) {
  if (inherits(x, "POSIXct")) "date"
  else if (is.character(x)) "text"
  else if (is.logical(x)) "logical"
  else if (is.numeric(x)) "numeric"
  else if (is.list(x)) "list"
  else class(x)[1]
}

conformance_show <- function(x) {
  if (is.na(x)) return("NA")
  if (inherits(x, "POSIXct")) return(format(x, "%Y-%m-%d %H:%M:%OS3", tz = "UTC"))
  if (is.numeric(x)) return(format(x, digits = 17))
  if (is.character(x)) {
    if (nchar(x) > 40) x <- paste0(substr(x, 1, 37), "...")
    return(encodeString(x, quote = "\""))
  }
  as.character(x)
}

conformance_column_letters <- function(j) {
  vapply(j, function(n) {
    s <- ""
    while (n > 0) {
      s <- paste0(LETTERS[(n - 1) %% 26 + 1], s)
      n <- (n - 1) %/% 26
    }
    s
  }, character(1))
}

# Where readxl puts the header cell, found by reading from A1: the first row
# and column holding a value. Only asked when a cell differs.
conformance_origin <- function(path, sheet) {
  anchored <- conformance_run(readxl::read_excel(
    path, sheet = sheet, col_names = FALSE, col_types = "text",
    range = readxl::cell_limits(c(1, 1), c(NA, NA))
  ), where = c(path, sheet, "readxl origin"))$value
  if (is.null(anchored) || !nrow(anchored)) return(NULL)
  filled <- !is.na(as.matrix(anchored))
  rows <- which(rowSums(filled) > 0)
  cols <- which(colSums(filled) > 0)
  if (!length(rows)) return(NULL)
  c(row = unname(rows[1]), col = unname(cols[1]))
}

# The differences between quon's tibble q and readxl's r, as short lines;
# empty when they are the same after the normalisations. `origin` gives the
# sheet row and column of the header cell, for cell references.
conformance_differences <- function(q, r, origin = NULL, max_cells = 3) {
  out <- character()
  if (!identical(dim(q), dim(r))) {
    out <- c(out, sprintf("shape: quon %d x %d, readxl %d x %d", nrow(q), ncol(q), nrow(r), ncol(r)))
  }
  nc <- min(ncol(q), ncol(r))
  nr <- min(nrow(q), nrow(r))
  qnames <- names(q)[seq_len(nc)]
  rnames <- names(r)[seq_len(nc)]
  bad_names <- which(!conformance_texts_equal(qnames, rnames))
  if (length(bad_names)) {
    shown <- head(bad_names, max_cells)
    out <- c(out, sprintf("names (%d): %s", length(bad_names), paste(sprintf(
      "col %d quon %s readxl %s", shown, vapply(qnames[shown], conformance_show, ""),
      vapply(names(r)[shown], conformance_show, "")), collapse = "; ")))
  }
  qkinds <- vapply(q[seq_len(nc)], conformance_kind, "")
  rkinds <- vapply(r[seq_len(nc)], conformance_kind, "")
  bad_kinds <- which(qkinds != rkinds)
  if (length(bad_kinds)) {
    shown <- head(bad_kinds, max_cells)
    out <- c(out, sprintf("types (%d): %s", length(bad_kinds), paste(sprintf(
      "col %d quon %s readxl %s", shown, qkinds[shown], rkinds[shown]), collapse = "; ")))
  }
  rows <- integer()
  cols <- integer()
  for (j in setdiff(seq_len(nc), bad_kinds)) {
    if (!nr) break
    same <- conformance_values_equal(q[[j]][seq_len(nr)], r[[j]][seq_len(nr)], qkinds[j])
    wrong <- which(!same)
    rows <- c(rows, wrong)
    cols <- c(cols, rep(j, length(wrong)))
  }
  if (length(rows)) {
    order <- order(rows, cols)
    rows <- rows[order]
    cols <- cols[order]
    shown <- seq_len(min(max_cells, length(rows)))
    where <- if (is.null(origin)) {
      sprintf("row %d col %d", rows[shown], cols[shown])
    } else {
      paste0(conformance_column_letters(origin[["col"]] + cols[shown] - 1L), origin[["row"]] + rows[shown])
    }
    values <- vapply(shown, function(k) sprintf("%s quon %s readxl %s", where[k],
      conformance_show(q[[cols[k]]][rows[k]]), conformance_show(r[[cols[k]]][rows[k]])), "")
    out <- c(out, sprintf("cells (%d): %s", length(rows), paste(values, collapse = "; ")))
  }
  out
}

# One sheet of one workbook: status "equal", "different", "quon error",
# "readxl error" or "both error", with the details and each reader's
# warnings.
conformance_sheet <- function(path, sheet, timeout = 60) {
  q <- conformance_read_quon(path, sheet, timeout)
  r <- conformance_read_readxl(path, sheet, timeout)
  shape <- function(x) if (is.data.frame(x)) sprintf("%d x %d", nrow(x), ncol(x)) else NA_character_
  result <- function(status, detail = character()) {
    list(status = status, detail = detail, quon_error = q$error, readxl_error = r$error,
         quon_warnings = q$warnings, readxl_warnings = r$warnings,
         quon_dim = shape(q$value), readxl_dim = shape(r$value))
  }
  if (!is.null(q$error) && !is.null(r$error)) {
    return(result("both error", sprintf("quon: %s | readxl: %s", q$error, r$error)))
  }
  if (!is.null(q$error)) return(result("quon error", sprintf("quon: %s", q$error)))
  if (!is.null(r$error)) return(result("readxl error", sprintf("readxl: %s", r$error)))
  differences <- conformance_differences(q$value, r$value)
  if (!length(differences)) return(result("equal"))
  differences <- conformance_differences(q$value, r$value, conformance_origin(path, sheet))
  result("different", differences)
}

conformance_compare <- function(path, sheet, timeout = 60) {
  checked <- conformance_sheet(path, sheet, timeout)
  if (checked$status == "equal") return(NULL)
  paste(c(checked$status, checked$detail), collapse = "; ")
}

# Every sheet of one workbook, as a data frame with a row per sheet (and a
# row for sheet 0 when the two readers list different sheets).
conformance_file <- function(path, timeout = 60) {
  qs <- conformance_run(quon::excel_sheets(path), timeout, c(path, 0, "quon"))
  rs <- conformance_run(readxl::excel_sheets(path), timeout, c(path, 0, "readxl"))
  rows <- list()
  add <- function(sheet, name, checked) {
    rows[[length(rows) + 1L]] <<- data.frame(
      file = path, sheet = sheet, name = name, status = checked$status,
      detail = gsub("\\s*\n\\s*", " ", paste(checked$detail, collapse = "; ")),
      quon_error = if (is.null(checked$quon_error)) NA_character_ else checked$quon_error,
      readxl_error = if (is.null(checked$readxl_error)) NA_character_ else checked$readxl_error,
      quon_dim = if (is.null(checked$quon_dim)) NA_character_ else checked$quon_dim,
      readxl_dim = if (is.null(checked$readxl_dim)) NA_character_ else checked$readxl_dim,
      quon_warnings = paste(checked$quon_warnings, collapse = " | "),
      readxl_warnings = paste(checked$readxl_warnings, collapse = " | "),
      stringsAsFactors = FALSE
    )
  }
  if (!is.null(qs$error) && !is.null(rs$error)) {
    add(0L, NA_character_, list(status = "both error", quon_error = qs$error, readxl_error = rs$error,
                                detail = sprintf("sheets: quon: %s | readxl: %s", qs$error, rs$error)))
    return(do.call(rbind, rows))
  }
  if (is.null(qs$error) && is.null(rs$error) && !identical(qs$value, rs$value)) {
    add(0L, NA_character_, list(status = "different", detail = sprintf(
      "sheets: quon [%s], readxl [%s]", paste(qs$value, collapse = ", "), paste(rs$value, collapse = ", "))))
  }
  n <- max(length(qs$value), length(rs$value))
  for (i in seq_len(n)) {
    name <- if (i <= length(rs$value)) rs$value[i] else qs$value[i]
    add(i, name, conformance_sheet(path, i, timeout))
  }
  if (!length(rows)) {
    add(0L, NA_character_, list(status = "equal", detail = "no sheets"))
    return(rows[[1]][0, ])
  }
  do.call(rbind, rows)
}

conformance_files <- function(dirs) {
  unlist(lapply(dirs, function(dir) {
    sort(list.files(dir, pattern = conformance_workbook_pattern, full.names = TRUE, ignore.case = TRUE))
  }))
}

# --- Running in worker processes -------------------------------------------

# Either reader can take the R process down on a hostile file (readxl does,
# on some of the damaged and fuzzer-found workbooks), so the files are read
# in a worker process. When a worker dies or hangs, the read it was in is
# recorded as that reader's error, checked once more alone in a fresh
# process, and a new worker goes on from the same file.

conformance_worker <- function(dir) {
  files <- readRDS(file.path(dir, "files.rds"))
  timeout <- readRDS(file.path(dir, "timeout.rds"))
  skip_file <- file.path(dir, "skip.rds")
  conformance_state$skip <- if (file.exists(skip_file)) readRDS(skip_file) else NULL
  conformance_state$trace <- file.path(dir, "trace")
  for (k in seq_along(files)) {
    target <- file.path(dir, sprintf("result-%05d.rds", k))
    if (file.exists(target)) next
    # A fault of this harness is told apart from a reader's crash.
    tryCatch(saveRDS(conformance_file(files[k], timeout), target), error = function(e) {
      writeLines(sprintf("harness error on %s: %s", files[k], conditionMessage(e)), conformance_state$trace)
      quit(status = 3L)
    })
  }
  writeLines("done", conformance_state$trace)
}

conformance_rscript <- function() file.path(R.home("bin"), "Rscript")

# Runs `code` (an R expression as text) in a fresh Rscript after sourcing
# this helper; kills it when `trace` has not changed for `stall` seconds.
# Returns "exit", "crash" or "hang".
conformance_child <- function(helper, code, trace, stall) {
  script <- tempfile("conformance", fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  # The same libraries as this process, so that a check's library is used.
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
               sprintf("source(%s)", deparse(helper)), code), script)
  child <- processx::process$new(conformance_rscript(), c("--vanilla", script),
                                 stdout = NULL, stderr = NULL, cleanup = TRUE)
  last <- NULL
  changed <- Sys.time()
  while (child$is_alive()) {
    child$wait(200)
    seen <- if (file.exists(trace)) paste(readLines(trace, warn = FALSE), collapse = "\n") else ""
    if (!identical(seen, last)) {
      last <- seen
      changed <- Sys.time()
    } else if (as.numeric(difftime(Sys.time(), changed, units = "secs")) > stall) {
      child$kill()
      return("hang")
    }
  }
  if (identical(child$get_exit_status(), 0L)) "exit" else "crash"
}

# Every sheet of every file, read in worker processes: one data frame with a
# row per sheet, as conformance_file() gives. `helper` is the path of this
# file, which the workers source; `progress` is called with each file's rows.
conformance_isolated <- function(files, helper, timeout = 60, progress = NULL) {
  helper <- normalizePath(helper, mustWork = TRUE)
  dir <- tempfile("conformance")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  saveRDS(files, file.path(dir, "files.rds"))
  saveRDS(timeout, file.path(dir, "timeout.rds"))
  trace <- file.path(dir, "trace")
  skip <- character()
  reported <- 0L
  report_done <- function() {
    if (is.null(progress)) return()
    while (reported < length(files) &&
           file.exists(file.path(dir, sprintf("result-%05d.rds", reported + 1L)))) {
      reported <<- reported + 1L
      progress(readRDS(file.path(dir, sprintf("result-%05d.rds", reported))))
    }
  }
  repeat {
    unlink(trace)
    ended <- conformance_child(helper, sprintf("conformance_worker(%s)", deparse(dir)), trace,
                               stall = timeout + 30)
    report_done()
    last <- if (file.exists(trace)) readLines(trace, warn = FALSE) else character()
    if (ended == "exit" && identical(last, "done")) break
    where <- strsplit(paste(last, collapse = " "), "\t", fixed = TRUE)[[1]]
    if (length(last) != 1L || length(where) != 3L || last %in% names(skip)) {
      stop(sprintf("a conformance worker ended (%s) outside a read: %s", ended, paste(last, collapse = " ")),
           call. = FALSE)
    }
    # Does the reader do it alone, in a fresh process?
    alone_trace <- file.path(dir, "alone")
    unlink(alone_trace)
    call <- if (where[3] == "quon") {
      if (where[2] == "0") "quon::excel_sheets(%s)" else "quon::read_excel(%s, sheet = %s)"
    } else {
      if (where[2] == "0") "readxl::excel_sheets(%s)" else
        "readxl::read_excel(%s, sheet = %s, guess_max = conformance_guess_max)"
    }
    code <- c(sprintf("writeLines('reading', %s)", deparse(alone_trace)),
              sprintf(paste0("invisible(try(", call, ", silent = TRUE))"), deparse(where[1]), where[2]))
    alone <- conformance_child(helper, code, alone_trace, stall = timeout + 30)
    what <- if (ended == "hang") sprintf("hung (no result after %g s)", timeout + 30) else "crashed the R process"
    again <- if (alone == "exit") "; not alone in a fresh process, only after the other reader ran" else ""
    skip[[last]] <- paste0(what, again)
    saveRDS(as.list(skip), file.path(dir, "skip.rds"))
  }
  report_done()
  do.call(rbind, lapply(sprintf("result-%05d.rds", seq_along(files)), function(f) readRDS(file.path(dir, f))))
}
