# Writes the workbooks on which the listings' memory and time are measured
# (xlsx_tables(), xlsx_sheets(details = TRUE), xlsx_names()), into the
# folder given, with the test suite's package writer:
#   Rscript tools/listing-fixtures.R /tmp/listings
# tables.xlsx: one sheet whose 10 relationships all name one table part
#   padded with 200 MB of white space between its column elements;
# sheets.xlsx: 20,000 sheet entries, each a worksheet, all of one part;
# sheets-parts.xlsx: 5,000 sheet entries, each with a part of its own;
# names.xlsx:  200,000 defined names, each one rectangle.
# Measure each in a fresh R, e.g.
#   /usr/bin/time -v Rscript -e 'invisible(quon::xlsx_tables("/tmp/listings/tables.xlsx"))'
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "listings"
dir.create(out, showWarnings = FALSE, recursive = TRUE)
source(file.path("tests", "testthat", "helper-xlsx.R"))

ns <- 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel_type <- "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
xml_head <- '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
rels_of <- function(rows) {
  paste0(xml_head, '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
         paste(rows, collapse = ""), "</Relationships>")
}
fixed_parts <- function(workbook, workbook_rels) {
  list("[Content_Types].xml" = content_types_xml(), "_rels/.rels" = root_relationships_xml(),
       "xl/workbook.xml" = workbook, "xl/_rels/workbook.xml.rels" = workbook_rels)
}
sheets_workbook <- function(n) {
  paste0(xml_head, "<workbook ", ns,
         ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>',
         paste0('<sheet name="S', seq_len(n), '" sheetId="', seq_len(n), '" r:id="rId', seq_len(n), '"/>',
                collapse = ""), "</sheets></workbook>")
}
entries_of <- function(parts) lapply(names(parts), function(name) zip_entry(name, parts[[name]]))

# Tables: 10 relationships to one padded table part.
parts <- fixed_parts(workbook_xml("Data"), relationships_xml("worksheets/sheet1.xml"))
parts[["xl/worksheets/sheet1.xml"]] <- sheet_xml(row_xml(1, cell_xml("A1", "a", t = "str"), cell_xml("B1", "b", t = "str")))
parts[["xl/worksheets/_rels/sheet1.xml.rels"]] <- rels_of(
  sprintf('<Relationship Id="rId%d" Type="%stable" Target="../tables/table1.xml"/>', 1:10, rel_type))
table <- zip_entry_streamed("xl/tables/table1.xml", function(write) {
  write(paste0(xml_head, "<table ", ns, ' id="1" name="Padded" displayName="Padded" ref="A1:B3">',
               '<tableColumns count="2"><tableColumn id="1" name="a"/>'))
  piece <- rep(charToRaw(" "), 2^20)
  for (i in 1:200) write(piece)
  write('<tableColumn id="2" name="b"/></tableColumns></table>')
}, level = 9L)
invisible(write_zip(c(entries_of(parts), list(table)), file.path(out, "tables.xlsx")))

# Sheets: 20,000 entries, all naming one worksheet part.
n <- 20000
rels <- rels_of(sprintf('<Relationship Id="rId%d" Type="%sworksheet" Target="worksheets/sheet1.xml"/>',
                        seq_len(n), rel_type))
parts <- fixed_parts(sheets_workbook(n), rels)
parts[["xl/worksheets/sheet1.xml"]] <- sheet_xml(row_xml(1, cell_xml("A1", 1)), dimension = "A1")
invisible(write_zip(entries_of(parts), file.path(out, "sheets.xlsx")))

# Sheets: 5,000 entries, each with its own worksheet part.
n <- 5000
parts <- fixed_parts(sheets_workbook(n), relationships_xml(sprintf("worksheets/sheet%d.xml", seq_len(n))))
for (i in seq_len(n)) {
  parts[[sprintf("xl/worksheets/sheet%d.xml", i)]] <- sheet_xml(row_xml(1, cell_xml("A1", i)), dimension = "A1")
}
invisible(write_zip(entries_of(parts), file.path(out, "sheets-parts.xlsx")))

# Names: 200,000 defined names.
n <- 200000
workbook <- paste0(xml_head, "<workbook ", ns,
                   ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">',
                   '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets><definedNames>',
                   paste0('<definedName name="N', seq_len(n), '">Data!$A$', seq_len(n), ":$C$", seq_len(n) + 9L,
                          "</definedName>", collapse = ""), "</definedNames></workbook>")
parts <- fixed_parts(workbook, relationships_xml("worksheets/sheet1.xml"))
parts[["xl/worksheets/sheet1.xml"]] <- sheet_xml(row_xml(1, cell_xml("A1", 1)))
invisible(write_zip(entries_of(parts), file.path(out, "names.xlsx")))
for (f in c("tables.xlsx", "sheets.xlsx", "sheets-parts.xlsx", "names.xlsx")) cat(f, file.size(file.path(out, f)), "bytes\n")
