# Cell ranges as users write them, turned into the native window.
#
# Accepted strings: "B3:D87" (a rectangle), "B3" (one cell), "B:D" (whole
# columns), "3:10" (whole rows), the same rectangles and cells in R1C1
# notation ("R3C2:R87C4", "R3C2"), each optionally after a sheet name and
# "!" ("Sheet2!B3:D87", "'My sheet'!B3:D87", quotes doubled inside quotes).
# An unquoted sheet name runs to the last "!", so "Q&A!!A1" is on sheet
# "Q&A!", as readxl reads it. "$" markers are ignored. Letters may be lower
# case.
#
# Also accepted: the cell_limits objects of cellranger (what cell_limits(),
# cell_rows(), cell_cols() and anchored() return; quon re-exports the four,
# as readxl does), recognised by their class and fields: `ul` and `lr` are
# c(row, column) of the top left and bottom right cells, NA where open, and
# `sheet` is a name or NA.

max_sheet_rows <- 1048576
max_sheet_cols <- 16384

range_error <- function(label, why) {
  stop(sprintf("`range` %s %s.", label, why), call. = FALSE)
}

# Column letters to a 1-based number (A = 1, XFD = 16384); NA beyond 7 letters.
letters_to_column <- function(letters) {
  codes <- utf8ToInt(toupper(letters)) - 64L
  if (length(codes) > 7) return(NA_real_)
  sum(codes * 26^rev(seq_along(codes) - 1L))
}

not_a_range <- "is not a cell range like \"B3:D87\", \"Sheet1!B3:D87\", \"R3C2:R87C4\", \"B:D\" or \"3:10\""

# Rows and columns the format cannot hold are refused here, with the limit
# named, rather than read as empty.
check_row <- function(row, label) {
  if (!is.na(row) && row < 1) range_error(label, sprintf("has row %s; rows are numbered from 1", format(row)))
  if (!is.na(row) && row > max_sheet_rows) range_error(label, "has a row beyond 1048576, the last row of a sheet")
}

check_col <- function(col, label) {
  if (!is.na(col) && col < 1) range_error(label, sprintf("has column %s; columns are numbered from 1", format(col)))
  if (!is.na(col) && col > max_sheet_cols) range_error(label, "has a column beyond XFD, the last column of a sheet")
}

# One cell or line reference: list(col = number or NA, row = number or NA,
# r1c1 = whether it was written R<row>C<col>). An R1C1 reference is always
# a single cell: "R1:R3" stays the A1 cells of column R.
parse_reference <- function(text, label) {
  r1c1 <- regmatches(text, regexec("^[Rr]([0-9]+)[Cc]([0-9]+)$", text))[[1]]
  if (length(r1c1)) {
    row <- as.numeric(r1c1[2])
    col <- as.numeric(r1c1[3])
    check_row(row, label)
    check_col(col, label)
    return(list(col = col, row = row, r1c1 = TRUE))
  }
  m <- regmatches(text, regexec("^\\$?([A-Za-z]*)\\$?([0-9]*)$", text))[[1]]
  if (length(m) == 0L || (m[2] == "" && m[3] == "")) range_error(label, not_a_range)
  col <- if (m[2] == "") NA_real_ else letters_to_column(m[2])
  row <- if (m[3] == "") NA_real_ else as.numeric(m[3])
  if (m[2] != "" && is.na(col)) col <- Inf
  check_col(col, label)
  check_row(row, label)
  list(col = col, row = row, r1c1 = FALSE)
}

# A range string's sheet (NULL when it names none) and the cells after it.
# A quoted name ends at the quote before "!"; an unquoted one at the last
# "!", since the cell part never holds one.
split_sheet <- function(range, label) {
  quoted <- regmatches(range, regexec("^'((?:[^']|'')+)'!(.*)$", range, perl = TRUE))[[1]]
  if (length(quoted)) return(list(sheet = gsub("''", "'", quoted[2], fixed = TRUE), cells = quoted[3]))
  bangs <- gregexpr("!", range, fixed = TRUE)[[1]]
  if (bangs[1] < 0) return(list(sheet = NULL, cells = range))
  bang <- bangs[length(bangs)]
  if (bang == 1L) range_error(label, "has an empty sheet name before \"!\"")
  list(sheet = substr(range, 1L, bang - 1L), cells = substr(range, bang + 1L, nchar(range)))
}

# The parts of a range: the sheet it names (or NULL), and its rows and
# columns (1-based, inclusive; NA where the range leaves them open).
parse_range <- function(range) {
  if (inherits(range, "cell_limits")) return(parse_cell_limits(range))
  if (!is.character(range) || length(range) != 1L || is.na(range)) {
    stop("`range` must be a single string, such as \"B3:D87\" or \"Sheet1!B3:D87\", ",
         "or a cell_limits object of cellranger.", call. = FALSE)
  }
  label <- sprintf("\"%s\"", range)
  split <- split_sheet(range, label)
  cells <- split$cells
  ends <- strsplit(cells, ":", fixed = TRUE)[[1]]
  if (!length(ends) || length(ends) > 2L || grepl(":$", cells)) range_error(label, not_a_range)
  first <- parse_reference(ends[1], label)
  last <- if (length(ends) == 2L) parse_reference(ends[2], label) else first
  if (first$r1c1 != last$r1c1) range_error(label, "mixes A1 and R1C1 references")
  if (length(ends) == 1L && (is.na(first$col) || is.na(first$row))) {
    range_error(label, "names neither a cell nor a span; use \"B3\", \"B3:D87\", \"B:D\" or \"3:10\"")
  }
  # Both ends must have the same shape: cells, whole columns or whole rows.
  if (!identical(is.na(first$col), is.na(last$col)) || !identical(is.na(first$row), is.na(last$row))) {
    range_error(label, "mixes a cell with a whole row or column")
  }
  check_order(c(first$row, last$row), c(first$col, last$col), label)
  list(sheet = split$sheet, rows = c(first$row, last$row), cols = c(first$col, last$col))
}

check_order <- function(rows, cols, label) {
  if (!anyNA(cols) && cols[1] > cols[2]) range_error(label, "ends in a column before the one it starts in")
  if (!anyNA(rows) && rows[1] > rows[2]) range_error(label, "ends in a row above the one it starts in")
}

# How a cell_limits object is shown in messages: as the call that makes it.
describe_limits <- function(ul, lr) {
  corner <- function(x) paste0("c(", paste(ifelse(is.na(x), "NA", format(x, scientific = FALSE, trim = TRUE)),
                                          collapse = ", "), ")")
  sprintf("cell_limits(%s, %s)", corner(ul), corner(lr))
}

# cellranger validates the objects it makes; these checks are for objects
# built or edited by hand, so that they fail here rather than as a window
# the reader cannot use.
parse_cell_limits <- function(range) {
  ul <- range[["ul"]]
  lr <- range[["lr"]]
  # c(NA, NA) typed by hand is logical; cellranger's corners are integer.
  corner_ok <- function(x) {
    length(x) == 2L && (is.numeric(x) || (is.logical(x) && all(is.na(x)))) &&
      all(is.na(x) | (is.finite(x) & x == floor(x)))
  }
  if (!corner_ok(ul) || !corner_ok(lr)) {
    stop("`range` is a cell_limits object whose `ul` and `lr` are not pairs of whole numbers ",
         "(row, column) or NA.", call. = FALSE)
  }
  label <- describe_limits(ul, lr)
  rows <- as.numeric(c(ul[1], lr[1]))
  cols <- as.numeric(c(ul[2], lr[2]))
  for (row in rows) check_row(row, label)
  for (col in cols) check_col(col, label)
  check_order(rows, cols, label)
  sheet <- range[["sheet"]]
  if (!is.null(sheet) && !(is.character(sheet) && length(sheet) == 1L)) {
    stop("`range` is a cell_limits object whose `sheet` is not a single sheet name or NA.", call. = FALSE)
  }
  if (!is.null(sheet) && !is.na(sheet) && !nzchar(sheet)) range_error(label, "has an empty sheet name")
  list(sheet = if (is.null(sheet) || is.na(sheet)) NULL else sheet, rows = rows, cols = cols)
}

# The native window for a parsed range: each end the range gives is fixed
# (empty rows and columns up to it included); an open end runs to the
# outermost cell holding a value.
range_window <- function(parsed) {
  ends <- function(x) (!is.na(x[1])) * 1L + (!is.na(x[2])) * 2L
  native_window(
    first_row = if (is.na(parsed$rows[1])) 0 else parsed$rows[1] - 1,
    end_row = if (is.na(parsed$rows[2])) -1 else parsed$rows[2],
    first_col = if (is.na(parsed$cols[1])) 0 else parsed$cols[1] - 1,
    end_col = if (is.na(parsed$cols[2])) -1 else parsed$cols[2],
    fixed_rows = ends(parsed$rows),
    fixed_cols = ends(parsed$cols)
  )
}

# A range given by name: a table's (its data rows, with its own column
# names, without its header and totals rows) or a defined name's that is one
# rectangle on one sheet. "Sheet2!Sales" picks the name Sheet2 has; without
# a sheet, the name the `sheet` argument's sheet has wins over the
# workbook's, which wins over a single sheet's. Names are matched as the
# spreadsheet application matches them, whatever their letter case. A
# string that could only be a cell reference keeps the error that parsing it
# gave: spreadsheets forbid names that read as cells. A password-protected
# workbook is decrypted once, here: `source` is its decrypted package, for
# the read to take in place of the path (NULL for any other workbook).
named_range <- function(range, range_error, path, password, sheet) {
  if (!is.character(range) || length(range) != 1L || is.na(range)) stop(range_error)
  split <- tryCatch(split_sheet(range, sprintf("\"%s\"", range)), error = function(e) NULL)
  wanted <- if (is.null(split)) range else split$cells
  if (!grepl("^[[:alpha:]_\\\\][[:alnum:]_.\\\\]*$", wanted) || grepl("^\\$?[A-Za-z]{1,3}\\$?[0-9]+$", wanted) ||
      grepl("^[Rr][0-9]*[Cc][0-9]*$", wanted)) {
    stop(range_error)
  }
  # What has a reference's shape but is no reference ("AAAA1", past the
  # last column; "A", a column alone) may be a name; where the workbook has
  # none such, the range's own error says what is wrong. A longer word
  # ("Missing") was meant as a name.
  cell_like <- grepl("^[A-Za-z]+[0-9]+$", wanted) || grepl("^[A-Za-z]{1,3}$", wanted)
  details <- workbook_details(path, password, c("names", "tables", "package"))
  sheets <- details$sheets$name
  tables <- details$tables
  hit <- which(tolower(tables$name) == tolower(wanted))
  if (length(hit) && is.null(split$sheet)) return(c(table_range(tables, hit[1], path), list(source = details$package)))
  names <- details$names
  candidates <- which(tolower(names$name) == tolower(wanted))
  scope_of <- function(s) if (is.numeric(s)) sheets[s] else s
  chosen <- if (!is.null(split$sheet)) {
    candidates[!is.na(names$scope[candidates]) & names$scope[candidates] == split$sheet]
  } else {
    own <- if (!is.null(sheet)) candidates[!is.na(names$scope[candidates]) & names$scope[candidates] %in% scope_of(sheet)]
    global <- candidates[is.na(names$scope[candidates])]
    if (length(own)) own else if (length(global)) global else if (length(candidates) == 1L) candidates else integer()
  }
  if (!length(chosen)) {
    if (cell_like) stop(range_error)
    stop(sprintf("`range` \"%s\" is neither a cell range nor a name in '%s'%s.", range, workbook_label(path),
                 known_names(names, tables)), call. = FALSE)
  }
  i <- chosen[1]
  # The listing gives the sheet and range of a name that is one rectangle
  # on one of the workbook's sheets.
  if (is.na(names$range[i])) {
    what <- if (is.na(names$formula[i])) {
      "is a defined name whose formula is empty or one quon cannot write out (a calculation)"
    } else {
      sprintf("names %s", names$formula[i])
    }
    stop(sprintf("`range` \"%s\" %s, not one rectangle of cells on one sheet.", range, what), call. = FALSE)
  }
  list(parsed = parse_range(names$range[i]), sheet = names$sheet[i], col_names = NULL, source = details$package)
}

# How messages name a workbook: its path, or what the native code calls a
# workbook given as bytes.
workbook_label <- function(path) if (is.raw(path)) "raw vector" else path

# A table's data rows: its range without its header and totals rows. The
# range comes from the file, not the user: one that is no rectangle of
# cells, or not as wide as the table's columns, is named as the table's.
table_range <- function(tables, i, path) {
  ref <- tables$ref[i]
  columns <- tables$columns[[i]]
  damaged <- function(why) {
    stop(sprintf("table `%s` in '%s' has a damaged range \"%s\": %s.", tables$name[i], workbook_label(path), ref, why),
         call. = FALSE)
  }
  parsed <- tryCatch(parse_range(ref), error = function(e) NULL)
  if (is.null(parsed) || !is.null(parsed$sheet) || anyNA(c(parsed$rows, parsed$cols))) {
    damaged("it is not a rectangle of cells such as \"A1:C10\"")
  }
  width <- parsed$cols[2] - parsed$cols[1] + 1
  if (width != length(columns)) {
    damaged(sprintf("it spans %d column%s, but the table has %d", width, if (width == 1) "" else "s", length(columns)))
  }
  rows <- parsed$rows
  first <- rows[1] + tables$header_rows[i]
  last <- rows[2] - tables$totals_rows[i]
  # A table of no data rows reads as its names over no rows.
  parsed$rows <- if (last < first) c(first, first - 1) else c(first, last)
  list(parsed = parsed, sheet = tables$sheet[i], col_names = tables$columns[[i]])
}

# The names a range could have used, for the message that says it used none.
known_names <- function(names, tables) {
  usable <- unique(c(tables$name, names$name[!startsWith(names$name, "_xlnm.")]))
  if (!length(usable)) return(", which has no tables or defined names")
  shown <- if (length(usable) > 20) c(usable[1:20], sprintf("and %d more", length(usable) - 20)) else usable
  sprintf("; its tables and defined names are: %s", paste(shown, collapse = ", "))
}
