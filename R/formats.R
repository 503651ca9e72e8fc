# The cell formats of a workbook, as tidyxl lists them (documented in
# man/xlsx_formats.Rd): list(local = ..., style = ...), each a nested list
# of vectors with one element per cell format and per cell style.
xlsx_formats <- function(path, password = NULL) {
  if (is_url(path)) return(read_from_url(path, match.call(), parent.frame()))
  path <- check_path(path)
  .Call(C_xlsx_formats, path, check_password(password))
}

# readxl's style of name for the same function.
excel_formats <- xlsx_formats
