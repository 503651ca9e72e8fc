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
  written <- corpus_dir("excel-written")
  poi <- corpus_dir("apache-poi")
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

# A workbook of one sheet, "Data" (or `sheets`), whose worksheet part's
# relationships name the table parts given (part name -> XML), each as
# often as `repeats` says.
tables_workbook <- function(tables, repeats = 1, sheets = "Data", rows = "") {
  type <- "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
  targets <- rep(names(tables), times = repeats)
  sheet_rels <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    paste(sprintf('<Relationship Id="rId%d" Type="%stable" Target="../tables/%s"/>', seq_along(targets), type, targets),
          collapse = ""),
    "</Relationships>"
  )
  # Every sheet entry names the one worksheet part.
  workbook_rels <- relationships_xml(rep("worksheets/sheet1.xml", length(sheets)))
  extra <- c(list("xl/_rels/workbook.xml.rels" = workbook_rels, "xl/worksheets/_rels/sheet1.xml.rels" = sheet_rels),
             stats::setNames(tables, paste0("xl/tables/", names(tables))))
  write_xlsx(list(Data = sheet_xml(rows, dimension = "A1:C3")), workbook = workbook_xml(sheets), extra = extra)
}

table_xml <- function(name, ref, columns, extra = "") {
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="', name,
    '" displayName="', name, '" ref="', ref, '"><tableColumns count="', length(columns), '">',
    paste(sprintf('<tableColumn id="%d" name="%s"/>', seq_along(columns), columns), collapse = ""),
    "</tableColumns>", extra, "</table>"
  )
}

test_that("table column names are decoded as cell text is, in the listing and in a read by table name", {
  columns <- c("Handle_x000a_Bars", "R&amp;D_x0020_cost", "_x005F_x000D_", "tab_x0009_", "plain_x00zz_")
  decoded <- c("Handle\nBars", "R&D cost", "_x000D_", "tab\t", "plain_x00zz_")
  rows <- c(row_xml(1, cell_xml("A1", "h", t = "str")),
            row_xml(2, cell_xml("A2", 1), cell_xml("B2", 2), cell_xml("C2", 3), cell_xml("D2", 4), cell_xml("E2", 5)))
  path <- tables_workbook(list("table1.xml" = table_xml("Bikes", "A1:E2", columns)), rows = rows)
  expect_identical(xlsx_tables(path)$columns, list(decoded))
  expect_identical(names(read_xlsx(path, range = "Bikes", .name_repair = "minimal")), decoded)
})

test_that("a table part named by several relationships or sheets is read and listed once", {
  parts <- list("table1.xml" = table_xml("First", "A1:B3", c("a", "b")),
                "table2.xml" = table_xml("Second", "C1:C3", "c"))
  # Relationships to table1, table2, table1, table2, table1, and two more
  # sheet entries naming the same worksheet part.
  path <- tables_workbook(parts, repeats = 3, sheets = c("Data", "Again", "Third"))
  tables <- xlsx_tables(path)
  expect_identical(tables$name, c("First", "Second"))
  expect_identical(tables$sheet, c("Data", "Data"))
  # Sheet entries that share a part share its stated range.
  expect_identical(xlsx_sheets(path, details = TRUE)$dimension, rep("A1:C3", 3))
  expect_identical(names(read_xlsx(path, range = "Second")), "c")
})

test_that("a table part is read up to its column list, past padding and comments, within a bound", {
  head <- paste0('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n', strrep(" \n\t", 1000),
                 "<!-- a \"quoted\" <table name=\"Fake\"> -->")
  padded <- paste0(head, '<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"   id="1"\n ',
                   'name="Padded" displayName="Padded"    ref="A1:B3"><tableColumns count="2">', strrep(" ", 5000),
                   '<tableColumn id="1" name="two  spaces"/><!-- <tableColumn id="9" name="gone"/> -->',
                   "<tableColumn id='2' name='single &quot;quoted&quot;'/></tableColumns>",
                   "<tableStyleInfo name=\"TableStyleMedium9\"/></table>")
  # What follows the column list is never read: here it is no markup at all.
  cut <- paste0(table_xml("Cut", "D1:D3", "d"), "<<<not markup", strrep("x", 1000))
  prefixed <- gsub("<(/?)(table|tableColumns|tableColumn)([ >])", "<\\1x:\\2\\3",
                   table_xml("Prefixed", "E1:E3", "e"))
  prefixed <- sub('xmlns="', 'xmlns:x="', prefixed, fixed = TRUE)
  path <- tables_workbook(list("table1.xml" = padded, "table2.xml" = cut, "table3.xml" = prefixed))
  tables <- xlsx_tables(path)
  expect_identical(tables$name, c("Padded", "Cut", "Prefixed"))
  expect_identical(tables$columns, list(c("two  spaces", "single \"quoted\""), "d", "e"))
  expect_identical(tables$range, c("A1:B3", "D1:D3", "E1:E3"))
})

test_that("a table whose range is damaged says so, naming the table, the file and the range", {
  cases <- list(
    list(ref = "A1:B", why = "it is not a rectangle of cells such as \"A1:C10\""),
    list(ref = "A:C", why = "it is not a rectangle of cells such as \"A1:C10\""),
    list(ref = "Data!A1:C3", why = "it is not a rectangle of cells such as \"A1:C10\""),
    list(ref = "A1:XFD5", why = "it spans 16384 columns, but the table has 3"),
    list(ref = "B1:B4", why = "it spans 1 column, but the table has 3")
  )
  for (case in cases) {
    path <- tables_workbook(list("table1.xml" = table_xml("Sales", case$ref, c("a", "b", "c"))))
    expected <- sprintf("table `Sales` in '%s' has a damaged range \"%s\": %s.", path, case$ref, case$why)
    expect_error(read_xlsx(path, range = "sales"), expected, fixed = TRUE)
    # The listing still says what the file states.
    expect_identical(xlsx_tables(path)$range, case$ref)
  }
  bytes <- readBin(path, raw(), file.size(path))
  expect_error(read_xlsx(bytes, range = "Sales"), "table `Sales` in 'raw vector' has a damaged range", fixed = TRUE)
  expect_error(read_xlsx(bytes, range = "Missing"), "is neither a cell range nor a name in 'raw vector'; ", fixed = TRUE)
})

test_that("a name's sheet and range are found for every form of one rectangle, and only for it", {
  cases <- c(
    # formula                          sheet        range
    "Data!$A$1:$C$4",                  "Data",      "A1:C4",
    "Data!a1:c4",                      "Data",      "A1:C4",
    "Data!$B$2",                       "Data",      "B2",
    "Data!$A$1:$A$1",                  "Data",      "A1",
    "Data!$B:$C",                      "Data",      "B:C",
    "Data!$3:$10",                     "Data",      "3:10",
    "Data!$1:$1",                      "Data",      "1:1",
    "Data!R2C3:R4C5",                  "Data",      "C2:E4",
    "Data!$A$100000:$XFD$1048576",     "Data",      "A100000:XFD1048576",
    "Data!A099",                       "Data",      "A99",
    "'Q&A sheet'!$B$2:$B$3",           "Q&A sheet", "B2:B3",
    "'It''s'!A1",                      "It's",      "A1",
    "It's!A1",                         "It's",      "A1",
    "Bang!!A1",                        "Bang!",     "A1",
    "Data!A1:B",                       NA,          NA,
    "Data!A:B2",                       NA,          NA,
    "Data!B2:A1",                      NA,          NA,
    "Data!A2:B1",                      NA,          NA,
    "Data!R1C1:B2",                    NA,          NA,
    "Data!R0C1",                       NA,          NA,
    "Data!XFE1",                       NA,          NA,
    "Data!AAAA1",                      NA,          NA,
    "Data!A0",                         NA,          NA,
    "Data!A1048577",                   NA,          NA,
    "Data!A1:",                        NA,          NA,
    "Data!A1:B2:C3",                   NA,          NA,
    "Data!B",                          NA,          NA,
    "Data!",                           NA,          NA,
    "!A1",                             NA,          NA,
    "A1:B2",                           NA,          NA,
    "data!A1",                         NA,          NA,
    "Other!A1",                        NA,          NA,
    "Data!A1,Data!B2",                 NA,          NA,
    "SUM(Data!A1:B2)",                 NA,          NA,
    "#REF!$A$1",                       NA,          NA,
    "[1]Data!$A$1",                    NA,          NA,
    "0.05",                            NA,          NA
  )
  cases <- matrix(cases, ncol = 3, byrow = TRUE)
  defined <- sprintf('<definedName name="N%d">%s</definedName>', seq_len(nrow(cases)), xml_escape(cases[, 1]))
  workbook <- sub("</sheets>", paste0("</sheets><definedNames>", paste(defined, collapse = ""), "</definedNames>"),
                  workbook_xml(c("Data", "Q&A sheet", "It's", "Bang!")), fixed = TRUE)
  path <- write_xlsx(list(Data = sheet_xml(), "Q&A sheet" = sheet_xml(), "It's" = sheet_xml(), "Bang!" = sheet_xml()),
                     workbook = workbook)
  names <- xlsx_names(path)
  expect_identical(names$formula, cases[, 1])
  for (i in seq_len(nrow(cases))) {
    expect_identical(c(names$sheet[i], names$range[i]), cases[i, 2:3], label = cases[i, 1])
  }
})

# The time such lists take is measured by bench/long-lists.R.
test_that("a long list of names is listed whole", {
  n <- 50000
  defined <- sprintf('<definedName name="N%d">Data!$A$%d:$C$%d</definedName>', seq_len(n), seq_len(n), seq_len(n) + 9L)
  workbook <- sub("</sheets>", paste0("</sheets><definedNames>", paste(defined, collapse = ""), "</definedNames>"),
                  workbook_xml("Data"), fixed = TRUE)
  path <- write_xlsx(list(Data = sheet_xml()), workbook = workbook)
  names <- xlsx_names(path)
  expect_identical(names$name[c(1, n)], c("N1", sprintf("N%d", n)))
  expect_identical(names$range[c(1, n)], c("A1:C10", sprintf("A%d:C%d", n, n + 9L)))
})

test_that("a name that is no rectangle says what it is when read by name", {
  path <- details_workbook()
  workbook <- sub("</definedNames>", '<definedName name="Empty"/></definedNames>', workbook_xml_of(path), fixed = TRUE)
  empty <- write_xlsx(list(Data = sheet_xml()), workbook = workbook)
  expect_identical(xlsx_names(empty)$formula[xlsx_names(empty)$name == "Empty"], NA_character_)
  cant <- "is a defined name whose formula is empty or one quon cannot write out (a calculation), not one rectangle of cells on one sheet."
  expect_error(read_xlsx(empty, range = "Empty"), paste("`range` \"Empty\"", cant), fixed = TRUE)
  # A legacy workbook's name whose formula computes a value.
  globals <- c(
    xls_record(0x01AE, c(xls_u16(1), xls_u16(0x0401))),
    xls_record(0x0017, c(xls_u16(1), xls_u16(0), xls_u16(0), xls_u16(0))),
    xls_name("Computed", c(as.raw(0x1E), xls_u16(1), as.raw(0x1E), xls_u16(2), as.raw(0x03)))
  )
  xls <- write_xls(list(S = list(xls_text(1, 1, "a"))), globals_extra = globals)
  expect_identical(xlsx_names(xls)$formula, NA_character_)
  expect_error(read_xls(xls, range = "Computed"), paste("`range` \"Computed\"", cant), fixed = TRUE)
})
