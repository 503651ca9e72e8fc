# List the sheets of an xlsx workbook (documented in man/xlsx_sheets.Rd).
xlsx_sheets <- function(path) {
  path <- check_path(path)
  .Call(C_sheet_names, path)
}

# readxl's name for the same list.
excel_sheets <- xlsx_sheets

# Validates and expands a workbook path before the native code sees it, so
# that a missing file is reported with the path the user gave.
check_path <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("`path` must be a single string.", call. = FALSE)
  }
  expanded <- path.expand(path)
  if (!file.exists(expanded)) {
    stop(sprintf("`path` does not exist: '%s'", path), call. = FALSE)
  }
  if (dir.exists(expanded)) {
    stop(sprintf("`path` is a directory, not an xlsx file: '%s'", path), call. = FALSE)
  }
  expanded
}
