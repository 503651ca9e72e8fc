# Every cell of a workbook's worksheets, one row each, in tidyxl's columns
# (documented in man/xlsx_cells.Rd): code and unpivotr pipelines written
# for tidyxl::xlsx_cells() run on its result.

xlsx_cells <- function(path, sheets = NA, include_blank_cells = TRUE, password = NULL) {
  if (is_url(path)) return(read_from_url(path, match.call(), parent.frame()))
  path <- check_path(path)
  password <- check_password(password)
  sheets <- check_cell_sheets(sheets)
  include_blank_cells <- check_flag(include_blank_cells, "include_blank_cells")
  load_tibble()
  columns <- .Call(C_xlsx_cells, path, sheets, include_blank_cells, password)
  columns$date <- structure(columns$date, class = c("POSIXct", "POSIXt"), tzone = "UTC")
  tibble::new_tibble(columns, nrow = length(columns$sheet))
}

# readxl's family of names.
excel_cells <- xlsx_cells

# NA (every worksheet), sheet names, or sheet numbers from 1 (doubles
# accepted), as tidyxl takes them.
check_cell_sheets <- function(sheets) {
  if (is.null(sheets) || (length(sheets) == 1L && is.logical(sheets) && is.na(sheets))) return(NULL)
  if (is.character(sheets) && length(sheets) > 0L && !anyNA(sheets)) return(sheets)
  if (is.numeric(sheets) && length(sheets) > 0L && !anyNA(sheets) && all(is.finite(sheets)) &&
      all(sheets == floor(sheets)) && all(sheets >= 1) && all(sheets <= .Machine$integer.max)) {
    return(as.integer(sheets))
  }
  stop("`sheets` must be NA (every worksheet), sheet names or sheet numbers (1 or more).", call. = FALSE)
}
