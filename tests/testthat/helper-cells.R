# Cells, rows and one-sheet workbooks for the tests of how cells are read,
# and small helpers for what the reads return.

# Cell builders: each gives the arguments of cell_xml() without a reference.
num <- function(v, s = NULL) list(v = v, s = s)
dated <- function(v) list(v = v, s = "1") # style 1 uses the built-in date format 14
txt <- function(v) list(v = v, t = "str")
bool <- function(v) list(v = v, t = "b")
sst <- function(i) list(v = i, t = "s")
inl <- function(is) list(t = "inlineStr", is = is)
err <- function(v = "#DIV/0!") list(v = v, t = "e")
# Raw markup of a cell; "%s" stands for its reference.
markup <- function(fmt) fmt

# Rows of worksheet markup from columns of cells, one argument per column,
# named by column letters (A = list(num("1"), NULL, txt("x"))). Element i
# of a column is the cell in row i; NULL leaves that cell out.
grid_rows <- function(...) {
  cols <- list(...)
  n <- max(lengths(cols))
  vapply(seq_len(n), function(i) {
    cells <- unlist(lapply(names(cols), function(letter) {
      cell <- if (i <= length(cols[[letter]])) cols[[letter]][[i]]
      if (is.null(cell)) return(NULL)
      if (is.character(cell)) return(sprintf(cell, paste0(letter, i)))
      stopifnot(is.list(cell))
      do.call(cell_xml, c(list(ref = paste0(letter, i)), cell))
    }))
    row_xml(i, cells)
  }, "")
}

# Style 1 uses the built-in date format 14 (a function: helper files are
# read in name order, before the workbook writer).
test_styles <- function() styles_xml(xf_formats = c(0, 14))

# A one-sheet workbook from rows of markup; `strings` are raw <si> items.
sheet_file <- function(rows, strings = NULL, styles = test_styles(), date1904 = FALSE) {
  write_xlsx(
    list(Sheet1 = sheet_xml(rows)),
    shared_strings = if (!is.null(strings)) shared_strings_xml(strings, escape = FALSE),
    styles = styles, date1904 = date1904
  )
}

read_rows <- function(rows, ..., strings = NULL, styles = test_styles(), date1904 = FALSE,
                      col_names = FALSE) {
  path <- sheet_file(rows, strings = strings, styles = styles, date1904 = date1904)
  quon:::read_native(path, col_names = col_names, ...)
}

# The single column of a sheet whose cells all lie in column A.
read_column <- function(cells, ...) {
  out <- read_rows(grid_rows(A = cells), ...)
  expect_length(out, 1L)
  out[[1]]
}

# Columns as the native reader returns them: a column without a name has an
# empty one (name repair comes later, in R).
cols <- function(...) {
  x <- list(...)
  names(x) <- if (is.null(names(x))) rep("", length(x)) else names(x)
  x
}

# The value of an expression and the messages of every warning it raised.
with_warnings <- function(expr) {
  messages <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = messages)
}

# Date-times in UTC, each text parsed on its own.
utc <- function(...) {
  x <- as.character(c(...))
  secs <- vapply(x, function(s) if (is.na(s)) NA_real_ else as.numeric(as.POSIXct(s, tz = "UTC")), 0)
  .POSIXct(unname(secs), tz = "UTC")
}

col_letters <- function(n) {
  vapply(n, function(i) {
    s <- ""
    while (i > 0) {
      s <- paste0(LETTERS[(i - 1) %% 26 + 1], s)
      i <- (i - 1) %/% 26
    }
    s
  }, "")
}

no_is <- markup("<c r=\"%s\" t=\"inlineStr\"><v>1</v></c>")

si <- function(text) sprintf("<si><t xml:space=\"preserve\">%s</t></si>", text)
