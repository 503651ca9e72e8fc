# List the sheets of a workbook, or with details, what each one is
# (documented in man/xlsx_sheets.Rd).
xlsx_sheets <- function(path, password = NULL, details = FALSE) {
  if (is_url(path)) return(read_from_url(path, match.call(), parent.frame()))
  path <- check_path(path)
  check_flag(details, "details")
  if (!details) return(.Call(C_sheet_names, path, check_password(password), 0L))
  sheets <- workbook_details(path, password, "dimensions")$sheets
  tibble::new_tibble(sheets, nrow = length(sheets$name))
}

# readxl's name for the same list.
excel_sheets <- xlsx_sheets

# The sheets, and what of their defined names, tables and stated ranges is
# asked for, as the native code lists them (what is not asked for is not
# read: a sheet's stated range means opening its part). With "package", a
# password-protected workbook's decrypted package comes too, as `package`
# (NULL for any other workbook): a raw vector that the native reader reads
# in place of `path` and names as `path` in its messages.
workbook_details <- function(path, password, what = c("names", "tables", "dimensions")) {
  bits <- sum(c(names = 1L, tables = 2L, dimensions = 4L, package = 8L)[what])
  .Call(C_sheet_names, path, check_password(password), bits)
}

# The defined names of a workbook (documented in man/xlsx_names.Rd).
xlsx_names <- function(path, password = NULL) {
  if (is_url(path)) return(read_from_url(path, match.call(), parent.frame()))
  path <- check_path(path)
  # The native code gives each name's sheet and range where its formula is
  # one rectangle on one of the workbook's sheets ("Sheet1!$A$1:$C$10",
  # "'My sheet'!$B:$D"), NA otherwise.
  names <- workbook_details(path, password, "names")$names
  tibble::new_tibble(list(
    name = names$name,
    scope = names$scope,
    formula = names$formula,
    sheet = names$sheet,
    range = names$range,
    hidden = names$hidden,
    builtin = startsWith(names$name, "_xlnm.")
  ), nrow = length(names$name))
}

excel_names <- xlsx_names

# The tables of a workbook (documented in man/xlsx_names.Rd).
xlsx_tables <- function(path, password = NULL) {
  if (is_url(path)) return(read_from_url(path, match.call(), parent.frame()))
  path <- check_path(path)
  tables <- workbook_details(path, password, "tables")$tables
  tibble::new_tibble(list(
    name = tables$name,
    sheet = tables$sheet,
    range = tables$ref,
    header_rows = tables$header_rows,
    totals_rows = tables$totals_rows,
    columns = tables$columns
  ), nrow = length(tables$name))
}

excel_tables <- xlsx_tables

# Validates and expands a workbook path before the native code sees it, so
# that a missing file is reported with the path the user gave. A raw vector
# (the workbook's bytes) passes as it is.
check_path <- function(path) {
  if (is.raw(path)) return(path)
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("`path` must be a single string (a file or a URL) or a raw vector of the workbook's bytes.", call. = FALSE)
  }
  expanded <- path.expand(path)
  if (!file.exists(expanded)) {
    stop(sprintf("`path` does not exist: '%s'", path), call. = FALSE)
  }
  if (dir.exists(expanded)) {
    stop(sprintf("`path` is a directory, not a workbook file: '%s'", path), call. = FALSE)
  }
  expanded
}

is_url <- function(path) {
  is.character(path) && length(path) == 1L && !is.na(path) && grepl("://", path, fixed = TRUE) &&
    grepl("^(https?|ftp|file)://", path, ignore.case = TRUE)
}

# Downloads `url` to `file`, or stops saying why it cannot.
download_workbook <- function(url, file) {
  failure <- NULL
  status <- tryCatch(
    withCallingHandlers(utils::download.file(url, file, mode = "wb", quiet = TRUE),
                        warning = function(w) {
                          failure <<- conditionMessage(w)
                          invokeRestart("muffleWarning")
                        }),
    error = function(e) {
      if (is.null(failure)) failure <<- conditionMessage(e)
      -1L
    }
  )
  if (!identical(status, 0L) || !file.exists(file)) {
    stop(sprintf("cannot download '%s': %s", url, if (is.null(failure)) "the download failed" else failure),
         call. = FALSE)
  }
  invisible(file)
}

# A read of a URL: the call again, on a download of it; errors name the URL
# rather than the temporary file. The download is removed on every exit,
# an interrupt or a failure halfway through the download included: the
# removal is in place before the file can exist.
read_from_url <- function(url, call, env) {
  file <- tempfile(fileext = ".xlsx")
  on.exit(unlink(file), add = TRUE)
  download_workbook(url, file)
  call$path <- file
  tryCatch(eval(call, env), error = function(e) {
    stop(gsub(file, url, conditionMessage(e), fixed = TRUE), call. = FALSE)
  })
}
