# Checks the .xlsb writer (tools/mutation/xlsb.py) against another reader:
# each case's workbook is written from its description and loaded with
# openxlsx2, and what openxlsx2 finds is compared with what the case says
# it holds: each cell's kind and value, dates, sheet names and visibility,
# hidden rows and columns, merged areas, defined names, tables and the date
# system. Prints each difference, then how many there were ("none").
# Usage (from the repository root): Rscript tools/check-xlsb-writer.R
#   openxlsx2 from the library path (R_LIBS), e.g. R_LIBS=/work/lib-oracles
suppressPackageStartupMessages(library(openxlsx2))

cases <- list(
  features = list(
    json = '{"sheets": [
      {"name": "Data", "rows": [
        ["id", "text", "when", "flag", "rich"],
        [1, "a", {"date": "2024-01-31"}, true, {"s": "bold", "runs": [[0, 0], [2, 1]]}],
        [2.5, {"s": "inline \u00e9", "inline": true}, {"date": "2024-01-31T12:30:00"}, false,
         {"s": "\u6f22\u5b57", "phonetic": "\u30ab\u30f3\u30b8"}],
        [{"error": "#N/A"}, {"formula": 3}, {"formula": "x"}, {"formula": true}, {"formula": {"error": "#DIV/0!"}}],
        [{"blank": true, "style": "percent"}, {"n": 0.1, "style": "0.000"}, 1e300, -123456789.125, {"n": 7, "real": true}],
        {"row": 9, "cells": ["after a gap", {"col": 4, "n": -123456}], "hidden": true}],
       "merged": ["A12:B13", "C12:E12"], "hidden_rows": [6], "hidden_cols": [3],
       "tables": [{"name": "Sales", "ref": "A1:E5", "columns": ["id", "text", "when", "flag", "rich"]}]},
      {"name": "Other sheet", "state": "hidden", "rows": [["x", {"error": "#REF!"}, {"error": "#NAME?"}]]},
      {"name": "Gone", "state": "veryHidden", "rows": []}],
     "names": [{"name": "Ids", "ref": "Data!$A$2:$A$4"}, {"name": "One", "ref": "\'Other sheet\'!$A$1", "scope": "Data"}]}',
    cells = list(Data = c(
      A1 = "s:id", B1 = "s:text", C1 = "s:when", D1 = "s:flag", E1 = "s:rich",
      A2 = "n:1", B2 = "s:a", C2 = "n:45322", D2 = "b:1", E2 = "s:bold",
      A3 = "n:2.5", B3 = "s:inline \u00e9", C3 = "n:45322.5208333333", D3 = "b:0", E3 = "s:\u6f22\u5b57",
      A4 = "e:#N/A", B4 = "f:3", C4 = "f:x", D4 = "f:1", E4 = "f:#DIV/0!",
      A5 = "blank", B5 = "n:0.1", C5 = "n:1e+300", D5 = "n:-123456789.125", E5 = "n:7",
      A10 = "s:after a gap", E10 = "n:-123456"),
      "Other sheet" = c(A1 = "s:x", B1 = "e:#REF!", C1 = "e:#NAME?"), Gone = character()),
    dates = list(Data = c(C2 = "2024-01-31", C3 = "2024-01-31 12:30:00")),
    sheets = c(Data = "visible", "Other sheet" = "hidden", Gone = "veryHidden"),
    hidden_rows = list(Data = c(7, 10)), hidden_cols = list(Data = 4),
    merged = list(Data = c("A12:B13", "C12:E12")),
    names = c(Ids = "Data!$A$2:$A$4", One = "'Other sheet'!$A$1"),
    tables = list(Sales = list(ref = "A1:E5", columns = c("id", "text", "when", "flag", "rich"))),
    date1904 = FALSE),
  old_dates = list(
    json = '{"date1904": true, "sheets": [{"name": "S", "rows": [["d"], [{"date": "1904-01-02"}],
      [{"date": "2024-02-29"}], [{"date": "1999-12-31T23:59:59"}]]}]}',
    cells = list(S = c(A1 = "s:d", A2 = "n:1", A3 = "n:43889", A4 = "n:35063.9999884259")),
    dates = list(S = c(A2 = "1904-01-02", A3 = "2024-02-29", A4 = "1999-12-31 23:59:59")),
    sheets = c(S = "visible"), date1904 = TRUE),
  texts = list(
    # Shared strings: openxlsx2 1.30 reads the texts of inline string cells
    # (BrtCellSt) of these sheets as empty, where the npm package xlsx
    # reads them as written (the features case has one it reads); and a
    # line feed alone, as openxlsx2 turns a carriage return and line feed
    # into one (npm's xlsx keeps both).
    json = sprintf('{"sheets": [{"name": "\\u00dcbersicht \\ud83d\\ude00", "rows": [
      ["\\ud83d\\ude00 face", "", "%s", "shared", "a\\nb"]]},
      {"name": "R&D <1>", "rows": [[{"col": 16383, "n": 1}], {"row": 1048575, "cells": ["last"]}]}]}',
      strrep("long ", 8000)),
    cells = list("\u00dcbersicht \U0001F600" = c(A1 = "s:\U0001F600 face", B1 = "s:", C1 = paste0("s:", strrep("long ", 8000)),
                                              D1 = "s:shared", E1 = "s:a\nb"),
                 "R&D <1>" = c(XFD1 = "n:1", A1048576 = "s:last")),
    sheets = c("\u00dcbersicht \U0001F600" = "visible", "R&D <1>" = "visible"), date1904 = FALSE)
)

# Each cell of a loaded sheet as "kind:value": s (a text, shared or
# inline), n, b, e (an error), f (a formula's cached value), blank.
cell_values <- function(wb, sheet) {
  cc <- wb$worksheets[[sheet]]$sheet_data$cc
  if (is.null(cc) || !nrow(cc)) return(character())
  strings <- wb$sharedStrings
  text_of <- function(xml) {
    # The text of <t> elements (a rich string's runs joined), not of <rPh>.
    xml <- gsub("<rPh.*?</rPh>", "", xml)
    parts <- regmatches(xml, gregexpr("<t[^>]*>[^<]*</t>|<t/>", xml))[[1]]
    xml_text <- paste(sub("^<t[^>]*>", "", sub("</t>$", "", parts[parts != "<t/>"])), collapse = "")
    xml_text <- gsub("&lt;", "<", gsub("&gt;", ">", gsub("&quot;", "\"", xml_text)))
    gsub("&amp;", "&", xml_text)
  }
  values <- vapply(seq_len(nrow(cc)), function(i) {
    c_t <- cc$c_t[i]
    v <- cc$v[i]
    if (nzchar(cc$f[i]) || identical(c_t, "str")) return(paste0("f:", v))
    if (identical(c_t, "s")) return(paste0("s:", text_of(strings[as.integer(v) + 1L])))
    if (identical(c_t, "inlineStr")) return(paste0("s:", text_of(cc$is[i])))
    if (identical(c_t, "b")) return(paste0("b:", v))
    if (identical(c_t, "e")) return(paste0("e:", v))
    if (!nzchar(v)) return("blank")
    paste0("n:", format(as.numeric(v), digits = 15))
  }, "")
  names(values) <- cc$r
  values
}

differences <- character()
differ <- function(case, what, expected, found) {
  if (!identical(expected, found)) {
    differences <<- c(differences, sprintf("%s, %s: expected %s, found %s", case, what,
                                           paste(deparse(expected), collapse = ""), paste(deparse(found), collapse = "")))
  }
}
dir <- tempfile("xlsb-check")
dir.create(dir)
for (case in names(cases)) {
  k <- cases[[case]]
  json <- file.path(dir, paste0(case, ".json"))
  path <- file.path(dir, paste0(case, ".xlsb"))
  writeLines(enc2utf8(k$json), json, useBytes = TRUE)
  if (system2("python3", c("tools/mutation/xlsb.py", json, path)) != 0) {
    differences <- c(differences, sprintf("%s: the writer failed", case))
    next
  }
  wb <- tryCatch(wb_load(path), error = function(e) e)
  if (inherits(wb, "error")) {
    differences <- c(differences, sprintf("%s: openxlsx2 could not load it: %s", case, conditionMessage(wb)))
    next
  }
  differ(case, "sheets", names(k$sheets), wb$get_sheet_names(escape = FALSE) |> unname())
  differ(case, "visibility", unname(k$sheets), wb$get_sheet_visibility())
  differ(case, "date1904", k$date1904, grepl('date1904="(1|true)"', wb$workbook$workbookPr))
  for (s in names(k$cells)) {
    found <- cell_values(wb, match(s, names(k$sheets)))
    differ(case, sprintf("cells of '%s'", s), k$cells[[s]], found)
  }
  for (s in names(k$dates)) {
    frame <- wb_to_df(wb, sheet = match(s, names(k$sheets)), col_names = FALSE, keep_attributes = TRUE)
    refs <- names(k$dates[[s]])
    found <- vapply(refs, function(ref) {
      col <- gsub("[0-9]", "", ref)
      row <- as.integer(gsub("[A-Z]", "", ref))
      format(frame[[col]][match(row, as.integer(rownames(frame)))])
    }, "")
    differ(case, sprintf("dates of '%s'", s), k$dates[[s]], found)
  }
  for (s in names(k$hidden_rows)) {
    rows <- wb$worksheets[[match(s, names(k$sheets))]]$sheet_data$row_attr
    differ(case, sprintf("hidden rows of '%s'", s), k$hidden_rows[[s]], as.numeric(rows$r[rows$hidden == "1"]))
  }
  for (s in names(k$hidden_cols)) {
    cols <- wb$worksheets[[match(s, names(k$sheets))]]$cols_attr
    hidden <- as.numeric(sub('.*min="([0-9]+)".*', "\\1", grep('hidden="1"', cols, value = TRUE)))
    differ(case, sprintf("hidden columns of '%s'", s), k$hidden_cols[[s]], hidden)
  }
  for (s in names(k$merged)) {
    merged <- sub('.*ref="([^"]+)".*', "\\1", wb$worksheets[[match(s, names(k$sheets))]]$mergeCells)
    differ(case, sprintf("merged areas of '%s'", s), k$merged[[s]], merged)
  }
  if (!is.null(k$names)) {
    regions <- wb_get_named_regions(wb)
    differ(case, "defined names", k$names, setNames(regions$value, regions$name))
  }
  for (t in names(k$tables)) {
    row <- match(t, sub('.*displayName="([^"]+)".*', "\\1", wb$tables$tab_xml))
    differ(case, sprintf("table %s", t), k$tables[[t]]$ref, if (is.na(row)) NA_character_ else wb$tables$tab_ref[row])
    columns <- regmatches(wb$tables$tab_xml[row], gregexpr('<tableColumn id="[0-9]+" name="[^"]*"', wb$tables$tab_xml[row]))[[1]]
    differ(case, sprintf("columns of table %s", t), k$tables[[t]]$columns, sub('.*name="([^"]*)"', "\\1", columns))
  }
}
for (d in differences) cat(d, "\n")
cat(sprintf("openxlsx2 %s read %d workbooks of the writer: %s\n", as.character(packageVersion("openxlsx2")),
            length(cases), if (length(differences)) sprintf("%d differences", length(differences)) else "no differences (none)"))
quit(status = if (length(differences)) 1L else 0L)
