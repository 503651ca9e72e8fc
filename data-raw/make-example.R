# Regenerates inst/extdata/example.xlsx, the workbook that the examples, the
# README and `make demo` read. Run from the repository root:
#   Rscript data-raw/make-example.R
# It uses the package's own test helper, which writes .xlsx files byte by byte
# with base R only.
source(file.path("tests", "testthat", "helper-xlsx.R"))

column_letters <- function(j) {
  out <- character()
  while (j > 0) {
    out <- c(LETTERS[(j - 1) %% 26 + 1], out)
    j <- (j - 1) %/% 26
  }
  paste(out, collapse = "")
}

value_cell <- function(ref, x, intern, date_style, datetime_style) {
  if (is.character(x)) return(cell_xml(ref, v = intern(x), t = "s"))
  if (is.logical(x)) return(cell_xml(ref, v = as.integer(x), t = "b"))
  if (inherits(x, "Date")) return(cell_xml(ref, v = as.numeric(x) + 25569, s = date_style))
  if (inherits(x, "POSIXct")) {
    return(cell_xml(ref, v = format(as.numeric(x) / 86400 + 25569, digits = 15), s = datetime_style))
  }
  cell_xml(ref, v = format(x, digits = 15))
}

# Turns a data frame into worksheet rows, with a header row; character values
# become shared strings, logicals booleans, Dates and POSIXct date serials
# with the given style, NA an absent cell.
sheet_from_frame <- function(frame, strings, date_style = 1L, datetime_style = 2L) {
  intern <- function(text) {
    i <- match(text, strings$values)
    if (is.na(i)) {
      strings$values <- c(strings$values, text)
      i <- length(strings$values)
    }
    i - 1L
  }
  header <- vapply(seq_along(frame), function(j) {
    cell_xml(paste0(column_letters(j), 1), v = intern(names(frame)[j]), t = "s")
  }, "")
  rows <- row_xml(1, header)
  for (i in seq_len(nrow(frame))) {
    cells <- character()
    for (j in seq_along(frame)) {
      x <- frame[[j]][i]
      ref <- paste0(column_letters(j), i + 1L)
      if (is.na(x)) next
      cells <- c(cells, value_cell(ref, x, intern, date_style, datetime_style))
    }
    rows <- c(rows, row_xml(i + 1L, cells))
  }
  dimension <- sprintf("A1:%s%d", column_letters(ncol(frame)), nrow(frame) + 1L)
  sheet_xml(rows, dimension = dimension)
}

orders <- data.frame(
  order_id = 1001:1012,
  customer = c("Acme Ltd", "Bolt & Sons", "Café Noir", "Acme Ltd", NA, "Delta GmbH",
               "Bolt & Sons", "Eagle Inc", "Café Noir", "Fjord AS", "Acme Ltd", "Delta GmbH"),
  ordered = as.Date("2024-01-03") + c(0, 2, 5, 9, 12, 15, 21, 28, 30, 41, 45, 52),
  amount = c(250, 1200.5, 89.99, 430, 15.25, NA, 760, 2300, 120.1, 55, 980.75, 310),
  paid = c(TRUE, TRUE, FALSE, TRUE, FALSE, NA, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE),
  note = c(NA, "rush delivery", NA, NA, "first order", "cancelled", NA, NA,
           "gift wrap", NA, NA, "paid by card"),
  stringsAsFactors = FALSE
)

readings <- data.frame(
  station = rep(c("Zürich", "Genève", "Lugano"), each = 4),
  taken = as.POSIXct("2024-07-01 06:00", tz = "UTC") + rep(c(0, 6, 12, 18), 3) * 3600,
  celsius = c(14.2, 21.5, 26.8, 19.4, 16.1, 23.9, 29.3, 21.0, 18.4, 25.2, 31.1, 23.6),
  humidity = c(0.81, 0.62, 0.48, 0.70, 0.77, 0.55, 0.41, 0.66, 0.74, 0.58, NA, 0.61),
  rain = c(FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE, NA, FALSE, FALSE, FALSE),
  stringsAsFactors = FALSE
)

strings <- new.env()
strings$values <- character()
sheets <- list(
  "Orders" = sheet_from_frame(orders, strings),
  "Température" = sheet_from_frame(readings, strings)
)
styles <- styles_xml(c(0, 14, 164), c("164" = "yyyy-mm-dd hh:mm"))

dir.create(file.path("inst", "extdata"), recursive = TRUE, showWarnings = FALSE)
invisible(write_xlsx(sheets, shared_strings = shared_strings_xml(strings$values), styles = styles,
           path = file.path("inst", "extdata", "example.xlsx")))
cat("wrote inst/extdata/example.xlsx\n")
