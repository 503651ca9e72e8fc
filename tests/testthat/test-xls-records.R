# The records of .xls workbooks as writers other than Excel leave them, and
# as damage leaves them: BIFF5 texts in every code page, record numbers of
# older versions, containers and string tables that say less than they
# hold, texts cut short and sheet lists that point at the wrong records.
# Each workbook is written here (helper-xls.R) to hold just the records
# a case is about.

hex <- function(x) as.raw(strtoi(substring(x, seq(1, nchar(x), 2), seq(2, nchar(x), 2)), 16L))

test_that("BIFF5 texts and sheet names keep every character, in every code page read", {
  # Each code page's word as its bytes, and its last character's bytes
  # alone (a one-character text), from the code pages' published tables.
  # The system's converter of some code pages (Hebrew 1255, Vietnamese
  # 1258) holds a character back until it knows no combining mark follows,
  # so the last one of each text is only given when the text ends.
  # `iconv` is how the system's converter knows the code page: a system
  # without it reads the texts as Windows-1252, and says so.
  pages <- list(
    list(367, "ASCII", "44617461", "61", "Data"),
    list(437, "CP437", "43616682", "82", "Caf\u00e9"),
    list(720, "CP720", "abe99fea", "ea", "\u0633\u0644\u0627\u0645"),
    list(737, "CP737", "829ca0e1", "e1", "\u0393\u03b5\u03b9\u03ac"),
    list(775, "CP775", "c76472d3", "d3", "\u016adr\u0117"),
    list(850, "CP850", "43616682", "82", "Caf\u00e9"),
    list(852, "CP852", "9da264ab", "ab", "\u0141\u00f3d\u017a"),
    list(855, "CP855", "d3b7e1", "e1", "\u041c\u0438\u0440"),
    list(857, "CP857", "448d9f", "9f", "D\u0131\u015f"),
    list(858, "CP858", "43616682", "82", "Caf\u00e9"),
    list(860, "CP860", "43616682", "82", "Caf\u00e9"),
    list(861, "CP861", "43616682", "82", "Caf\u00e9"),
    list(862, "CP862", "998c858d", "8d", "\u05e9\u05dc\u05d5\u05dd"),
    list(863, "CP863", "43616682", "82", "Caf\u00e9"),
    list(864, "CP864", "a8e1", "e1", "\ufe8e\ufed3"),
    list(865, "CP865", "43616682", "82", "Caf\u00e9"),
    list(866, "CP866", "8ca8e0", "e0", "\u041c\u0438\u0440"),
    list(869, "CP869", "a6dee39b", "9b", "\u0393\u03b5\u03b9\u03ac"),
    list(874, "CP874", "e4b7c2", "c2", "\u0e44\u0e17\u0e22"),
    list(932, "CP932", "93fa967b", "967b", "\u65e5\u672c"),
    list(936, "CP936", "d6d0cec4", "cec4", "\u4e2d\u6587"),
    list(949, "CP949", "c7d1b1b9", "b1b9", "\ud55c\uad6d"),
    list(950, "CP950", "a4a4a4e5", "a4e5", "\u4e2d\u6587"),
    list(1250, "CP1250", "a3f3649f", "9f", "\u0141\u00f3d\u017a"),
    list(1251, "CP1251", "cce8f0", "f0", "\u041c\u0438\u0440"),
    list(1253, "CP1253", "c3e5e9dc", "dc", "\u0393\u03b5\u03b9\u03ac"),
    list(1254, "CP1254", "44fdfe", "fe", "D\u0131\u015f"),
    list(1255, "CP1255", "f9ece5ed", "ed", "\u05e9\u05dc\u05d5\u05dd"),
    list(1256, "CP1256", "d3e1c7e3", "e3", "\u0633\u0644\u0627\u0645"),
    list(1257, "CP1257", "db6472eb", "eb", "\u016adr\u0117"),
    list(1258, "CP1258", "d0e0", "e0", "\u0110\u00e0"),
    list(1361, "CP1361", "d0658a82", "8a82", "\ud55c\uad6d"),
    list(10000, "MACINTOSH", "4361668e", "8e", "Caf\u00e9"),
    list(10006, "MAC-GREEK", "a1e5e9c0", "c0", "\u0393\u03b5\u03b9\u03ac"),
    list(10007, "MAC-CYRILLIC", "8ce8f0", "f0", "\u041c\u0438\u0440"),
    list(10029, "MAC-CENTRALEUROPE", "fc976490", "90", "\u0141\u00f3d\u017a"),
    list(10079, "MAC-IS", "de9772", "72", "\u00de\u00f3r"),
    list(10081, "MAC-TURKISH", "44dddf", "df", "D\u0131\u015f"),
    list(32768, "MACINTOSH", "4361668e", "8e", "Caf\u00e9")
  )
  system_has <- function(name) !inherits(tryCatch(iconv("a", name, "UTF-8"), error = identity), "error")
  for (page in pages) {
    word <- hex(page[[3]])
    path <- write_xls5(list(list(name = word, cells = list(
      xls5_label(1, 1, charToRaw("Data")), xls5_label(2, 1, word), xls5_label(3, 1, hex(page[[4]]))
    ))), code_page = page[[1]])
    info <- paste("code page", page[[1]])
    if (!system_has(page[[2]])) {
      expect_warning(read_xls(path), sprintf("in code page %d, which this system cannot convert", page[[1]]),
                     fixed = TRUE, info = info)
      next
    }
    text <- page[[5]]
    last <- substring(text, nchar(text))
    expect_identical(excel_sheets(path), text, info = info)
    expect_identical(read_xls(path, col_names = FALSE, .name_repair = "minimal")[[1]], c("Data", text, last), info = info)
  }
})

test_that("FORMULA records under BIFF4's record number read as formulas, as readxl 1.6.0 reads them", {
  # Number, date, text (from the STRING record after it) and boolean
  # results; a text result's wait for its STRING record ends at the next
  # cell under either number.
  cells <- function(type, unanswered = TRUE) c(list(
    xls_text(1, 1, "n"), xls_text(1, 2, "when"), xls_text(1, 3, "text"), xls_text(1, 4, "flag"),
    xls_formula_number(2, 1, 2.5, type = type), xls_formula_number(2, 2, 45000, style = 1, type = type),
    xls_formula_text(2, 3, "from formula", type = type), xls_formula_bool(2, 4, TRUE, type = type)),
    if (unanswered) list(xls_formula(3, 3, as.raw(c(0, 0, 0, 0, 0, 0, 0xff, 0xff)), type = type)),
    list(xls_formula_number(3, 1, -1, type = type))
  )
  x <- read_xls(write_xls(list(S = cells(0x0406))))
  expect_identical(x, read_xls(write_xls(list(S = cells(0x0006)))))
  expect_identical(x$n, c(2.5, -1))
  expect_identical(x$text, c("from formula", NA))
  expect_identical(x$flag, c(TRUE, NA))
  expect_identical(format(x$when, "%Y-%m-%d"), c("2023-03-15", NA))
  # readxl 1.6.0 crashes on a text result whose STRING record never comes,
  # under either number, so it is compared without one.
  skip_unless_readxl_reference()
  old <- write_xls(list(S = cells(0x0406, unanswered = FALSE)))
  expect_identical(read_xls(old), readxl::read_xls(old))
})

test_that("a compound file whose last sector lacks only its padding reads; one that lacks a stream's bytes does not", {
  # A workbook stream small enough to live in the mini stream, whose sector
  # ends the file: cut after the stream's last byte, it holds all of it.
  file_of <- function(bytes) {
    path <- tempfile(fileext = ".xls")
    writeBin(bytes, path)
    path
  }
  stream <- xls_stream(list(S = list(xls_text(1, 1, "n"), xls_number(2, 1, 1), xls_label(3, 1, "last"))))
  padded <- xls_mini_container(stream)
  short <- xls_mini_container(stream, padded = FALSE)
  expect_equal(length(padded) - length(short), 512 - length(stream) %% 512)
  expected <- tibble::tibble(n = c("1", "last"))
  expect_identical(read_xls(file_of(padded)), expected)
  expect_identical(read_xls(file_of(short)), expected)
  expect_identical(excel_sheets(file_of(short)), "S")
  # Without the stream's last byte, the container is damaged.
  expect_error(read_xls(file_of(short[-length(short)])),
               "is damaged: its OLE2 compound-file container cannot be read (a stream of the compound file is damaged)",
               fixed = TRUE)
})

test_that("texts whose character count runs past their record keep the characters there, with one warning a sheet", {
  # A BIFF8 string's count, its flags byte, then fewer characters than the
  # count says, and no CONTINUE record for the rest.
  cut <- function(text, count, wide = FALSE) {
    bytes <- if (wide) iconv(text, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]] else charToRaw(text)
    c(xls_u16(count), as.raw(wide), bytes)
  }
  label <- function(row, col, string) xls_record(0x0204, c(xls_cell(row, col), string))
  path <- write_xls(list(
    Cut = list(
      xls_label(1, 1, "whole"), label(2, 1, cut("halfway", 20)), label(3, 1, cut("\u03b1\u03b2", 9, wide = TRUE)),
      xls_record(0x00D6, c(xls_cell(4, 1), cut("rich", 10))),
      xls_formula_text(5, 1, "formula"), xls_formula(6, 1, as.raw(c(0, 0, 0, 0, 0, 0, 0xff, 0xff))),
      xls_record(0x0207, cut("from formula", 30)),
      # A code unit split by the record's end keeps the units before it.
      label(7, 1, c(cut("\u03b3", 2, wide = TRUE), as.raw(0xb4)))
    ),
    Whole = list(xls_label(1, 1, "x"), xls_label(2, 1, "y"))
  ))
  warnings <- character()
  x <- withCallingHandlers(read_xlsx_sheets(path, col_names = FALSE, .name_repair = "minimal"), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(x$Cut[[1]], c("whole", "halfway", "\u03b1\u03b2", "rich", "formula", "from formula", "\u03b3"))
  expect_identical(x$Whole[[1]], c("x", "y"))
  expect_identical(warnings, paste0("sheet 'Cut': 5 texts run past the end of their records; ",
                                    "each keeps the characters its record holds"))
  # BIFF5's texts, bytes of the code page, alike.
  biff5 <- write_xls5(list(list(name = charToRaw("S"), cells = list(
    xls5_label(1, 1, charToRaw("ok")), xls_record(0x0204, c(xls_cell(2, 1), xls_u16(8), charToRaw("caf"), as.raw(0xe9)))
  ))))
  expect_warning(y <- read_xls(biff5, col_names = FALSE, .name_repair = "minimal"),
                 "sheet 'S': 1 text runs past the end of its record; it keeps the characters its record holds",
                 fixed = TRUE)
  expect_identical(y[[1]], c("ok", "caf\u00e9"))
})

test_that("a shared-string table that counts fewer strings than it holds gives all of them, as readxl 1.6.0 does", {
  cells <- list(xls_text(1, 1, "name"), xls_text(2, 1, "alpha"), xls_text(3, 1, "beta"), xls_text(4, 1, "gamma"))
  stream <- xls_stream(list(S = cells))
  # The SST record's data: the count of references, then of unique strings.
  at <- xls_find_record(stream, 0x00FC)
  undercounted <- stream
  undercounted[at + 8:11] <- xls_u32(1)
  path <- tempfile(fileext = ".xls")
  writeBin(xls_container(undercounted), path)
  expect_silent(x <- read_xls(path))
  expect_identical(x$name, c("alpha", "beta", "gamma"))
  skip_unless_readxl_reference()
  expect_identical(x, readxl::read_xls(path))
})

test_that("a sheet entry that points at the workbook globals is an error that says so", {
  # Sheet B's offset is 0, where the globals' own BOF record is; readxl
  # 1.6.0 reads it as an empty sheet without a word.
  stream <- xls_stream(list(A = list(xls_number(1, 1, 1)), B = list(xls_number(1, 1, 2))))
  second <- xls_find_record(stream, 0x0085) + 13L  # past A's 13-byte record
  stream[second + 4:7] <- xls_u32(0)
  path <- tempfile(fileext = ".xls")
  writeBin(xls_container(stream), path)
  expect_identical(excel_sheets(path), c("A", "B"))
  expect_identical(read_xls(path, sheet = "A", col_names = FALSE, .name_repair = "minimal")[[1]], 1)
  message <- "is damaged: its sheet list says sheet 'B' starts where the workbook's globals do, whose records are not a worksheet"
  expect_error(read_xls(path, sheet = "B"), paste0("'", path, "' ", message), fixed = TRUE)
  expect_error(read_xlsx_sheets(path), message, fixed = TRUE)
})

test_that("every sheet gets its shared strings, however few of the table's it uses", {
  # Sheets smaller than the table find their strings through their cells,
  # larger ones through the table; either way each string is made once
  # and each sheet leaves the next a clean slate. Sheet D's A1 is first a
  # shared string, then a number: the string it named still reads in E.
  grid <- lapply(seq_len(9), function(k) xls_text((k - 1) %/% 3 + 1, (k - 1) %% 3 + 1, paste0("g", k)))
  path <- write_xls(list(
    A = list(xls_text(1, 1, "  pad  "), xls_text(2, 1, "x")),
    B = grid,
    C = list(xls_text(1, 1, "x"), xls_text(2, 1, "n/a"), xls_text(3, 1, "g5")),
    D = list(xls_text(1, 1, "only here first"), xls_number(1, 1, 7)),
    E = list(xls_text(1, 1, "only here first")),
    F = list()
  ))
  for (trim in c(TRUE, FALSE)) {
    x <- read_xlsx_sheets(path, col_names = FALSE, na = "n/a", trim_ws = trim, .name_repair = "minimal")
    expect_identical(x$A[[1]], c(if (trim) "pad" else "  pad  ", "x"))
    expect_identical(unname(unlist(x$B)), paste0("g", c(1, 4, 7, 2, 5, 8, 3, 6, 9)))
    expect_identical(x$C[[1]], c("x", NA, "g5"))
    # (The column counts both records of A1, so it is typed as text.)
    expect_identical(x$D[[1]], "7")
    expect_identical(x$E[[1]], "only here first")
    expect_identical(dim(x$F), c(0L, 0L))
    # Each sheet alone reads as it does among the others.
    for (sheet in names(x)) {
      expect_identical(read_xls(path, sheet = sheet, col_names = FALSE, na = "n/a", trim_ws = trim,
                                .name_repair = "minimal"), x[[sheet]], info = sheet)
    }
  }
})

# The time this takes (once minutes: every sheet walked the whole sheet
# list, the whole string table and 16,384 columns' counters, and a list of
# names looked each up by a walk of the list) is measured by
# bench/long-lists.R.
test_that("a workbook of 100,000 sheet entries reads whole, by position and by name", {
  # 2.8 MB: 100,000 entries for one small sheet, and 100,000 shared strings.
  path <- write_xls_many_sheets(100000, strings = 100000)
  x <- read_xlsx_sheets(path)
  expect_length(x, 100000)
  expect_identical(names(x)[c(1, 100000)], c("S000001", "S100000"))
  expect_identical(x[[1]], tibble::tibble(s99999 = 1))
  expect_identical(x[[100000]], x[[1]])
  y <- read_xlsx_sheets(path, sheets = rev(names(x)))
  expect_identical(names(y), rev(names(x)))
  expect_identical(y[[1]], x[[1]])
})
