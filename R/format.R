# readxl's format helpers (documented in man/excel_format.Rd). quon's
# readers need none of them, since each tells the format from the file's
# first bytes; code written for readxl calls them to choose a reader or to
# check its files, and gets readxl's answers.

xlsx_extensions <- c("xlsx", "xlsm", "xltx", "xltm")

check_paths <- function(path) {
  if (!is.character(path)) stop("`path` must be a character vector of file paths.", call. = FALSE)
  path
}

format_from_ext <- function(path) {
  path <- check_paths(path)
  # The letters and digits after the last dot, as readxl takes them:
  # "a.xls.gz" is a .gz file, and "a.xls " has no extension.
  ext <- ifelse(grepl("\\.[[:alnum:]]+$", path), tolower(sub(".*\\.", "", path)), "")
  format <- rep(NA_character_, length(path))
  format[ext %in% xlsx_extensions] <- "xlsx"
  format[ext == "xls"] <- "xls"
  format
}

# The first bytes: a ZIP archive's local file header ("PK\3\4") is an xlsx
# package, an OLE2 compound file's signature a .xls workbook. A path that
# is no readable file (missing, a folder, NA) has no signature: NA.
format_from_signature <- function(path) {
  path <- check_paths(path)
  zip <- as.raw(c(0x50, 0x4B, 0x03, 0x04))
  compound <- as.raw(c(0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1))
  vapply(path, function(file) {
    first <- first_bytes(file, 8L)
    if (length(first) >= 4L && identical(first[1:4], zip)) return("xlsx")
    if (identical(first, compound)) return("xls")
    NA_character_
  }, "", USE.NAMES = FALSE)
}

first_bytes <- function(file, n) {
  file <- path.expand(file)
  if (is.na(file) || !file.exists(file) || dir.exists(file)) return(raw())
  tryCatch(suppressWarnings(readBin(file, "raw", n)), error = function(e) raw())
}

# The file's signature where it has one quon knows, else its extension (a
# file not there yet, or not readable). A password-protected xlsx workbook
# is a compound file, as a .xls workbook is: there the name decides.
excel_format <- function(path, guess = TRUE) {
  by_name <- format_from_ext(path)
  if (!check_flag(guess, "guess")) return(by_name)
  by_bytes <- format_from_signature(path)
  signed <- !is.na(by_bytes) & !(by_bytes == "xls" & by_name %in% "xlsx")
  by_name[signed] <- by_bytes[signed]
  by_name
}
