# Checks the OpenDocument writer (tools/mutation/ods.py) against another
# reader: the documents of tools/mutation/make-ods-bases.py (every feature
# the writer writes, a flat .fods among them; not the encrypted ones, which
# readODS cannot open) are read with readODS, every cell as text, and each
# cell that holds a value, as the writer's own walker lists it (ods.py
# --cells), is compared with readODS's text of it: numbers as numbers,
# dates and date-times as their ISO texts (readODS writes a space for the
# "T"), durations as the duration's days, booleans as TRUE and FALSE,
# texts and errors as they are. Cells readODS holds that the walker does
# not are differences too, as are the sheets' names. Prints each
# difference, then how many there were ("none").
#
# Behaviours of readODS 2.3 that are the reader's, not the writer's, are
# told apart: it drops a text:tab within a text (LibreOffice 7.4 does so
# too; ODF makes it a tab), it refuses a document whose namespaces are
# bound to other prefixes (prefixed.ods: the same document, spelt
# otherwise), and a sheet it reads as empty though it holds cells is
# named. It reads a duration as the cell's shown text (HH:MM:SS), which is
# compared with office:time-value.
# Usage (from the repository root): Rscript tools/check-ods-writer.R
#   readODS from the library path (R_LIBS), e.g. R_LIBS=/work/lib-oracles
suppressPackageStartupMessages(library(readODS))

dir <- tempfile("ods-bases")
if (system2("python3", c("tools/mutation/make-ods-bases.py", dir)) != 0) stop("could not write the bases")
files <- grep("^encrypted-", list.files(dir), value = TRUE, invert = TRUE)

walked <- function(path) {
  lines <- system2("python3", c("tools/mutation/ods.py", "--cells", path), stdout = TRUE)
  if (!is.null(attr(lines, "status"))) stop("ods.py could not walk ", path)
  f <- strsplit(lines, "\t", fixed = TRUE)
  unescape <- function(x) {
    x <- gsub("\\\\t", "\t", gsub("\\\\n", "\n", gsub("\\\\r", "\r", x)))
    gsub("\\\\\\\\", "\\\\", x)
  }
  data.frame(sheet = as.integer(vapply(f, `[`, "", 1)), row = as.integer(vapply(f, `[`, "", 2)),
             col = as.integer(vapply(f, `[`, "", 3)), kind = vapply(f, `[`, "", 4),
             value = unescape(vapply(f, function(x) if (length(x) > 4) x[5] else "", "")), stringsAsFactors = FALSE)
}

# readODS's text of a cell against the walker's kind and value: "" where
# they agree, else what differs.
compare <- function(kind, value, got) {
  same <- switch(kind,
    float = , percentage = , currency = isTRUE(as.numeric(got) == as.numeric(value)),
    date = identical(got, sub("T", " ", value, fixed = TRUE)),
    time = {
      p <- as.numeric(strsplit(got, ":", fixed = TRUE)[[1]])
      length(p) == 3 && isTRUE(abs(sum(p * c(3600, 60, 1)) - round(as.numeric(value) * 86400)) < 0.5)
    },
    boolean = identical(got, if (value == "True") "TRUE" else "FALSE"),
    identical(got, value))
  if (same) return("")
  if (kind == "string" && grepl("\t", value, fixed = TRUE) && identical(got, gsub("\t", "", value, fixed = TRUE)))
    return("tab dropped (readODS)")
  sprintf("%s %s: readODS read %s", kind, encodeString(value, quote = '"'), encodeString(got, quote = '"'))
}

differences <- 0L
known <- 0L
report <- function(file, what) {
  cat(sprintf("%s: %s\n", file, what))
  differences <<- differences + 1L
}
for (file in files) {
  path <- file.path(dir, file)
  expected <- walked(path)
  sheets <- tryCatch(if (endsWith(file, ".fods")) list_fods_sheets(path) else list_ods_sheets(path),
                     error = function(e) conditionMessage(e))
  if (length(sheets) == 1 && grepl("not a correct", sheets)) {
    if (file == "prefixed.ods") {
      cat(sprintf("%s: readODS refuses the document (the namespaces under other prefixes)\n", file))
      known <- known + 1L
    } else {
      report(file, sprintf("readODS refuses it: %s", sheets))
    }
    next
  }
  names_walked <- system2("python3", c("-c", shQuote(sprintf(
    "import sys; sys.path.insert(0, 'tools/mutation'); import ods; print('\\n'.join(s['name'] for s in ods.walk(open('%s', 'rb').read())['sheets']))",
    path))), stdout = TRUE)
  if (!identical(sheets, names_walked))
    report(file, sprintf("sheets %s, readODS lists %s", paste(names_walked, collapse = ", "), paste(sheets, collapse = ", ")))
  for (s in seq_along(sheets)) {
    cells <- expected[expected$sheet == s, ]
    got <- suppressMessages(read_ods(path, sheet = s, col_names = FALSE, col_types = NA, na = character(),
                                     trim_ws = FALSE, as_tibble = FALSE, .name_repair = "minimal"))
    if (!nrow(got) && nrow(cells)) {
      cat(sprintf("%s, sheet %s: readODS reads no cells, the walker %d (the sheet reaches row %d, column %d)\n",
                  file, sheets[s], nrow(cells), max(cells$row), max(cells$col)))
      known <- known + 1L
      next
    }
    seen <- matrix(FALSE, nrow(got), ncol(got))
    for (k in seq_len(nrow(cells))) {
      r <- cells$row[k]
      c <- cells$col[k]
      text <- if (r <= nrow(got) && c <= ncol(got)) got[[c]][r] else NA_character_
      if (!is.na(text)) seen[r, c] <- TRUE
      what <- if (is.na(text)) "missing in readODS's reading" else compare(cells$kind[k], cells$value[k], text)
      if (what == "tab dropped (readODS)") {
        known <- known + 1L
        cat(sprintf("%s, sheet %s, R%dC%d: %s\n", file, sheets[s], r, c, what))
      } else if (nzchar(what)) {
        report(file, sprintf("sheet %s, R%dC%d: %s", sheets[s], r, c, what))
      }
    }
    extra <- which(!seen & as.matrix(got) != "", arr.ind = TRUE)
    for (k in seq_len(nrow(extra)))
      report(file, sprintf("sheet %s, R%dC%d: readODS read %s, the walker nothing", sheets[s], extra[k, 1], extra[k, 2],
                           encodeString(got[[extra[k, 2]]][extra[k, 1]], quote = '"')))
  }
}
cat(sprintf("%d documents: %s (%d of readODS's own behaviours noted above)\n", length(files),
            if (differences) sprintf("%d differences", differences) else "no differences", known))
