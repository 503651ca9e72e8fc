# What a workbook says about itself: its sheets' kinds, visibility and
# stated ranges, its defined names and its tables. Checked on workbooks
# written here part by part, and against openxlsx 4.2.5's getNamedRegions()
# and getTables() on the desktop-written corpus.

details_workbook <- function() {
  type <- "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
  workbook <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ',
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>',
    '<sheet name="Data" sheetId="1" r:id="rId1"/>',
    '<sheet name="Q&amp;A sheet" sheetId="2" state="hidden" r:id="rId2"/>',
    '<sheet name="Chart" sheetId="3" r:id="rId3"/>',
    '<sheet name="Secret" sheetId="4" state="veryHidden" r:id="rId4"/>',
    "</sheets><definedNames>",
    '<definedName name="Sales">Data!$A$1:$C$4</definedName>',
    '<definedName name="Sales" localSheetId="1">\'Q&amp;A sheet\'!$B$2:$B$3</definedName>',
    '<definedName name="Rate">0.05</definedName>',
    '<definedName name="Twice">Data!$A$1,Data!$C$3</definedName>',
    '<definedName name="Gone">#REF!$A$1</definedName>',
    '<definedName name="Columns">Data!$B:$C</definedName>',
    '<definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">Data!$A$1:$C$4</definedName>',
    '<definedName name="Nowhere" localSheetId="9">Data!$A$1</definedName>',
    "</definedNames></workbook>"
  )
  rels <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    sprintf('<Relationship Id="rId1" Type="%sworksheet" Target="worksheets/sheet1.xml"/>', type),
    sprintf('<Relationship Id="rId2" Type="%sworksheet" Target="worksheets/sheet2.xml"/>', type),
    sprintf('<Relationship Id="rId3" Type="%schartsheet" Target="chartsheets/sheet1.xml"/>', type),
    sprintf('<Relationship Id="rId4" Type="%sworksheet" Target="worksheets/sheet3.xml"/>', type),
    "</Relationships>"
  )
  sheet_rels <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    sprintf('<Relationship Id="rId1" Type="%stable" Target="../tables/table1.xml"/>', type),
    sprintf('<Relationship Id="rId2" Type="%stable" Target="/xl/tables/table2.xml"/>', type),
    "</Relationships>"
  )
  table <- function(name, ref, extra, columns) {
    paste0(
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
      '<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="', name,
      '" displayName="', name, '" ref="', ref, '"', extra, '><tableColumns count="', length(columns), '">',
      paste(sprintf('<tableColumn id="%d" name="%s"/>', seq_along(columns), columns), collapse = ""),
      "</tableColumns></table>"
    )
  }
  rows <- c(row_xml(1, cell_xml("A1", "id", t = "str"), cell_xml("B1", "amount", t = "str"), cell_xml("C1", "ok", t = "str")),
            row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2.5), cell_xml("C2", 1, t = "b")))
  write_xlsx(
    list(Data = sheet_xml(rows, dimension = "A1:C4"), Other = sheet_xml(""), Secret = sheet_xml("")),
    workbook = workbook,
    extra = list(
      "xl/_rels/workbook.xml.rels" = rels,
      "xl/worksheets/_rels/sheet1.xml.rels" = sheet_rels,
      "xl/tables/table1.xml" = table("Sales_table", "A1:C4", ' totalsRowCount="1"', c("id", "amount", "R&amp;D")),
      "xl/tables/table2.xml" = table("NoHeader", "E1:E3", ' headerRowCount="0"', "Column1"),
      "xl/chartsheets/sheet1.xml" = "<chartsheet/>"
    )
  )
}

workbook_xml_of <- function(path) {
  dir <- tempfile()
  on.exit(unlink(dir, recursive = TRUE))
  utils::unzip(path, "xl/workbook.xml", exdir = dir)
  paste(readLines(file.path(dir, "xl", "workbook.xml"), warn = FALSE), collapse = "\n")
}

test_that("sheet details give each sheet's kind, visibility and stated range", {
  path <- details_workbook()
  expect_identical(xlsx_sheets(path), c("Data", "Q&A sheet", "Chart", "Secret"))
  expect_identical(
    xlsx_sheets(path, details = TRUE),
    tibble::tibble(name = c("Data", "Q&A sheet", "Chart", "Secret"),
                   kind = c("worksheet", "worksheet", "chartsheet", "worksheet"),
                   visibility = c("visible", "hidden", "visible", "very hidden"),
                   dimension = c("A1:C4", NA, NA, NA))
  )
  expect_identical(excel_sheets(path, details = TRUE), xlsx_sheets(path, details = TRUE))
  expect_error(xlsx_sheets(path, details = NA), "`details` must be TRUE or FALSE.", fixed = TRUE)
})

test_that("defined names list their scope, formula, and the rectangle they name", {
  names <- xlsx_names(details_workbook())
  expect_identical(names, tibble::tibble(
    name = c("Sales", "Sales", "Rate", "Twice", "Gone", "Columns", "_xlnm._FilterDatabase"),
    scope = c(NA, "Q&A sheet", NA, NA, NA, NA, "Data"),
    formula = c("Data!$A$1:$C$4", "'Q&A sheet'!$B$2:$B$3", "0.05", "Data!$A$1,Data!$C$3", "#REF!$A$1",
                "Data!$B:$C", "Data!$A$1:$C$4"),
    sheet = c("Data", "Q&A sheet", NA, NA, NA, "Data", "Data"),
    range = c("A1:C4", "B2:B3", NA, NA, NA, "B:C", "A1:C4"),
    hidden = c(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE),
    builtin = c(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE)
  ))
  none <- xlsx_names(write_xlsx())
  expect_identical(nrow(none), 0L)
  expect_identical(names(none), names(names))
  expect_identical(excel_names, xlsx_names)
})

test_that("tables list their sheet, range, header and totals rows and column names", {
  tables <- xlsx_tables(details_workbook())
  expect_identical(tables, tibble::tibble(
    name = c("Sales_table", "NoHeader"),
    sheet = c("Data", "Data"),
    range = c("A1:C4", "E1:E3"),
    header_rows = c(1L, 0L),
    totals_rows = c(1L, 0L),
    columns = list(c("id", "amount", "R&D"), "Column1")
  ))
  expect_identical(nrow(xlsx_tables(write_xlsx())), 0L)
})

# A BIFF8 NAME record: its flags, scope (0: the workbook, else a sheet
# from 1), name (a built-in one's code in place of its text) and tokens.
xls_name <- function(name, tokens, scope = 0, hidden = FALSE, builtin = NULL) {
  text <- if (is.null(builtin)) charToRaw(name) else as.raw(builtin)
  flags <- as.integer(hidden) + if (is.null(builtin)) 0L else 0x20L
  xls_record(0x0018, c(xls_u16(flags), as.raw(0), as.raw(length(text)), xls_u16(length(tokens)), raw(2),
                       xls_u16(scope), raw(4), as.raw(0), text, tokens))
}
# Tokens: a 3-D area and cell (the sheet table's entry, 0-based rows and
# columns; absolute unless the flags say otherwise), a number, a union.
area3d <- function(ixti, r1, r2, c1, c2) c(as.raw(0x3B), xls_u16(ixti), xls_u16(r1), xls_u16(r2), xls_u16(c1), xls_u16(c2))
ref3d <- function(ixti, r, c) c(as.raw(0x3A), xls_u16(ixti), xls_u16(r), xls_u16(c))

test_that("a legacy workbook gives its sheets' details and its defined names, and reads a name", {
  globals <- c(
    xls_record(0x01AE, c(xls_u16(2), xls_u16(0x0401))),  # the workbook's own sheets
    xls_record(0x0017, c(xls_u16(2), xls_u16(0), xls_u16(0), xls_u16(0), xls_u16(0), xls_u16(1), xls_u16(1))),
    xls_name("Sales", area3d(0, 0, 2, 0, 1)),
    xls_name("", area3d(1, 0, 65535, 1, 2), scope = 2, builtin = 6),
    xls_name("Rate", c(as.raw(0x1F), writeBin(0.05, raw(), size = 8, endian = "little"))),
    xls_name("Gone", c(as.raw(0x3C), xls_u16(0), raw(4)), hidden = TRUE),
    xls_name("Twice", c(ref3d(0, 0, 0), ref3d(1, 2, 2), as.raw(0x10))),
    xls_name("Relative", ref3d(0, 0, 0x4001)),
    xls_name("Computed", c(as.raw(0x1E), xls_u16(1), as.raw(0x1E), xls_u16(2), as.raw(0x03)))
  )
  dimensions <- xls_record(0x0200, c(xls_u32(0), xls_u32(3), xls_u16(0), xls_u16(2), raw(2)))
  xls <- write_xls(list(First = list(dimensions, xls_text(1, 1, "id"), xls_text(1, 2, "name"),
                                     xls_number(2, 1, 1), xls_text(2, 2, "a"), xls_number(3, 1, 2)),
                        "My sheet" = list()),
                   globals_extra = globals)
  expect_identical(xlsx_sheets(xls, details = TRUE),
                   tibble::tibble(name = c("First", "My sheet"), kind = "worksheet", visibility = "visible",
                                  dimension = c("A1:B3", NA)))
  expect_identical(xlsx_names(xls), tibble::tibble(
    name = c("Sales", "_xlnm.Print_Area", "Rate", "Gone", "Twice", "Relative", "Computed"),
    scope = c(NA, "My sheet", NA, NA, NA, NA, NA),
    formula = c("First!$A$1:$B$3", "'My sheet'!$B:$C", "0.05", "#REF!", "First!$A$1,'My sheet'!$C$3", "First!B$1",
                NA),
    sheet = c("First", "My sheet", NA, NA, NA, "First", NA),
    range = c("A1:B3", "B:C", NA, NA, NA, "B1", NA),
    hidden = c(FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE),
    builtin = c(FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE)
  ))
  expect_identical(read_xls(xls, range = "Sales"), tibble::tibble(id = c(1, 2), name = c("a", NA)))
  expect_identical(nrow(xlsx_tables(xls)), 0L)
  # A name record cut short, or pointing past the sheet table, names nothing readable.
  broken <- write_xls(list(S = list(xls_text(1, 1, "a"))),
                      globals_extra = c(xls_record(0x0018, as.raw(1:5)), xls_name("Far", ref3d(7, 0, 0))))
  expect_identical(xlsx_names(broken)$formula, NA_character_)
  expect_identical(names(read_xls(broken)), "a")
})

test_that("names and tables agree with openxlsx on the corpus, where openxlsx is right", {
  skip_if_not_installed("openxlsx")
  written <- shared_dir("corpus", "excel-written")
  poi <- shared_dir("corpus", "apache-poi")
  skip_if(is.null(written) || is.null(poi), "the shared corpus is absent")
  files <- c(list.files(written, "\\.xlsx$", full.names = TRUE), list.files(poi, "\\.xls[xm]$", full.names = TRUE))
  compared <- 0
  for (file in files) {
    ours <- tryCatch(xlsx_names(file), error = function(e) NULL)
    if (is.null(ours) || !nrow(ours)) next
    theirs <- tryCatch(suppressWarnings(openxlsx::getNamedRegions(file)), error = function(e) NULL)
    if (is.null(theirs)) next
    label <- basename(file)
    expect_identical(ours$name, as.character(theirs), label = label)
    # openxlsx gives a sheet and position for every name; it is right where
    # that sheet is one of the workbook's and the position one area. For
    # references into other workbooks ("[1]Codelist"), deleted ones
    # ("Summary!#REF") and several areas it gives what no sheet has.
    right <- attr(theirs, "sheet") %in% xlsx_sheets(file) & !grepl(",", attr(theirs, "position"), fixed = TRUE) &
      nzchar(attr(theirs, "position"))
    expect_identical(ours$sheet[right], attr(theirs, "sheet")[right], label = label)
    expect_identical(ours$range[right], attr(theirs, "position")[right], label = label)
    # Elsewhere a name is NA or on one of the workbook's sheets.
    expect_true(all(is.na(ours$sheet) | ours$sheet %in% xlsx_sheets(file)), label = label)
    expect_identical(is.na(ours$sheet), is.na(ours$range), label = label)
    compared <- compared + 1
  }
  expect_gt(compared, 40)
  # Where openxlsx is wrong: a quote in a sheet's name, several areas.
  quoted <- file.path(written, "quote_name07.xlsx")
  if (file.exists(quoted)) expect_identical(xlsx_names(quoted)$sheet, "Sheet'1")
  repeating <- xlsx_names(file.path(poi, "RepeatingRowsCols.xlsx"))
  expect_identical(repeating$range, c("1:1", "A:A", NA))
  expect_identical(repeating$formula[3], "Sheet4!$A:$B,Sheet4!$2:$3")

  tabled <- list.files(written, "^table[0-9]+\\.xlsx$", full.names = TRUE)
  for (file in tabled) {
    ours <- xlsx_tables(file)
    wb <- openxlsx::loadWorkbook(file)
    theirs <- unlist(lapply(seq_along(openxlsx::sheets(wb)), function(i) {
      t <- openxlsx::getTables(wb, i)
      stats::setNames(attr(t, "refs"), as.character(t))
    }))
    expect_setequal(paste(ours$name, ours$range), paste(names(theirs), theirs))
  }
})

test_that("a range may be a table's name or a defined name's", {
  path <- details_workbook()
  # A table: its data rows under its own column names, without its totals row.
  table <- tibble::tibble(id = c(1, NA), amount = c(2.5, NA), `R&D` = c(TRUE, NA))
  expect_identical(read_xlsx(path, range = "Sales_table"), table)
  expect_identical(read_xlsx(path, range = "SALES_TABLE"), table)
  expect_identical(read_xlsx(path, range = "Sales_table", col_names = c("a", "b", "c")),
                   tibble::tibble(a = c(1, NA), b = c(2.5, NA), c = c(TRUE, NA)))
  # Without a header row, the data start at the range's first row.
  expect_identical(read_xlsx(path, range = "NoHeader"), tibble::tibble(Column1 = logical(3)[NA]))
  # A defined name: the workbook's, or a sheet's where the range or `sheet` picks that sheet.
  expect_identical(read_xlsx(path, range = "Sales"),
                   tibble::tibble(id = c(1, NA, NA), amount = c(2.5, NA, NA), ok = c(TRUE, NA, NA)))
  scoped <- tibble::tibble(...1 = logical(2)[NA])
  expect_identical(read_xlsx(path, range = "'Q&A sheet'!Sales", col_names = FALSE, .name_repair = "minimal"),
                   stats::setNames(scoped, ""))
  expect_identical(read_xlsx(path, sheet = "Q&A sheet", range = "sales", col_names = FALSE,
                             .name_repair = "minimal"), stats::setNames(scoped, ""))
  expect_identical(read_xlsx(path, sheet = 2, range = "Sales", col_names = FALSE, .name_repair = "minimal"),
                   stats::setNames(scoped, ""))
  expect_identical(read_xlsx(path, range = "Columns"), tibble::tibble(amount = 2.5, ok = TRUE))

  # A name shaped like a cell past the last column is read as the name it is.
  workbook <- sub("</definedNames>", "<definedName name=\"Rate2024\">Data!$B$1:$B$2</definedName></definedNames>",
                  workbook_xml_of(path), fixed = TRUE)
  rows <- c(row_xml(1, cell_xml("B1", "rate", t = "str")), row_xml(2, cell_xml("B2", 0.2)))
  taxed <- write_xlsx(list(Data = sheet_xml(rows)), workbook = workbook)
  expect_identical(read_xlsx(taxed, range = "Rate2024"), tibble::tibble(rate = 0.2))
  expect_error(read_xlsx(taxed, range = "Rate2025"), "has a column beyond XFD", fixed = TRUE)
})

test_that("a range that is no cell range and no usable name says so", {
  path <- details_workbook()
  expect_error(read_xlsx(path, range = "Rate"),
               "`range` \"Rate\" names 0.05, not one rectangle of cells on one sheet.", fixed = TRUE)
  expect_error(read_xlsx(path, range = "Twice"), "names Data!$A$1,Data!$C$3, not one rectangle", fixed = TRUE)
  expect_error(read_xlsx(path, range = "Gone"), "names #REF!$A$1, not one rectangle", fixed = TRUE)
  expect_error(read_xlsx(path, range = "Missing"),
               "is neither a cell range nor a name in '.*'; its tables and defined names are: Sales_table, NoHeader, Sales, Rate, Twice, Gone, Columns\\.$")
  expect_error(read_xlsx(path, range = "Data!Rate"), "\"Data!Rate\" is neither a cell range nor a name")
  # What reads as a cell reference stays one, with its own error.
  expect_error(read_xlsx(path, range = "XFZ1"), "has a column beyond XFD", fixed = TRUE)
  expect_error(read_xlsx(path, range = "B3:"), "is not a cell range like", fixed = TRUE)
  expect_error(read_xlsx(path, range = "R0C1"), "rows are numbered from 1", fixed = TRUE)
  xls <- write_xls(list(S = list(xls_text(1, 1, "a"))))
  expect_error(read_xls(xls, range = "Sales"), "which has no tables or defined names.", fixed = TRUE)
})

test_that("reading by name agrees with openxlsx's namedRegion on the example workbook", {
  skip_if_not_installed("openxlsx")
  path <- system.file("extdata", "sales.xlsx", package = "quon")
  theirs <- openxlsx::read.xlsx(path, namedRegion = "Managers")
  ours <- read_xlsx(path, range = "Managers")
  expect_identical(as.data.frame(ours), theirs)
  orders <- read_xlsx(path, range = "Orders")
  expect_identical(names(orders), xlsx_tables(path)$columns[[1]])
  expect_identical(orders$order, sprintf("A-10%d", 1:5))
})

test_that("the tables and names openxlsx writes are listed and read by name", {
  skip_if_not_installed("openxlsx")
  people <- data.frame(name = c("Ada", "Grace", "Edsger"), born = c(1815, 1906, 1930))
  wb <- openxlsx::createWorkbook()
  openxlsx::addWorksheet(wb, "People")
  openxlsx::writeDataTable(wb, "People", people, startCol = 2, startRow = 3, tableName = "pioneers")
  openxlsx::writeData(wb, "People", people[2:3, ], startCol = 6, startRow = 1, name = "later")
  path <- tempfile(fileext = ".xlsx")
  on.exit(unlink(path))
  openxlsx::saveWorkbook(wb, path)
  tables <- xlsx_tables(path)
  expect_identical(tables[c("name", "sheet", "range", "header_rows", "totals_rows")],
                   tibble::tibble(name = "pioneers", sheet = "People", range = "B3:C6", header_rows = 1L,
                                  totals_rows = 0L))
  expect_identical(read_xlsx(path, range = "pioneers"), tibble::as_tibble(people))
  names <- xlsx_names(path)
  expect_identical(names[c("name", "sheet", "range")], tibble::tibble(name = "later", sheet = "People", range = "F1:G3"))
  ours <- read_xlsx(path, range = "later")
  expect_identical(as.data.frame(ours), openxlsx::read.xlsx(path, namedRegion = "later"))
})

test_that("names as LibreOffice writes them read the same", {
  # LibreOffice spells every attribute out, false ones included, and
  # prefixes nothing; its filter names are sheet-level built-ins.
  workbook <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ',
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>',
    '<sheet name="Sheet 1" sheetId="1" state="visible" r:id="rId1"/></sheets><definedNames>',
    '<definedName function="false" hidden="true" localSheetId="0" name="_xlnm._FilterDatabase" ',
    'vbProcedure="false">\'Sheet 1\'!$A$1:$B$3</definedName>',
    '<definedName function="false" hidden="false" name="scores" vbProcedure="false">\'Sheet 1\'!$B$1:$B$3</definedName>',
    "</definedNames></workbook>"
  )
  rows <- c(row_xml(1, cell_xml("A1", "who", t = "str"), cell_xml("B1", "score", t = "str")),
            row_xml(2, cell_xml("A2", "a", t = "str"), cell_xml("B2", 3)),
            row_xml(3, cell_xml("A3", "b", t = "str"), cell_xml("B3", 4)))
  path <- write_xlsx(list("Sheet 1" = sheet_xml(rows)), workbook = workbook)
  names <- xlsx_names(path)
  expect_identical(names$scope, c("Sheet 1", NA))
  expect_identical(names$range, c("A1:B3", "B1:B3"))
  expect_identical(names$hidden, c(TRUE, FALSE))
  expect_identical(xlsx_sheets(path, details = TRUE)$visibility, "visible")
  expect_identical(read_xlsx(path, range = "scores"), tibble::tibble(score = c(3, 4)))
})
