test_that("sheet names come back decoded, in document order", {
  cases <- list(
    list(xml = '<sheet name="Data" r:id="rId1"/><sheet name="Summary"/>', names = c("Data", "Summary")),
    list(xml = '<sheet name="R&amp;D"/><sheet name="&lt;&#x41;&#66;&gt;"/>', names = c("R&D", "<AB>")),
    list(xml = '<sheet sheetId="1"/><sheet name="b"/>', names = c("", "b")),
    list(xml = "<sheet name = 'quoted' />", names = "quoted"),
    list(xml = '<sheet name="a" name="later wins"/>', names = "later wins"),
    list(xml = '<sheetPr/><sheet\tname="tab before name"/>', names = "tab before name"),
    list(xml = "", names = character())
  )
  for (case in cases) {
    workbook <- paste0('<workbook xmlns:r="r"><sheets>', case$xml, "</sheets></workbook>")
    path <- write_xlsx_parts(list("xl/workbook.xml" = workbook))
    expect_identical(xlsx_sheets(path), case$names, info = case$xml)
  }
})

test_that("non-ASCII names are marked UTF-8 and invalid bytes become U+FFFD", {
  workbook <- c(
    charToRaw('<workbook><sheets><sheet name="\u00dcbersicht"/><sheet name="A'),
    as.raw(c(0xc3, 0x28)), charToRaw('"/><sheet name="'), as.raw(c(0xed, 0xa0, 0x80)),
    charToRaw('"/></sheets></workbook>')
  )
  names <- xlsx_sheets(write_xlsx_parts(list("xl/workbook.xml" = workbook)))
  expect_identical(names, c("\u00dcbersicht", "A\ufffd(", "\ufffd\ufffd\ufffd"))
  expect_identical(Encoding(names[1:2]), c("UTF-8", "UTF-8"))
})

test_that("how the workbook part is stored does not change the answer", {
  parts <- list("xl/workbook.xml" = workbook_xml(c("one", "two")))
  stored <- list(
    deflated = list(),
    stored = list(method = 0L),
    descriptor = list(descriptor = TRUE),
    stored_descriptor = list(method = 0L, descriptor = TRUE)
  )
  for (how in names(stored)) {
    path <- write_xlsx_parts(parts, list("xl/workbook.xml" = stored[[how]]))
    expect_identical(xlsx_sheets(path), c("one", "two"), info = how)
  }
  renamed <- list("XL/WorkBook.XML" = parts[[1]])
  expect_identical(xlsx_sheets(write_xlsx_parts(renamed)), c("one", "two"))
})

test_that("a damaged workbook part is reported as corrupt", {
  text <- workbook_xml("s")
  n <- nchar(text, type = "bytes")
  damage <- list(
    crc = list(crc = 12345L),
    stored_crc = list(method = 0L, crc = 1L),
    size_too_large = list(size = n + 1),
    size_too_small = list(size = n - 1),
    stored_short = list(method = 0L, size = n + 10),
    unknown_method = list(method = 12L),
    zip64_huge = list(zip64_size = as.raw(rep(0xff, 8))),
    zip64_large = list(zip64_size = 2^40)
  )
  for (how in names(damage)) {
    path <- write_xlsx_parts(list("xl/workbook.xml" = text), list("xl/workbook.xml" = damage[[how]]))
    said <- if (how == "zip64_large") {
      "part 'xl/workbook.xml' claims 1048576.0 MiB, more than the 256 MiB quon reads of such a part; the file is damaged"
    } else if (how %in% c("crc", "stored_crc")) {
      "is damaged: CRC mismatch in part 'xl/workbook.xml'"
    } else {
      "is damaged: part 'xl/workbook.xml' cannot be read"
    }
    expect_error(xlsx_sheets(path), said, fixed = TRUE, info = how)
  }
})

test_that("files that are not xlsx packages fail with the package messages", {
  text_file <- tempfile(fileext = ".xlsx")
  writeLines("just text", text_file)
  empty_file <- tempfile(fileext = ".xlsx")
  file.create(empty_file)
  expect_error(xlsx_sheets(text_file),
               sprintf("'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): it holds plain text (such as CSV), not a ZIP archive",
                       text_file), fixed = TRUE)
  expect_error(xlsx_sheets(empty_file), "is not an Excel workbook (xlsx, xlsb, xls or ods): it is empty", fixed = TRUE)

  # A ZIP archive that holds no workbook part, or whose directory is cut off.
  no_workbook <- write_xlsx_parts(list("xl/other.xml" = "<x/>"))
  expect_error(xlsx_sheets(no_workbook),
               sprintf("'%s' is not an Excel workbook (xlsx, xlsb, xls or ods): its ZIP archive holds no workbook part ('xl/workbook.xml')",
                       no_workbook), fixed = TRUE)
  bytes <- readBin(no_workbook, raw(), file.size(no_workbook))
  truncated <- tempfile(fileext = ".xlsx")
  writeBin(bytes[seq_len(length(bytes) - 10L)], truncated)
  expect_error(xlsx_sheets(truncated),
               sprintf("'%s' is damaged: it begins as a ZIP archive but its directory cannot be read", truncated),
               fixed = TRUE)
})

test_that("a bad entry does not disturb reading the next workbook", {
  bad <- write_xlsx_parts(list("xl/workbook.xml" = workbook_xml("s")), list("xl/workbook.xml" = list(crc = 7L)))
  good <- write_xlsx_parts(list("xl/workbook.xml" = workbook_xml(c("x", "y"))))
  for (i in 1:3) {
    expect_error(xlsx_sheets(bad), "damaged")
    expect_identical(xlsx_sheets(good), c("x", "y"))
  }
})
