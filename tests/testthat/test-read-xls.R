# Legacy .xls workbooks read through the same functions, arguments and
# rules as xlsx: checked against readxl 1.6.0 on workbooks written here
# record by record (helper-xls.R), and on what only quon does.

xls_mixed <- function(...) {
  write_xls(list(
    Data = list(
      xls_text(1, 1, "name"), xls_text(1, 2, "value"), xls_text(1, 3, "when"), xls_text(1, 4, "ok"),
      xls_text(1, 5, "note"),
      xls_label(2, 1, "  Zo\u00eb  "), xls_number(2, 2, 1.5), xls_number(2, 3, 45000.5, style = 2),
      xls_bool(2, 4, TRUE), xls_text(2, 5, "n/a"),
      xls_text(3, 1, "\u03b1\u03b2\u03b3"), xls_rk(3, 2, -7), xls_rk(3, 3, 45001, style = 1), xls_error(3, 4),
      xls_number(3, 5, 12),
      xls_formula_text(4, 1, "from formula"), xls_formula_number(4, 2, 2.25), xls_blank(4, 3),
      xls_bool(4, 4, FALSE), xls_text(4, 5, "text"),
      xls_blank(5, 1), xls_number(6, 2, -999), xls_number(6, 3, 0.25, style = 1)
    ),
    Empty = list(),
    Offset = list(xls_text(3, 3, "x"), xls_text(3, 4, "y"), xls_number(4, 3, 1), xls_number(4, 4, 2),
                  xls_number(5, 3, 3), xls_text(5, 4, "three"))
  ), ...)
}

test_that("a .xls workbook reads as readxl 1.6.0 reads it, whatever the arguments", {
  skip_unless_readxl_reference()
  path <- xls_mixed()
  expect_identical(excel_sheets(path), readxl::excel_sheets(path))
  calls <- list(
    list(), list(sheet = "Offset"), list(sheet = 3), list(sheet = "Empty"), list(col_names = FALSE),
    list(col_names = c("a", "b", "c", "d", "e")), list(skip = 2), list(n_max = 2), list(range = "B2:D4"),
    list(range = "Offset!C3:D5"), list(range = "R2C2:R6C3"), list(range = cell_cols("B:C")),
    list(range = cell_rows(2:4), col_names = FALSE), list(col_types = "text"), list(col_types = "list"),
    list(col_types = c("text", "numeric", "date", "logical", "skip")), list(na = c("n/a", "-999")),
    list(trim_ws = FALSE), list(guess_max = 1), list(.name_repair = "minimal")
  )
  for (args in calls) {
    ours <- suppressWarnings(do.call(read_xls, c(list(path), args)))
    theirs <- suppressWarnings(suppressMessages(do.call(readxl::read_xls, c(list(path), args))))
    expect_identical(ours, theirs, info = deparse(args))
  }
  expect_identical(read_excel_sheets(path), lapply(setNames(nm = excel_sheets(path)), function(s) read_xls(path, sheet = s)))
})

test_that("the format comes from the content: every reader, every source, any name", {
  path <- xls_mixed()
  expected <- read_xls(path)
  renamed <- tempfile(fileext = ".xlsx")
  file.copy(path, renamed)
  for (reader in list(read_excel, read_xlsx, read_xls)) expect_identical(reader(renamed), expected)
  expect_identical(read_excel(readBin(path, raw(), file.size(path))), expected)
  expect_identical(read_excel(paste0("file://", normalizePath(path))), expected)
  expect_identical(excel_sheets(readBin(path, raw(), file.size(path))), c("Data", "Empty", "Offset"))
  # A bare workbook stream, without the container (old writers saved them).
  bare <- xls_mixed(container = FALSE)
  expect_identical(read_excel(bare), expected)
  # And an xlsx file named .xls.
  xlsx <- system.file("extdata", "example.xlsx", package = "quon")
  named <- tempfile(fileext = ".xls")
  file.copy(xlsx, named)
  expect_identical(read_xls(named), read_xlsx(xlsx))
})

test_that("dates follow the workbook's date system and styles", {
  cells <- list(xls_number(1, 1, 0, style = 1), xls_number(2, 1, 1.5, style = 2), xls_number(3, 1, 61, style = 1))
  dates <- function(date1904) read_xls(write_xls(list(S = cells), date1904 = date1904), col_names = FALSE)[[1]]
  expect_identical(format(dates(TRUE), "%Y-%m-%d %H:%M", tz = "UTC"),
                   c("1904-01-01 00:00", "1904-01-02 12:00", "1904-03-02 00:00"))
  expect_identical(format(dates(FALSE)[3], "%Y-%m-%d", tz = "UTC"), "1900-03-01")
})

test_that("damaged and unreadable .xls files end in errors that say what they are", {
  bof <- function(type, version) xls_record(type, c(xls_u16(version), xls_u16(0x0010), raw(12)))
  file_of <- function(bytes) {
    path <- tempfile(fileext = ".xls")
    writeBin(bytes, path)
    path
  }
  good <- xls_stream(list(S = list(xls_number(1, 1, 1))))
  cases <- list(
    list(file_of(c(bof(0x0209, 0), xls_record(0x000A))), "is an Excel 3.0 workbook (BIFF3), a format older than Excel 95"),
    list(file_of(c(bof(0x0009, 2), xls_record(0x000A))), "is an Excel 2.x workbook (BIFF2)"),
    list(write_xls(list(S = list()), globals_extra = xls_record(0x002F, c(xls_u16(0), xls_u16(1), raw(4)))),
         "is a password-protected (encrypted) .xls workbook, which quon cannot decrypt"),
    list(file_of(xls_container(good)[1:1500]), "is damaged: its OLE2 compound-file container cannot be read"),
    list(file_of(xls_container(good, stream_name = "WordDocument")),
         "is not an Excel workbook (xlsx, xlsb, xls or ods): it is an OLE2 compound file that holds no workbook stream"),
    list(file_of(xls_container(good[1:60])), "is damaged: its workbook stream is cut short"),
    list(file_of(xls_container(c(xls_record(0x0085, raw(10)), good))),
         "is damaged: its workbook stream does not begin with a BOF record")
  )
  for (case in cases) {
    for (reader in list(read_xls, excel_sheets)) {
      expect_error(reader(case[[1]]), paste0("'", case[[1]], "' ", case[[2]]), fixed = TRUE, info = case[[2]])
    }
  }
  # A sheet list that points past the stream names the sheet.
  moved <- good
  at <- xls_find_record(moved, 0x0085)
  moved[at + 4:7] <- xls_u32(1e6)
  expect_error(read_xls(file_of(xls_container(moved))),
               "is damaged: the records of sheet 'S' are not where its sheet list says they start", fixed = TRUE)
  # A stream cut inside a sheet keeps the rows before the cut, with a warning.
  cut <- xls_stream(list(S = list(xls_number(1, 1, 1), xls_number(2, 1, 2), xls_number(3, 1, 3))))
  cut <- cut[seq_len(length(cut) - 4L - 18L)]
  expect_warning(x <- read_xls(file_of(xls_container(cut)), col_names = FALSE),
                 "sheet 'S' is truncated: the workbook stream ends in row 2", fixed = TRUE)
  expect_identical(x[[1]], c(1, 2))
  # A cell past column IV, the last a .xls sheet has, is damage: left out,
  # with a warning that counts it.
  wide <- write_xls(list(S = list(xls_number(1, 1, 1), xls_number(60000, 12001, 2))))
  expect_warning(x <- read_xls(wide, col_names = FALSE),
                 "sheet 'S': 1 cell with a reference past column IV, the last a .xls sheet has, was left out", fixed = TRUE)
  expect_identical(dim(x), c(1L, 1L))
})
