# Sheets streamed, parsed and converted on several threads, and cut into
# chunks of any size, must give exactly what one thread gives. QUON_THREADS
# forces the parallel paths on small fixtures, QUON_CHUNK_BYTES small chunks.

# Rows of five columns: a number, a shared string, a boolean, a date and a
# text that is sometimes a number.
mixed_row <- function(r, number = r) {
  row_xml(
    number,
    cell_xml(paste0("A", number), r * 1.5),
    cell_xml(paste0("B", number), r %% 7, t = "s"),
    cell_xml(paste0("C", number), r %% 2, t = "b"),
    cell_xml(paste0("D", number), 40000 + r, s = 1),
    if (r %% 5 == 0) cell_xml(paste0("E", number), is = sprintf("<t>n%d</t>", r), t = "inlineStr")
    else cell_xml(paste0("E", number), r)
  )
}

mixed_workbook <- function(rows, dimension) {
  write_xlsx(
    list(data = sheet_xml(rows, dimension = dimension)),
    shared_strings = shared_strings_xml(sprintf("s%d", 0:6)),
    styles = styles_xml(c(0, 14))
  )
}

test_that("a sheet whose rows fit its dimension reads the same on any thread count", {
  rows <- c(row_xml(1, cell_xml("A1", "id"), cell_xml("E1", "x", t = "str")), vapply(2:400, mixed_row, ""))
  path <- mixed_workbook(rows, "A1:E400")
  result <- expect_same_in_parallel(path)
  expect_identical(names(result), c("id", "", "", "", "x"))
  expect_length(result$id, 399)
  for (col_types in list(5L, 6L, c(3L, 5L, 2L, 4L, 3L))) {
    expect_same_in_parallel(path, col_types = col_types, info = deparse(col_types))
  }
  window <- quon:::native_window(first_row = 50L, end_row = 300L, first_col = 1L, end_col = 4L)
  expect_same_in_parallel(path, window = window)
  expect_same_in_parallel(path, window = quon:::native_window(max_rows = 17L))
})

test_that("every reason to leave the parallel parse gives the one-thread result", {
  body <- vapply(1:300, mixed_row, "")
  triggers <- list(
    out_of_order = list(rows = c(body[1:150], body[200:300], body[151:199]), dimension = "A1:E300"),
    row_without_r = list(rows = c(body[1:250], sub(' r="251"', "", body[251], fixed = TRUE), body[252:300]),
                         dimension = "A1:E300"),
    first_row_without_r = list(rows = gsub('<row r="[0-9]+"', "<row", body), dimension = "A1:E300"),
    more_rows_than_declared = list(rows = body, dimension = "A1:E200"),
    cell_beyond_last_column = list(rows = c(body[1:280], row_xml(281, cell_xml("G281", 1)), body[282:300]),
                                   dimension = "A1:E300"),
    no_dimension = list(rows = body, dimension = NULL),
    one_cell_dimension = list(rows = body, dimension = "A1"),
    dimension_without_row = list(rows = body, dimension = "A1:E"),
    declared_grid_too_large = list(rows = body, dimension = "A1:XFD1048576"),
    zero_row_number = list(rows = c(body[1:100], sub(' r="101"', ' r="0"', body[101], fixed = TRUE), body[102:300]),
                           dimension = "A1:E300")
  )
  for (name in names(triggers)) {
    trigger <- triggers[[name]]
    path <- mixed_workbook(trigger$rows, trigger$dimension)
    result <- expect_same_in_parallel(path, col_names = FALSE, info = name)
    expect_type(result, "list")
  }
})

test_that("a row number above the limit is an error on any thread count", {
  body <- vapply(1:300, mixed_row, "")
  path <- mixed_workbook(c(body[1:200], row_xml(1048577, cell_xml("A1048577", 1)), body[201:300]), "A1:E300")
  for (threads in c(1, 2, 8)) {
    expect_identical(read_with(threads, path), "row number 1048577 exceeds the xlsx limit of 1048576")
  }
  # A row without a number after the last row is beyond the limit too.
  unnumbered <- mixed_workbook(c(body[1:200], row_xml(1048576, cell_xml("A1048576", 1)),
                                 row_xml(NULL, cell_xml(NULL, 2))), "A1:E300")
  expect_same_in_parallel(unnumbered)
  expect_identical(read_with(1, unnumbered), "row number 1048577 exceeds the xlsx limit of 1048576")
})

test_that("rows beyond the window's last row are read as one pass reads them", {
  # A row out of order after a row past the window's end falls back into
  # the window; a row beyond the limit after it is an error. Ranges that
  # stopped at the window's end would see neither.
  body <- vapply(1:300, mixed_row, "")
  window <- quon:::native_window(end_row = 100L)
  back_inside <- mixed_workbook(c(body[1:150], mixed_row(777, 50), body[151:300]), "A1:E300")
  expect_same_in_parallel(back_inside, window = window, col_names = FALSE)
  over_limit <- mixed_workbook(c(body, row_xml(1048577, cell_xml("A1048577", 1))), "A1:E300")
  for (threads in c(1, 2, 4)) {
    expect_identical(read_with(threads, over_limit, window = window),
                     "row number 1048577 exceeds the xlsx limit of 1048576")
  }
})

test_that("a dimension covering the whole grid costs memory only for the cells", {
  path <- corpus_dir("excel-written", "comment03.xlsx")
  expect_same_in_parallel(path)
  big_claim <- mixed_workbook(vapply(1:50, mixed_row, ""), "A1:XFD1048576")
  expect_same_in_parallel(big_claim)
})

test_that("serial and parallel reads agree on every corpus workbook, in any chunks", {
  files <- list.files(corpus_dir("excel-written"), pattern = "\\.xlsx$", full.names = TRUE)
  read_all <- function(path) .Call(quon:::C_read_xlsx_all, path, NULL, TRUE, TRUE, quon:::native_window(), NULL, "", NULL)
  differ <- character()
  for (path in files) {
    serial <- with_threads(1, read_all(path))
    parallel <- with_threads(4, read_all(path))
    chunked <- with_chunks(61, with_threads(2, read_all(path)))
    if (!identical(serial, parallel) || !identical(serial, chunked)) differ <- c(differ, basename(path))
  }
  expect_identical(differ, character())
})

test_that("markup left open across a chunk's cut gives the one-thread result", {
  # Each damage swallows the tag of the row after it when the whole part is
  # read in one pass; a chunk cut at that row tag must not read the rows
  # differently. The damaged row moves through the sheet so that it meets
  # the cuts of every chunk size.
  body <- vapply(1:120, mixed_row, "")
  damages <- list(
    open_value = function(row) sub("</v></c></row>", "row>", row, fixed = TRUE),
    open_attribute = function(row) sub('<c r="E', '<c r="</c></row>', row, fixed = TRUE),
    open_formula = function(row) sub("<v>", "<f>1+", row, fixed = TRUE),
    open_cell_tag = function(row) sub("</row>", "<c r=\"F1\"", row, fixed = TRUE)
  )
  for (name in names(damages)) {
    for (k in seq(3, 118, by = 5)) {
      rows <- body
      rows[k] <- damages[[name]](rows[k])
      path <- mixed_workbook(rows, "A1:E120")
      expect_same_in_parallel(path, col_names = FALSE, info = paste(name, k))
    }
  }
})
