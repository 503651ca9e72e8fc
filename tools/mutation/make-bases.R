# Writes the workbooks that the mutation campaign mutates (besides the
# corpus of real workbooks): small fixtures that between them use every
# feature the reader knows, one of them large enough in rows for the
# parallel parse when QUON_THREADS is above 1, two in UTF-16; the legacy .xls bases
# of tools/mutation/make-xls-bases.py; the Excel binary workbooks (.xlsb)
# of tools/mutation/make-xlsb-bases.py; and the OpenDocument spreadsheets
# (.ods, one .fods) of tools/mutation/make-ods-bases.py.
# Usage: Rscript tools/mutation/make-bases.R OUTPUT_DIR
source(file.path("tests", "testthat", "helper-xlsx.R"))
out <- commandArgs(TRUE)[1]
dir.create(out, recursive = TRUE, showWarnings = FALSE)
base <- function(name) file.path(out, name)

styles <- styles_xml(c(0, 14, 164, 4), c("164" = "yyyy-mm-dd hh:mm"))
strings <- shared_strings_xml(c(
  "<si><t>plain</t></si>", "<si><t>a &amp; b &#x41;</t></si>",
  "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">rich </t></r><r><t>text</t></r></si>",
  "<si><t>base</t><rPh sb=\"0\" eb=\"1\"><t>reading</t></rPh><phoneticPr fontId=\"1\"/></si>",
  "<si/>", "<si><t>NA</t></si>"
), escape = FALSE)
features <- c(
  row_xml(1, cell_xml("A1", "0", t = "s"), cell_xml("B1", "1", t = "s"), cell_xml("C1", "2", t = "s"),
          cell_xml("D1", "3", t = "s"), cell_xml("E1", "head", t = "str")),
  row_xml(2, cell_xml("A2", "1.5"), cell_xml("B2", "45000.5", s = 1), cell_xml("C2", "1", t = "b"),
          cell_xml("D2", is = "<t>inline</t>", t = "inlineStr"), cell_xml("E2", "-0", s = 2)),
  row_xml(3, cell_xml("A3", "2", f = "A2+0.5"), "<c r=\"B3\" s=\"1\"><f t=\"shared\" si=\"0\"/><v>60</v></c>",
          cell_xml("C3", "#DIV/0!", t = "e"), cell_xml("D3", is = "<r><t>N</t></r><r><t>A</t></r>", t = "inlineStr"),
          cell_xml("E3", "1e400")),
  "<row><c><v>7</v></c><c t=\"d\"><v>2024-01-01</v></c><c t=\"s\"><v>5</v></c></row>",
  row_xml(6, cell_xml("A6", "1e-7"), cell_xml("C6", "t", t = "b"), cell_xml("E6", "12,5", t = "str"))
)
invisible(write_xlsx(list(Features = sheet_xml(features, "A1:E6"), "R&D" = sheet_xml(features[1:2])),
           shared_strings = strings, styles = styles, path = base("features.xlsx")))
invisible(write_xlsx(list(Old = sheet_xml(features)), shared_strings = strings, styles = styles, date1904 = TRUE,
           options = list("xl/worksheets/sheet1.xml" = list(method = 0L, descriptor = TRUE),
                          "xl/sharedStrings.xml" = list(descriptor = TRUE)),
           path = base("stored-1904.xlsx")))

# The features again with every part in UTF-16, which streams transcoded:
# little-endian behind a byte-order mark, and big-endian declared only;
# with line ends in text and more dates of type d.
utf16_parts <- function(order, mark) {
  more <- c(features, row_xml(7, cell_xml("A7", "a\r\nb\rc", t = "str"), cell_xml("B7", "2024-02-29T12:30:00", t = "d"),
                              cell_xml("C7", "12:00", t = "d"), cell_xml("D7", is = "<t>\U0001F600\u00e9</t>", t = "inlineStr")))
  parts <- list(
    "[Content_Types].xml" = content_types_xml(), "_rels/.rels" = root_relationships_xml(),
    "xl/workbook.xml" = workbook_xml("Sixteen"),
    "xl/_rels/workbook.xml.rels" = relationships_xml("worksheets/sheet1.xml", TRUE, TRUE),
    "xl/sharedStrings.xml" = strings, "xl/styles.xml" = styles,
    "xl/worksheets/sheet1.xml" = sheet_xml(more, "A1:E7")
  )
  lapply(parts, function(xml) {
    xml <- sub('encoding="UTF-8"', 'encoding="UTF-16"', xml, fixed = TRUE)
    c(mark, iconv(xml, "UTF-8", order, toRaw = TRUE)[[1]])
  })
}
invisible(write_xlsx_parts(utf16_parts("UTF-16LE", as.raw(c(0xFF, 0xFE))), path = base("utf16le.xlsx")))
invisible(write_xlsx_parts(utf16_parts("UTF-16BE", raw()), path = base("utf16be.xlsx")))

rows <- vapply(1:400, function(r) {
  row_xml(r, cell_xml(paste0("A", r), r), cell_xml(paste0("B", r), r %% 6, t = "s"),
          cell_xml(paste0("C", r), 40000 + r, s = 1), cell_xml(paste0("D", r), r %% 2, t = "b"),
          if (r %% 7 == 0) cell_xml(paste0("E", r), is = sprintf("<t>n%d</t>", r), t = "inlineStr")
          else cell_xml(paste0("E", r), r / 3))
}, "")
invisible(write_xlsx(list(Many = sheet_xml(rows, "A1:E400"), Same = sheet_xml(rows[1:50], "A1:E50")),
                     shared_strings = strings, styles = styles, path = base("many-rows.xlsx")))
invisible(write_xlsx(list(Sheet1 = sheet_xml(rows[1:120])), path = base("no-dimension.xlsx")))
invisible(file.copy(file.path("inst", "extdata", "example.xlsx"), base("example.xlsx"), overwrite = TRUE))
if (system2("python3", c(file.path("tools", "mutation", "make-xls-bases.py"), out)) != 0)
  stop("could not write the .xls bases")
if (system2("python3", c(file.path("tools", "mutation", "make-xlsb-bases.py"), out)) != 0)
  stop("could not write the .xlsb bases")
if (system2("python3", c(file.path("tools", "mutation", "make-ods-bases.py"), out)) != 0)
  stop("could not write the .ods bases")
cat("bases written to", out, "\n")
