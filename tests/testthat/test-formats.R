# xlsx_formats(): the cell formats of the styles part, in tidyxl's
# structure. The small workbooks below are written per case; the last test
# compares every .xlsx of the corpus with tidyxl 1.0.10, the release these
# tests mirror.

test_that("the result has tidyxl's names, nesting, order and types; style vectors are named, local ones not", {
  path <- formats_workbook(styles_part(paste0(
    '<fonts><font><sz val="11"/><name val="Calibri"/></font></fonts>',
    '<cellStyleXfs><xf/><xf/></cellStyleXfs><cellXfs><xf/><xf/><xf/></cellXfs>',
    '<cellStyles><cellStyle name="Normal" xfId="0"/><cellStyle name="Good" xfId="1"/></cellStyles>'
  )))
  formats <- xlsx_formats(path)
  expect_named(formats, c("local", "style"))
  for (half in formats) {
    expect_identical(leaf_types(half), format_fields)
  }
  lengths <- function(x) unique(rapply(x, length, how = "unlist"))
  expect_identical(lengths(formats$local), 3L)
  expect_identical(lengths(formats$style), 2L)
  expect_null(unique(rapply(formats$local, function(v) names(v), how = "unlist")))
  expect_identical(names(formats$style$font$color$tint), c("Normal", "Good"))
  expect_identical(names(formats$style$border$horizontal$style), c("Normal", "Good"))
  expect_identical(excel_formats(path), formats)
})

# Each case: the markup inside styleSheet, and what the first cell format's
# leaves are (those not named keep their defaults, checked in the first
# case). The theme part of theme_scheme is in every workbook but the
# cases that say otherwise. Where tidyxl reads the case as the file means
# it (`tidyxl`), its whole result is the same as quon's; the other cases
# are where it does not (their names say what the file means), or where
# it fails.
format_cases <- list(
  list(
    name = "an empty xf has every default",
    tidyxl = TRUE,
    styles = '<fonts><font/></fonts><cellXfs><xf/></cellXfs>',
    expect = list("numFmt" = "General", "font$bold" = FALSE, "font$italic" = FALSE, "font$strike" = FALSE,
                  "font$underline" = NA_character_, "font$size" = NA_real_, "font$family" = NA_integer_,
                  "fill$patternFill$patternType" = NA_character_, "border$diagonalDown" = FALSE,
                  "border$diagonalUp" = FALSE, "border$outline" = FALSE, "border$left$style" = NA_character_,
                  "alignment$horizontal" = "general", "alignment$vertical" = "bottom",
                  "alignment$wrapText" = FALSE, "alignment$readingOrder" = "context", "alignment$indent" = 0L,
                  "alignment$justifyLastLine" = FALSE, "alignment$shrinkToFit" = FALSE,
                  "alignment$textRotation" = 0L, "protection$locked" = TRUE, "protection$hidden" = FALSE)
  ),
  list(
    name = "font properties, a val of 0 or false turning one off",
    styles = paste0('<fonts><font><b/><i val="0"/><strike val="true"/><u/><vertAlign val="superscript"/>',
                    '<sz val="12.5"/><name val="A &amp; B"/><family val="2"/><scheme val="major"/></font></fonts>',
                    '<cellXfs><xf/></cellXfs>'),
    expect = list("font$bold" = TRUE, "font$italic" = FALSE, "font$strike" = TRUE, "font$underline" = "single",
                  "font$vertAlign" = "superscript", "font$size" = 12.5, "font$name" = "A & B",
                  "font$family" = 2L, "font$scheme" = "major")
  ),
  list(
    name = "the first of a repeated property, and numbers that are none",
    styles = paste0('<fonts><font><b val="false"/><b/><u val="double"/><sz val="big"/><family val="x"/></font></fonts>',
                    '<cellXfs><xf/></cellXfs>'),
    expect = list("font$bold" = FALSE, "font$underline" = "double", "font$size" = NA_real_, "font$family" = NA_integer_)
  ),
  list(
    name = "ARGB digits as written, six digits with an opaque alpha",
    styles = paste0('<fonts><font><color rgb="80ff00aa"/></font></fonts><fills><fill><patternFill patternType="solid">',
                    '<fgColor rgb="A7CDF0"/></patternFill></fill></fills><cellXfs><xf/></cellXfs>'),
    expect = list("font$color$rgb" = "80ff00aa", "fill$patternFill$fgColor$rgb" = "FFA7CDF0",
                  "fill$patternFill$patternType" = "solid")
  ),
  list(
    name = "a theme colour named, its value from the theme, the tint apart",
    tidyxl = TRUE,
    styles = '<fonts><font><color theme="4" tint="-0.25"/></font></fonts><cellXfs><xf/></cellXfs>',
    expect = list("font$color$rgb" = "FF4F81BD", "font$color$theme" = "accent1", "font$color$tint" = -0.25)
  ),
  list(
    name = "the first four theme colours swap light and dark",
    styles = paste0('<fills><fill><patternFill><fgColor theme="0"/><bgColor theme="3"/></patternFill></fill></fills>',
                    '<cellXfs><xf/></cellXfs>'),
    expect = list("fill$patternFill$fgColor$rgb" = "FFFFFFFF", "fill$patternFill$fgColor$theme" = "background1",
                  "fill$patternFill$bgColor$rgb" = "FF1F497D", "fill$patternFill$bgColor$theme" = "text2")
  ),
  list(
    name = "without a theme part a theme colour has its name and no value",
    tidyxl = TRUE,
    theme = FALSE,
    styles = '<fonts><font><color theme="11"/></font></fonts><cellXfs><xf/></cellXfs>',
    expect = list("font$color$rgb" = NA_character_, "font$color$theme" = "followed-hyperlink")
  ),
  list(
    name = "palette colours counted from 1, the system's foreground black",
    styles = paste0('<fills><fill><patternFill patternType="solid"><fgColor indexed="10"/><bgColor indexed="64"/>',
                    '</patternFill></fill></fills><borders><border><left style="thin"><color indexed="65"/></left>',
                    '<right style="thin"><color indexed="80"/></right></border></borders><cellXfs><xf/></cellXfs>'),
    expect = list("fill$patternFill$fgColor$rgb" = "FFFF0000", "fill$patternFill$fgColor$indexed" = 11L,
                  "fill$patternFill$bgColor$rgb" = "FF000000", "fill$patternFill$bgColor$indexed" = 65L,
                  "border$left$color$rgb" = "FFFFFFFF", "border$right$color$rgb" = NA_character_,
                  "border$right$color$indexed" = 81L)
  ),
  list(
    name = "the workbook's own palette replaces the first entries",
    styles = paste0('<fonts><font><color indexed="1"/></font></fonts><fills><fill><patternFill>',
                    '<fgColor indexed="2"/><bgColor indexed="8"/></patternFill></fill></fills><cellXfs><xf/></cellXfs>',
                    '<colors><indexedColors><rgbColor rgb="FF111111"/><rgbColor rgb="222222"/></indexedColors></colors>'),
    expect = list("font$color$rgb" = "FF222222", "fill$patternFill$fgColor$rgb" = "FFFF0000",
                  "fill$patternFill$bgColor$rgb" = "FF000000")
  ),
  list(
    name = "an automatic colour is black and nothing else; auto=\"0\" is not automatic",
    styles = paste0('<fonts><font><color auto="1" theme="4" indexed="2"/></font></fonts><borders><border>',
                    '<top style="thin"><color auto="0" rgb="FF123456"/></top></border></borders><cellXfs><xf/></cellXfs>'),
    expect = list("font$color$rgb" = "FF000000", "font$color$theme" = NA_character_, "font$color$indexed" = NA_integer_,
                  "border$top$color$rgb" = "FF123456")
  ),
  list(
    name = "an index wins over a theme colour, a theme colour over digits",
    styles = paste0('<fonts><font><color theme="4" indexed="10" rgb="FF00FF00"/></font></fonts><fills><fill>',
                    '<patternFill><fgColor theme="5" rgb="FF00FF00"/></patternFill></fill></fills><cellXfs><xf/></cellXfs>'),
    expect = list("font$color$rgb" = "FFFF0000", "font$color$theme" = "accent1", "font$color$indexed" = 11L,
                  "fill$patternFill$fgColor$rgb" = "FFC0504D")
  ),
  list(
    name = "built-in number formats, commas and all",
    styles = '<cellXfs><xf numFmtId="3"/></cellXfs>',
    expect = list("numFmt" = "#,##0")
  ),
  list(
    name = "a built-in format the locale decides is NA",
    tidyxl = TRUE,
    styles = '<cellXfs><xf numFmtId="5"/></cellXfs>',
    expect = list("numFmt" = NA_character_)
  ),
  list(
    name = "a custom format, its escape backslashes left out, a quoted one kept",
    styles = paste0('<numFmts><numFmt numFmtId="164" formatCode="[&gt;=100]\\$#,##0\\ &quot;a\\b&quot;"/></numFmts>',
                    '<cellXfs><xf numFmtId="164"/></cellXfs>'),
    expect = list("numFmt" = '[>=100]$#,##0 "a\\b"')
  ),
  list(
    name = "a \">\" in a quoted value ends no tag",
    tidyxl = TRUE,
    styles = paste0('<numFmts><numFmt numFmtId="165" formatCode="[>100]0.0"/></numFmts>',
                    '<cellXfs><xf numFmtId="165"><alignment horizontal="right"/></xf></cellXfs>'),
    expect = list("numFmt" = "[>100]0.0", "alignment$horizontal" = "right")
  ),
  list(
    name = "the part's own code for a built-in id, the last of a repeated id",
    tidyxl = TRUE,
    styles = paste0('<numFmts><numFmt numFmtId="14" formatCode="dd/mm/yyyy"/><numFmt numFmtId="14" formatCode="yyyy-mm-dd"/>',
                    '</numFmts><cellXfs><xf numFmtId="14"/></cellXfs>'),
    expect = list("numFmt" = "yyyy-mm-dd")
  ),
  list(
    name = "a format id the part does not define is NA",
    styles = '<cellXfs><xf numFmtId="200"/></cellXfs>',
    expect = list("numFmt" = NA_character_)
  ),
  list(
    name = "a pattern of none is no pattern",
    tidyxl = TRUE,
    styles = '<fills><fill><patternFill patternType="none"/></fill></fills><cellXfs><xf/></cellXfs>',
    expect = list("fill$patternFill$patternType" = NA_character_)
  ),
  list(
    name = "a gradient and its first two stops",
    tidyxl = TRUE,
    styles = paste0('<fills><fill><gradientFill type="path" degree="45" left="0.2" bottom="0.7"><stop position="0">',
                    '<color theme="0"/></stop><stop position="0.5"><color indexed="10"/></stop><stop position="1">',
                    '<color rgb="FF000000"/></stop></gradientFill></fill></fills><cellXfs><xf/></cellXfs>'),
    expect = list("fill$gradientFill$type" = "path", "fill$gradientFill$degree" = NA_integer_,
                  "fill$gradientFill$left" = 0.2, "fill$gradientFill$right" = 0,
                  "fill$gradientFill$bottom" = 0.7, "fill$gradientFill$stop1$position" = 0,
                  "fill$gradientFill$stop1$color$theme" = "background1",
                  "fill$gradientFill$stop1$color$rgb" = "FFFFFFFF", "fill$gradientFill$stop2$position" = 0.5,
                  "fill$gradientFill$stop2$color$indexed" = 11L, "fill$patternFill$patternType" = NA_character_)
  ),
  list(
    name = "a linear gradient has an angle (0 where it states none, whole degrees) and no box",
    styles = paste0('<fills><fill><gradientFill left="0.5"><stop position="0"/></gradientFill></fill>',
                    '<fill><gradientFill type="linear" degree="45.6"/></fill></fills><cellXfs><xf/><xf fillId="1"/></cellXfs>'),
    expect = list("fill$gradientFill$type" = NA_character_, "fill$gradientFill$degree" = 0L,
                  "fill$gradientFill$left" = NA_real_, "fill$gradientFill$stop1$position" = 0,
                  "fill$gradientFill$stop2$position" = NA_real_),
    second = list("fill$gradientFill$type" = "linear", "fill$gradientFill$degree" = 45L,
                  "fill$gradientFill$top" = NA_real_)
  ),
  list(
    name = "border edges and diagonals; an edge without a style has no colour",
    tidyxl = TRUE,
    styles = paste0('<borders><border diagonalUp="1" diagonalDown="true" outline="0"><left style="thin">',
                    '<color rgb="FFFF0000"/></left><right><color rgb="FF00FF00"/></right><bottom style="none"/>',
                    '<start style="medium"/><diagonal style="dashed"/><horizontal style="hair"/></border></borders>',
                    '<cellXfs><xf/></cellXfs>'),
    expect = list("border$diagonalUp" = TRUE, "border$diagonalDown" = TRUE, "border$outline" = FALSE,
                  "border$left$style" = "thin", "border$left$color$rgb" = "FFFF0000",
                  "border$right$style" = NA_character_, "border$right$color$rgb" = NA_character_,
                  "border$bottom$style" = "none", "border$start$style" = "medium",
                  "border$diagonal$style" = "dashed", "border$horizontal$style" = "hair")
  ),
  list(
    name = "alignment and protection",
    tidyxl = TRUE,
    styles = paste0('<cellXfs><xf><alignment horizontal="centerContinuous" vertical="top" wrapText="1" ',
                    'readingOrder="2" indent="3" justifyLastLine="true" shrinkToFit="1" textRotation="255"/>',
                    '<protection locked="0" hidden="1"/></xf></cellXfs>'),
    expect = list("alignment$horizontal" = "centerContinuous", "alignment$vertical" = "top",
                  "alignment$wrapText" = TRUE, "alignment$readingOrder" = "right-to-left",
                  "alignment$indent" = 3L, "alignment$justifyLastLine" = TRUE, "alignment$shrinkToFit" = TRUE,
                  "alignment$textRotation" = 255L, "protection$locked" = FALSE, "protection$hidden" = TRUE)
  ),
  list(
    name = "a reading order that is none of the three is NA",
    styles = '<cellXfs><xf><alignment readingOrder="5"/></xf></cellXfs>',
    expect = list("alignment$readingOrder" = NA_character_)
  ),
  list(
    name = "what a format does not apply comes from its style, whole",
    tidyxl = TRUE,
    styles = paste0('<numFmts><numFmt numFmtId="164" formatCode="0.0"/></numFmts>',
                    '<fonts><font><sz val="10"/></font><font><sz val="20"/></font></fonts>',
                    '<cellStyleXfs><xf/><xf numFmtId="164" fontId="1"><alignment horizontal="center"/>',
                    '<protection locked="0"/></xf></cellStyleXfs>',
                    '<cellXfs><xf xfId="1" applyNumberFormat="0" applyFont="false" applyAlignment="0">',
                    '<alignment vertical="top"/><protection hidden="1"/></xf></cellXfs>'),
    expect = list("numFmt" = "0.0", "font$size" = 20, "alignment$horizontal" = "center",
                  "alignment$vertical" = "bottom", "protection$locked" = TRUE, "protection$hidden" = TRUE)
  ),
  list(
    name = "an apply attribute that is absent applies the format's own part",
    tidyxl = TRUE,
    styles = paste0('<fonts><font><sz val="10"/></font><font><sz val="20"/></font></fonts>',
                    '<cellStyleXfs><xf/><xf fontId="1"/></cellStyleXfs><cellXfs><xf xfId="1"/></cellXfs>'),
    expect = list("font$size" = 10)
  ),
  list(
    name = "items wrapped in markup compatibility's AlternateContent come from its Fallback",
    styles = paste0('<fonts><font><sz val="8"/></font><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/',
                    'markup-compatibility/2006"><mc:Choice Requires="hs"><font><sz val="99"/></font></mc:Choice>',
                    '<mc:Fallback><font><sz val="9"/></font></mc:Fallback></mc:AlternateContent></fonts>',
                    '<cellXfs><xf fontId="1"/></cellXfs>'),
    expect = list("font$size" = 9)
  ),
  list(
    name = "elements of an extension's namespace are passed over",
    styles = paste0('<fonts><font><x14:sz val="30"/><sz val="7"/></font></fonts><cellXfs><xf/></cellXfs>',
                    '<extLst><ext uri="{X}"><x14:fonts><font><sz val="1"/></font></x14:fonts></ext></extLst>'),
    expect = list("font$size" = 7)
  )
)

test_that("each property reads as tidyxl gives it, or as the file means it where tidyxl misreads it", {
  for (case in format_cases) {
    theme <- if (isFALSE(case$theme)) NULL else theme_part()
    path <- formats_workbook(styles_part(case$styles), theme)
    formats <- xlsx_formats(path)
    leaves <- format_leaves(formats$local)
    for (field in names(case$expect)) {
      expect_identical(leaves[[field]], case$expect[[field]], label = paste0(case$name, ": ", field))
    }
    if (isTRUE(case$tidyxl) && has_tidyxl_reference()) {
      expect_identical(formats, tidyxl::xlsx_formats(path), label = paste0(case$name, ": tidyxl's result"))
    }
    second <- format_leaves(formats$local, 2L)
    for (field in names(case$second)) {
      expect_identical(second[[field]], case$second[[field]], label = paste0(case$name, " (second): ", field))
    }
  }
})

test_that("the parts are found through the relationships, a namespace prefix and all", {
  styles <- styles_part('<x:fonts><x:font><x:color theme="4"/></x:font></x:fonts><x:cellXfs><x:xf/></x:cellXfs>',
                        prefix = "x:")
  type <- "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
  relationships <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    '<Relationship Id="rId1" Type="', type, 'worksheet" Target="worksheets/sheet1.xml"/>',
    '<Relationship Id="rId2" Type="', type, 'styles" Target="look/styling.xml"/>',
    '<Relationship Id="rId3" Type="', type, 'theme" Target="/xl/look/colours.xml"/></Relationships>'
  )
  path <- write_xlsx(extra = list("xl/_rels/workbook.xml.rels" = relationships, "xl/look/styling.xml" = styles,
                                  "xl/look/colours.xml" = theme_part(replace(theme_scheme, "accent1", "123456"))))
  color <- xlsx_formats(path)$local$font$color
  expect_identical(color$rgb, "FF123456")
  expect_identical(color$theme, "accent1")
})

test_that("theme colours are taken by name, wherever the scheme lists them", {
  reordered <- theme_scheme[c("lt1", "dk1", "accent2", "accent1", "dk2", "lt2", "accent3", "accent4", "accent5",
                              "accent6", "folHlink", "hlink")]
  styles <- styles_part(paste0('<fonts>', paste0('<font><color theme="', 0:11, '"/></font>', collapse = ""),
                               '</fonts><cellXfs>', paste0('<xf fontId="', 0:11, '"/>', collapse = ""), "</cellXfs>"))
  rgb <- xlsx_formats(formats_workbook(styles, theme_part(reordered)))$local$font$color$rgb
  expect_identical(rgb, paste0("FF", unname(theme_scheme[c("lt1", "dk1", "lt2", "dk2", paste0("accent", 1:6),
                                                           "hlink", "folHlink")])))
})

test_that("cell styles are named by the style each name belongs to", {
  cases <- list(
    list(styles = '<cellStyle name="Normal" xfId="0"/><cellStyle name="Comma" xfId="2"/>',
         names = c("Normal", NA, "Comma")),
    list(styles = '<cellStyle name="B" xfId="1"/><cellStyle name="A" xfId="0"/><cellStyle name="C" xfId="1"/>',
         names = c("A", "B", NA)),
    list(styles = '<cellStyle name="Gone" xfId="7"/><cellStyle xfId="0"/>', names = c(NA, NA, NA)),
    list(styles = NULL, names = c(NA, NA, NA))
  )
  for (case in cases) {
    inner <- paste0('<fonts><font><sz val="1"/></font><font><sz val="2"/></font><font><sz val="3"/></font></fonts>',
                    '<cellStyleXfs><xf/><xf fontId="1"/><xf fontId="2"/></cellStyleXfs><cellXfs><xf/></cellXfs>',
                    if (!is.null(case$styles)) paste0("<cellStyles>", case$styles, "</cellStyles>"))
    size <- xlsx_formats(formats_workbook(styles_part(inner)))$style$font$size
    expect_identical(size, setNames(c(1, 2, 3), case$names))
  }
})

test_that("a style takes what it does not apply from the first style", {
  inner <- paste0('<fonts><font><sz val="10"/></font><font><sz val="20"/></font><font><sz val="30"/></font></fonts>',
                  '<cellStyleXfs><xf/><xf fontId="1" applyFont="0" xfId="2"/><xf fontId="2"/></cellStyleXfs>',
                  '<cellXfs><xf fontId="2" xfId="1" applyFont="0"/></cellXfs>',
                  '<cellStyles><cellStyle name="Normal" xfId="0"/><cellStyle name="S" xfId="1"/>',
                  '<cellStyle name="T" xfId="2"/></cellStyles>')
  formats <- xlsx_formats(formats_workbook(styles_part(inner)))
  expect_identical(formats$style$font$size, c(Normal = 10, S = 10, T = 30))
  expect_identical(formats$local$font$size, 10)
})

test_that("lists the part leaves out have a new workbook's defaults; no styles part at all is a new workbook", {
  default_font <- list("font$size" = 11, "font$name" = "Calibri", "font$family" = 2L, "font$scheme" = "minor",
                       "font$color$theme" = "text1", "font$color$rgb" = "FF000000")
  empty <- xlsx_formats(formats_workbook(styles_part(""), theme_part()))
  bare <- xlsx_formats(write_xlsx(extra = list("xl/theme/theme1.xml" = theme_part())))
  for (formats in list(empty, bare)) {
    expect_length(formats$local$numFmt, 1L)
    expect_identical(formats$style$numFmt, c(Normal = "General"))
    leaves <- format_leaves(formats$local)
    for (field in names(default_font)) expect_identical(leaves[[field]], default_font[[field]], label = field)
  }
  expect_identical(empty, bare)
  # Lists that are there but empty hold nothing.
  none <- xlsx_formats(formats_workbook(styles_part('<cellStyleXfs count="0"/><cellXfs count="0"/>')))
  expect_length(none$local$numFmt, 0L)
  expect_identical(none$style$numFmt, setNames(character(), character()))
})

test_that("a workbook comes from a file, a raw vector, a URL or a password-protected package", {
  path <- formats_workbook(styles_part('<fonts><font><b/></font></fonts><cellXfs><xf/></cellXfs>'))
  expected <- xlsx_formats(path)
  expect_true(expected$local$font$bold)
  expect_identical(xlsx_formats(readBin(path, raw(), file.size(path))), expected)
  expect_identical(xlsx_formats(paste0("file://", normalizePath(path))), expected)
  skip_without_encryption_writer()
  encrypted <- write_encrypted_xlsx(file_bytes(path), "s3cret")
  expect_identical(xlsx_formats(encrypted, password = "s3cret"), expected)
  expect_error(xlsx_formats(encrypted, password = "wrong"), "password")
  message <- tryCatch(xlsx_formats(encrypted, password = "wrong"), error = conditionMessage)
  expect_false(grepl("wrong", message, fixed = TRUE))
})

test_that("other formats are refused by name, as are paths that are no workbook", {
  ods <- file.path(corpus_root(), "ods")
  if (dir.exists(ods)) {
    expect_error(xlsx_formats(list.files(ods, "[.]ods$", full.names = TRUE)[1]), "OpenDocument spreadsheet (.ods)",
                 fixed = TRUE)
  }
  expect_error(xlsx_formats(tempfile()), "does not exist")
  expect_error(xlsx_formats(c("a", "b")), "single string")
  expect_error(xlsx_formats(formats_workbook(styles_part("")), password = 1), "`password` must be")
})

# Damaged styles parts: each reads to a result, with the warning that says
# what is wrong (none where the part is only odd), and what could be read.
test_that("a damaged styles part reads what it holds, with a warning; an odd one reads quietly", {
  three_xfs <- styles_part(paste0('<fonts><font><sz val="9"/></font></fonts><cellXfs count="3">',
                                  '<xf numFmtId="1"/><xf numFmtId="2"/><xf numFmtId="3"/></cellXfs>'))
  cut_at <- function(text, marker) substr(text, 1L, regexpr(marker, text, fixed = TRUE) + nchar(marker) - 1L)
  cases <- list(
    list(name = "cut after an element", styles = cut_at(three_xfs, '<xf numFmtId="2"/>'), warning = "ends inside an element",
         check = function(f) expect_identical(f$local$numFmt, c("0", "0.00"))),
    list(name = "cut inside a tag", styles = cut_at(three_xfs, '<xf numFmtId="2'), warning = "ends inside an element",
         check = function(f) expect_identical(f$local$numFmt, "0")),
    list(name = "cut inside a quoted value that holds '>'",
         styles = '<styleSheet><numFmts><numFmt numFmtId="164" formatCode="[>1', warning = "ends inside an element",
         check = function(f) expect_identical(f$local$numFmt, "General")),
    list(name = "a font, fill and border it does not define",
         styles = styles_part('<fonts><font/></fonts><cellXfs><xf/><xf fontId="5" fillId="-1" borderId="x"/></cellXfs>'),
         warning = "1 format of part 'xl/styles.xml' refers to a font, fill, border or cell style that the part does not define",
         check = function(f) {
           expect_identical(f$local$font$bold, c(FALSE, NA))
           expect_identical(f$local$fill$patternFill$fgColor$rgb, c(NA_character_, NA_character_))
           expect_identical(f$local$border$outline, c(FALSE, NA))
           expect_identical(f$local$alignment$horizontal, c("general", "general"))
         }),
    list(name = "a style it does not define, for a part the format does not apply",
         styles = styles_part(paste0('<fonts><font><sz val="9"/></font></fonts><cellStyleXfs><xf/></cellStyleXfs>',
                                     '<cellXfs><xf xfId="3" applyFont="0"/><xf xfId="3"/></cellXfs>')),
         warning = "1 format of part", check = function(f) expect_identical(f$local$font$size, c(9, 9))),
    list(name = "no styleSheet element", styles = "<worksheet><fonts><font><b/></font></fonts></worksheet>",
         warning = "holds no styleSheet element", check = function(f) {
           expect_identical(f$local$font$bold, FALSE)
           expect_identical(f$local$font$name, "Calibri")
         }),
    list(name = "bytes that are no XML", styles = as.raw(c(0x00, 0xff, 0x3c, 0x00, 0x3c, 0x21, 0x2d, 0x2d)),
         warning = "holds no styleSheet element", check = function(f) expect_length(f$local$numFmt, 1L)),
    list(name = "counts no list has", styles = styles_part(paste0('<fonts count="4294967295"><font/></fonts>',
                                                                  '<cellXfs count="2000000000"><xf/></cellXfs>')),
         warning = NA, check = function(f) expect_length(f$local$numFmt, 1L)),
    list(name = "a list repeated, and elements the part's lists do not hold",
         styles = styles_part(paste0('<cellXfs><xf numFmtId="1"/></cellXfs><cellXfs><xf/><xf/></cellXfs>',
                                     '<fonts><bogus><font><b/></font></bogus><font/></fonts>')),
         warning = NA, check = function(f) {
           expect_identical(f$local$numFmt, "0")
           expect_identical(f$local$font$bold, FALSE)
         }),
    list(name = "markup compatibility nested deeper than quon follows",
         styles = styles_part(paste0('<fonts>', strrep('<mc:AlternateContent><mc:Fallback>', 40), '<font><b/></font>',
                                     strrep('</mc:Fallback></mc:AlternateContent>', 40), '<font/></fonts><cellXfs><xf/></cellXfs>')),
         warning = NA, check = function(f) expect_identical(f$local$font$bold, FALSE)),
    list(name = "elements nested a hundred thousand deep",
         styles = styles_part(paste0('<fonts><font><sz val="8"/>', strrep("<a>", 1e5), strrep("</a>", 1e5),
                                     '</font></fonts><cellXfs><xf/></cellXfs>')),
         warning = NA, check = function(f) expect_identical(f$local$font$size, 8)),
    list(name = "an attribute of 8 MB",
         styles = styles_part(paste0('<numFmts><numFmt numFmtId="164" formatCode="', strrep("0", 8e6), '"/></numFmts>',
                                     '<cellXfs><xf numFmtId="164"/><xf numFmtId="164"/></cellXfs>')),
         warning = NA, check = function(f) expect_identical(nchar(f$local$numFmt), c(8e6L, 8e6L)))
  )
  for (case in cases) {
    path <- formats_workbook(case$styles)
    if (is.na(case$warning)) {
      expect_no_warning(formats <- xlsx_formats(path), message = case$name)
    } else {
      expect_warning(formats <- xlsx_formats(path), case$warning, fixed = TRUE, label = case$name)
    }
    expect_named(formats, c("local", "style"))
    case$check(formats)
  }
})

test_that("a part that defines more formats than any application writes is read up to the limit", {
  limit <- 262144L
  styles <- styles_part(paste0("<cellXfs>", strrep("<xf/>", limit + 10L), "</cellXfs>"))
  expect_warning(formats <- xlsx_formats(formats_workbook(styles)), "than the 262144 of each that quon reads (Excel writes at most 65,490 cell formats); 10 are left out", fixed = TRUE)
  expect_length(formats$local$protection$locked, limit)
})

test_that("a styles or theme part that cannot be read is an error or a warning, as a read finds it", {
  styles <- styles_part('<fonts><font><color theme="4"/></font></fonts><cellXfs><xf/></cellXfs>')
  bad_styles <- write_xlsx(styles = styles, options = list("xl/styles.xml" = list(crc = 1L)))
  expect_error(xlsx_formats(bad_styles), "CRC mismatch in part 'xl/styles.xml'", fixed = TRUE)
  bad_theme <- write_xlsx(styles = styles, extra = list("xl/theme/theme1.xml" = theme_part()),
                          options = list("xl/theme/theme1.xml" = list(crc = 1L)))
  expect_warning(formats <- xlsx_formats(bad_theme), "part 'xl/theme/theme1.xml' cannot be read", fixed = TRUE)
  expect_identical(formats$local$font$color$theme, "accent1")
  expect_identical(formats$local$font$color$rgb, NA_character_)
  # A part in UTF-16 reads as the same part in UTF-8.
  utf16 <- c(as.raw(c(0xff, 0xfe)), iconv(styles, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]])
  expect_identical(xlsx_formats(formats_workbook(utf16, theme_part())), xlsx_formats(formats_workbook(styles, theme_part())))
})

# Every .xlsx of the corpus read by both, and compared vector by vector:
# the same, except where tidyxl 1.0.10 misreads the file in one of the
# ways listed (what the file means is in the man page's details), each
# told apart by the values themselves. tidyxl fails on some files (no
# styles part at xl/styles.xml, a password-protected package): those are
# not compared. It crashes the session on style-alternate-content.xlsx,
# whose fonts are wrapped in markup compatibility's AlternateContent, so
# that one is left out.
tidyxl_misreads <- function(field, ours, theirs, indexed, file) {
  if (grepl("rgb$", field)) {
    # The system's foreground and background swapped (palette entries 64
    # and 65, 65 and 66 counted from 1); six digits given no alpha.
    return((ours == "FF000000" & theirs == "FFFFFFFF" & indexed %in% 65L) |
             (ours == "FFFFFFFF" & theirs == "FF000000" & indexed %in% 66L) |
             (nchar(theirs) == 6L & ours == paste0("FF", theirs)))
  }
  if (field == "numFmt") {
    # The built-in formats 3, 4 and 37 to 40 with ";" for ",".
    builtin <- c("#,##0", "#,##0.00", "#,##0 ;(#,##0)", "#,##0 ;[Red](#,##0)", "#,##0.00;(#,##0.00)",
                 "#,##0.00;[Red](#,##0.00)")
    return(ours %in% builtin & theirs == gsub(",", ";", ours, fixed = TRUE))
  }
  if (field %in% c("font$bold", "font$italic", "font$strike")) {
    # A font property whose val says false, read as true.
    element <- c("font$bold" = "b", "font$italic" = "i", "font$strike" = "strike")[[field]]
    styles <- utils::unzip(file, "xl/styles.xml", exdir = tempfile())
    said_false <- any(grepl(sprintf('<(\\w+:)?%s val="(0|false)"', element), readLines(styles, warn = FALSE)))
    return(!ours & theirs & said_false)
  }
  rep(FALSE, length(ours))
}

test_that("every .xlsx of the corpus has tidyxl 1.0.10's formats but where tidyxl misreads the file", {
  skip_unless_tidyxl_reference()
  root <- corpus_dir()
  files <- list.files(root, "[.]xlsx$", recursive = TRUE, full.names = TRUE)
  files <- files[basename(files) != "style-alternate-content.xlsx"]
  compared <- 0L
  unexplained <- character()
  for (file in files) {
    theirs <- tryCatch(suppressWarnings(tidyxl::xlsx_formats(file)), error = function(e) NULL)
    if (is.null(theirs)) next
    ours <- suppressWarnings(xlsx_formats(file))
    compared <- compared + 1L
    for (half in c("local", "style")) {
      a <- format_leaves_all(ours[[half]])
      b <- format_leaves_all(theirs[[half]])
      if (!identical(names(a), names(b))) {
        unexplained <- c(unexplained, sprintf("%s: %s has other fields", basename(file), half))
        next
      }
      for (field in names(a)) {
        if (identical(unname(a[[field]]), unname(b[[field]]))) next
        same <- mapply(identical, as.list(unname(a[[field]])), as.list(unname(b[[field]])))
        color <- sub("[$]rgb$", "", field)
        indexed <- if (grepl("rgb$", field)) b[[paste0(color, "$indexed")]] else NULL
        explained <- tidyxl_misreads(field, a[[field]], b[[field]], indexed, file)
        if (!all(same | explained)) {
          unexplained <- c(unexplained, sprintf("%s: %s$%s [%s]", basename(file), half, field,
                                                paste(which(!same & !explained), collapse = ", ")))
        }
      }
    }
    # tidyxl names the styles by the cellStyle elements sorted by xfId and
    # taken in turn, which misnames them where a style has no name of its
    # own: the names that differ must be quon's NA for a name tidyxl moved.
    ours_names <- names(ours$style$numFmt)
    theirs_names <- names(theirs$style$numFmt)
    moved <- !mapply(identical, as.list(ours_names), as.list(theirs_names))
    if (!all(is.na(ours_names[moved]) | ours_names[moved] %in% theirs_names)) {
      unexplained <- c(unexplained, paste(basename(file), "style names"))
    }
  }
  expect_identical(unexplained, character())
  expect_gt(compared, 1000L)
})
