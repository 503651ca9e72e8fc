# Cell ranges as users write them, turned into the seven window integers.
#
# Accepted: "B3:D87" (a rectangle), "B3" (one cell), "B:D" (whole columns),
# "3:10" (whole rows), each optionally after a sheet name and "!"
# ("Sheet2!B3:D87", "'My sheet'!B3:D87", quotes doubled inside quotes).
# "$" markers are ignored. Letters may be lower case.

max_sheet_rows <- 1048576
max_sheet_cols <- 16384

range_error <- function(range, why) {
  stop(sprintf("`range` \"%s\" %s.", range, why), call. = FALSE)
}

# Column letters to a 1-based number (A = 1, XFD = 16384); NA beyond 7 letters.
letters_to_column <- function(letters) {
  codes <- utf8ToInt(toupper(letters)) - 64L
  if (length(codes) > 7) return(NA_real_)
  sum(codes * 26^rev(seq_along(codes) - 1L))
}

# One cell or line reference: list(col = number or NA, row = number or NA).
parse_reference <- function(text, range) {
  m <- regmatches(text, regexec("^\\$?([A-Za-z]*)\\$?([0-9]*)$", text))[[1]]
  if (length(m) == 0L || (m[2] == "" && m[3] == "")) {
    range_error(range, "is not a cell range like \"B3:D87\", \"Sheet1!B3:D87\", \"B:D\" or \"3:10\"")
  }
  col <- if (m[2] == "") NA_real_ else letters_to_column(m[2])
  row <- if (m[3] == "") NA_real_ else as.numeric(m[3])
  if (m[2] != "" && (is.na(col) || col > max_sheet_cols)) range_error(range, "has a column beyond XFD, the last column of a sheet")
  if (!is.na(row) && row < 1) range_error(range, "has row 0; rows are numbered from 1")
  if (!is.na(row) && row > max_sheet_rows) range_error(range, "has a row beyond 1048576, the last row of a sheet")
  list(col = col, row = row)
}

# The parts of a range: the sheet it names (or NULL), and its rows and
# columns (1-based, inclusive; NA where the range leaves them open).
parse_range <- function(range) {
  if (!is.character(range) || length(range) != 1L || is.na(range)) {
    stop("`range` must be a single string, such as \"B3:D87\" or \"Sheet1!B3:D87\".", call. = FALSE)
  }
  sheet <- NULL
  cells <- range
  quoted <- regmatches(range, regexec("^'((?:[^']|'')+)'!(.*)$", range, perl = TRUE))[[1]]
  if (length(quoted)) {
    sheet <- gsub("''", "'", quoted[2], fixed = TRUE)
    cells <- quoted[3]
  } else if (grepl("!", range, fixed = TRUE)) {
    bang <- regexpr("!", range, fixed = TRUE)
    sheet <- substr(range, 1L, bang - 1L)
    cells <- substr(range, bang + 1L, nchar(range))
    if (!nzchar(sheet)) range_error(range, "has an empty sheet name before \"!\"")
  }
  ends <- strsplit(cells, ":", fixed = TRUE)[[1]]
  if (!length(ends) || length(ends) > 2L || grepl(":$", cells)) {
    range_error(range, "is not a cell range like \"B3:D87\", \"Sheet1!B3:D87\", \"B:D\" or \"3:10\"")
  }
  first <- parse_reference(ends[1], range)
  last <- if (length(ends) == 2L) parse_reference(ends[2], range) else first
  if (length(ends) == 1L && (is.na(first$col) || is.na(first$row))) {
    range_error(range, "names neither a cell nor a span; use \"B3\", \"B3:D87\", \"B:D\" or \"3:10\"")
  }
  # Both ends must have the same shape: cells, whole columns or whole rows.
  if (!identical(is.na(first$col), is.na(last$col)) || !identical(is.na(first$row), is.na(last$row))) {
    range_error(range, "mixes a cell with a whole row or column")
  }
  if (!is.na(first$col) && first$col > last$col) range_error(range, "ends in a column before the one it starts in")
  if (!is.na(first$row) && first$row > last$row) range_error(range, "ends in a row above the one it starts in")
  list(sheet = sheet, rows = c(first$row, last$row), cols = c(first$col, last$col))
}

# The native window for a parsed range: rows and columns the range names are
# fixed (empty rows and columns inside them included); open ones run from
# the first to the last stored cell.
range_window <- function(parsed) {
  rows_fixed <- !is.na(parsed$rows[1])
  cols_fixed <- !is.na(parsed$cols[1])
  native_window(
    first_row = if (rows_fixed) parsed$rows[1] - 1 else 0,
    end_row = if (rows_fixed) parsed$rows[2] else -1,
    first_col = if (cols_fixed) parsed$cols[1] - 1 else 0,
    end_col = if (cols_fixed) parsed$cols[2] else -1,
    fixed_rows = rows_fixed,
    fixed_cols = cols_fixed
  )
}
