# xlsx_formats() on Excel binary workbooks (.xlsb) and legacy .xls
# workbooks (BIFF8, and BIFF5): the model xlsx fills, from the styles
# part's records and from the globals' records. The small workbooks are
# written per case (write_xlsb(), through tools/mutation/xlsb.py, and the
# .xls builders of helper-xls.R); the corpus tests compare each .xlsb and
# .xls with the same workbook saved as .xlsx.

# A workbook of one sheet whose styles part is the described one (see
# described_styles in tools/mutation/xlsb.py), with the theme part of
# helper-formats.R unless `theme` is FALSE.
xlsb_styles_workbook <- function(styles, theme = TRUE, damage = NULL) {
  description <- list(sheets = list(xlsb_sheet("S", list(list(1)))), styles = styles)
  if (theme) description$theme <- theme_part()
  if (!is.null(damage)) description$damage <- damage
  write_xlsb(description)
}

# A cell format that applies every part of its own.
own_xf <- function(...) list(applied = 63, ...)

test_that("both formats give xlsx's names, nesting, order and types, style vectors named by the styles", {
  xlsb <- xlsb_styles_workbook(list(fonts = list(list()), style_xfs = list(list(), list()),
                                    cell_xfs = list(own_xf(), own_xf(), own_xf()),
                                    names = list(list(xf = 0, name = "Normal", builtin = 0),
                                                 list(xf = 1, name = "Good"))))
  xls <- write_xls_formats(list(xls_font(), xls_xf(style = TRUE), xls_xf(style = TRUE), xls_xf(applied = 63),
                                xls_style(0, builtin = 0), xls_style(1, "Good")))
  for (path in c(xlsb, xls)) {
    formats <- xlsx_formats(path)
    expect_named(formats, c("local", "style"))
    for (half in formats) expect_identical(leaf_types(half), format_fields)
    expect_identical(unique(rapply(formats$style, length, how = "unlist")), 2L)
    expect_identical(names(formats$style$font$color$tint), c("Normal", "Good"))
    expect_null(unique(rapply(formats$local, function(v) names(v), how = "unlist")))
    expect_identical(excel_formats(path), formats)
    expect_identical(xlsx_formats(readBin(path, raw(), file.size(path))), formats)
  }
  # An .xls workbook's cells count its XF records, the styles' among them.
  expect_length(xlsx_formats(xlsb)$local$numFmt, 3L)
  expect_length(xlsx_formats(xls)$local$numFmt, 3L)
})

# Each case: the .xlsb styles part's lists, and the first cell format's
# leaves (the second's in `second`) that are not the defaults.
xlsb_cases <- list(
  list(
    name = "font properties",
    styles = list(fonts = list(list(size = 12.5, bold = TRUE, italic = TRUE, strike = TRUE, underline = 2, script = 1,
                                    family = 3, scheme = 1, name = "A & B"))),
    expect = list("font$bold" = TRUE, "font$italic" = TRUE, "font$strike" = TRUE, "font$underline" = "double",
                  "font$vertAlign" = "superscript", "font$size" = 12.5, "font$family" = 3L, "font$scheme" = "major",
                  "font$name" = "A & B")
  ),
  list(
    name = "no underline, script, family or scheme is NA; the accounting underlines",
    styles = list(fonts = list(list(family = 0, scheme = 0), list(underline = 0x21, script = 2)),
                  cell_xfs = list(own_xf(), own_xf(font = 1))),
    expect = list("font$bold" = FALSE, "font$underline" = NA_character_, "font$vertAlign" = NA_character_,
                  "font$family" = NA_integer_, "font$scheme" = NA_character_),
    second = list("font$underline" = "singleAccounting", "font$vertAlign" = "subscript", "font$scheme" = "minor")
  ),
  list(
    name = "ARGB as stored, alpha first; a theme colour's value from the theme, with its tint; palette entries",
    styles = list(fonts = list(list(color = list(rgb = "80112233"))),
                  fills = list(list(pattern = 1, fg = list(theme = 4, tint = -8191), bg = list(indexed = 10))),
                  borders = list(list(left = list(1, list(indexed = 64)), right = list(1, list(indexed = 80))))),
    expect = list("font$color$rgb" = "80112233", "font$color$theme" = NA_character_,
                  "fill$patternFill$fgColor$rgb" = "FF4F81BD", "fill$patternFill$fgColor$theme" = "accent1",
                  "fill$patternFill$fgColor$tint" = -8191 / 32767, "fill$patternFill$bgColor$rgb" = "FFFF0000",
                  "fill$patternFill$bgColor$indexed" = 11L, "border$left$color$rgb" = "FF000000",
                  "border$left$color$indexed" = 65L, "border$right$color$rgb" = NA_character_,
                  "border$right$color$indexed" = 81L)
  ),
  list(
    name = "a font's automatic colour (a font that states none) is none, a line's black; a type of no meaning is none",
    styles = list(fonts = list(list(color = list(auto = TRUE))),
                  fills = list(list(pattern = 1, fg = list(type = 9, index = 3), bg = list(auto = TRUE))),
                  borders = list(list(left = list(1, list(auto = TRUE, tint = 100))))),
    expect = list("font$color$rgb" = NA_character_, "font$color$indexed" = NA_integer_,
                  "fill$patternFill$fgColor$rgb" = NA_character_, "fill$patternFill$fgColor$indexed" = NA_integer_,
                  "fill$patternFill$bgColor$rgb" = "FF000000", "fill$patternFill$patternType" = "solid",
                  "border$left$color$rgb" = "FF000000", "border$left$color$tint" = NA_real_)
  ),
  list(
    name = "the workbook's palette replaces the first entries; without a theme part a theme colour has no value",
    theme = FALSE,
    styles = list(fonts = list(list(color = list(indexed = 1))), palette = list("111111", "222222"),
                  fills = list(list(pattern = 1, fg = list(indexed = 2), bg = list(theme = 11)))),
    expect = list("font$color$rgb" = "FF222222", "fill$patternFill$fgColor$rgb" = "FFFF0000",
                  "fill$patternFill$bgColor$rgb" = NA_character_,
                  "fill$patternFill$bgColor$theme" = "followed-hyperlink")
  ),
  list(
    name = "no pattern shows no colour; the colours stored where none is chosen are none",
    styles = list(fills = list(list(pattern = 0, fg = list(rgb = "FF00FF00")), list(pattern = 17),
                               list(pattern = 1, fg = list(indexed = 64), bg = list(indexed = 64))),
                  cell_xfs = list(own_xf(), own_xf(fill = 1), own_xf(fill = 2))),
    expect = list("fill$patternFill$patternType" = NA_character_, "fill$patternFill$fgColor$rgb" = NA_character_),
    second = list("fill$patternFill$patternType" = "gray125", "fill$patternFill$fgColor$indexed" = NA_integer_,
                  "fill$patternFill$bgColor$indexed" = NA_integer_),
    third = list("fill$patternFill$patternType" = "solid", "fill$patternFill$fgColor$indexed" = NA_integer_,
                 "fill$patternFill$bgColor$indexed" = 65L, "fill$patternFill$bgColor$rgb" = "FF000000")
  ),
  list(
    name = "a linear gradient has an angle and no type, a path gradient a box; the first two stops",
    styles = list(fills = list(list(pattern = 40, type = 0, degree = 45.6,
                                    stops = list(list(list(theme = 0), 0), list(list(rgb = "FF102030"), 0.5),
                                                 list(list(indexed = 1), 1))),
                               list(pattern = 40, type = 1, left = 0.2, bottom = 0.7)),
                  cell_xfs = list(own_xf(), own_xf(fill = 1))),
    expect = list("fill$gradientFill$type" = NA_character_, "fill$gradientFill$degree" = 45L,
                  "fill$gradientFill$left" = NA_real_, "fill$gradientFill$stop1$position" = 0,
                  "fill$gradientFill$stop1$color$theme" = "background1",
                  "fill$gradientFill$stop1$color$rgb" = "FFFFFFFF", "fill$gradientFill$stop2$position" = 0.5,
                  "fill$gradientFill$stop2$color$rgb" = "FF102030", "fill$patternFill$patternType" = NA_character_),
    second = list("fill$gradientFill$type" = "path", "fill$gradientFill$degree" = NA_integer_,
                  "fill$gradientFill$left" = 0.2, "fill$gradientFill$right" = 0, "fill$gradientFill$bottom" = 0.7,
                  "fill$gradientFill$stop1$position" = NA_real_)
  ),
  list(
    name = "border edges and diagonals; an edge of no line has no colour",
    styles = list(borders = list(list(diagonal_down = TRUE, diagonal_up = TRUE, top = list(2, list(rgb = "FF0000FF")),
                                      bottom = list(0, list(rgb = "FF00FF00")), diagonal = list(13, NULL)))),
    expect = list("border$diagonalDown" = TRUE, "border$diagonalUp" = TRUE, "border$outline" = FALSE,
                  "border$top$style" = "medium", "border$top$color$rgb" = "FF0000FF",
                  "border$bottom$style" = NA_character_, "border$bottom$color$rgb" = NA_character_,
                  "border$diagonal$style" = "slantDashDot", "border$diagonal$color$rgb" = "FF000000",
                  "border$start$style" = NA_character_, "border$horizontal$style" = NA_character_)
  ),
  list(
    name = "alignment and protection; a reading order of none of the three is NA",
    styles = list(cell_xfs = list(own_xf(horizontal = "centerContinuous", vertical = "top", wrap = TRUE,
                                         justify_last = TRUE, shrink = TRUE, reading_order = 2, indent = 3,
                                         rotation = 255, locked = FALSE, hidden = TRUE),
                                  own_xf(reading_order = 3, horizontal = "distributed", vertical = "justify"))),
    expect = list("alignment$horizontal" = "centerContinuous", "alignment$vertical" = "top",
                  "alignment$wrapText" = TRUE, "alignment$readingOrder" = "right-to-left", "alignment$indent" = 3L,
                  "alignment$justifyLastLine" = TRUE, "alignment$shrinkToFit" = TRUE,
                  "alignment$textRotation" = 255L, "protection$locked" = FALSE, "protection$hidden" = TRUE),
    second = list("alignment$readingOrder" = NA_character_, "alignment$horizontal" = "distributed",
                  "alignment$vertical" = "justify", "protection$locked" = TRUE)
  ),
  list(
    name = "number formats: built in, the workbook's own (escapes left out), a locale's without a code",
    styles = list(formats = list(list(164, '[>=100]\\$#,##0\\ "a\\b"'), list(14, "dd/mm/yyyy")),
                  cell_xfs = list(own_xf(format = 3), own_xf(format = 164), own_xf(format = 5), own_xf(format = 14))),
    expect = list("numFmt" = "#,##0"),
    second = list("numFmt" = '[>=100]$#,##0 "a\\b"'),
    third = list("numFmt" = NA_character_),
    fourth = list("numFmt" = "dd/mm/yyyy")
  )
)

# Checks the cases' leaves of formats$local, first to fourth.
expect_case_leaves <- function(formats, case) {
  for (k in seq_along(c("expect", "second", "third", "fourth"))) {
    expected <- case[[c("expect", "second", "third", "fourth")[k]]]
    leaves <- format_leaves(formats$local, k)
    for (field in names(expected)) {
      expect_identical(leaves[[field]], expected[[field]], label = sprintf("%s (%d): %s", case$name, k, field))
    }
  }
}

test_that("each property of an .xlsb styles part reads as xlsx's does", {
  defaults <- list(style_xfs = list(list()), cell_xfs = list(own_xf()))
  for (case in xlsb_cases) {
    styles <- c(case$styles, defaults[setdiff(names(defaults), names(case$styles))])
    formats <- xlsx_formats(xlsb_styles_workbook(styles, theme = !isFALSE(case$theme)))
    expect_case_leaves(formats, case)
  }
})

# The same for .xls: each case's globals records, BIFF8 unless `biff`.
xls_cases <- list(
  list(
    name = "font properties, a palette colour and the default palette's entries",
    records = list(xls_font("A & B", 12.5, bold = TRUE, italic = TRUE, strike = TRUE, color = 10, script = 1,
                            underline = 2, family = 3), xls_xf(style = TRUE), xls_xf(applied = 63)),
    expect = list("font$bold" = TRUE, "font$italic" = TRUE, "font$strike" = TRUE, "font$underline" = "double",
                  "font$vertAlign" = "superscript", "font$size" = 12.5, "font$family" = 3L, "font$name" = "A & B",
                  "font$color$rgb" = "FFFF0000", "font$color$indexed" = 11L, "font$scheme" = NA_character_)
  ),
  list(
    name = "a font's automatic colour is none; family 0 and no underline are NA",
    records = list(xls_font(underline = 0x22, script = 2), xls_xf(style = TRUE)),
    expect = list("font$color$rgb" = NA_character_, "font$color$indexed" = NA_integer_, "font$family" = NA_integer_,
                  "font$underline" = "doubleAccounting", "font$vertAlign" = "subscript")
  ),
  list(
    name = "alignment and protection",
    records = list(xls_font(), xls_xf(style = TRUE),
                   xls_xf(applied = 63, horizontal = 6, vertical = 0, wrap = TRUE, justify_last = TRUE, rotation = 255,
                          indent = 3, shrink = TRUE, reading_order = 2, locked = FALSE, hidden = TRUE)),
    at = 2L,
    expect = list("alignment$horizontal" = "centerContinuous", "alignment$vertical" = "top",
                  "alignment$wrapText" = TRUE, "alignment$readingOrder" = "right-to-left", "alignment$indent" = 3L,
                  "alignment$justifyLastLine" = TRUE, "alignment$shrinkToFit" = TRUE,
                  "alignment$textRotation" = 255L, "protection$locked" = FALSE, "protection$hidden" = TRUE)
  ),
  list(
    name = "the lines, diagonals and pattern an XF holds",
    records = list(xls_font(), xls_xf(style = TRUE),
                   xls_xf(applied = 63, left = c(1, 12), right = c(2, 64), top = c(8, 65), bottom = c(5, 0),
                          diagonal = c(4, 10), diagonals = 3, pattern = 1, fore = 10, back = 64)),
    at = 2L,
    expect = list("border$left$style" = "thin", "border$left$color$rgb" = "FF0000FF",
                  "border$right$style" = "medium", "border$right$color$indexed" = 65L,
                  "border$top$style" = "mediumDashed", "border$top$color$rgb" = "FFFFFFFF",
                  "border$bottom$style" = "thick", "border$diagonal$style" = "dotted",
                  "border$diagonal$color$indexed" = 11L, "border$diagonalDown" = TRUE, "border$diagonalUp" = TRUE,
                  "fill$patternFill$patternType" = "solid", "fill$patternFill$fgColor$rgb" = "FFFF0000",
                  "fill$patternFill$bgColor$indexed" = 65L, "fill$patternFill$bgColor$rgb" = "FF000000")
  ),
  list(
    name = "no pattern shows no colour, and the colours stored where none is chosen are none",
    records = list(xls_font(), xls_xf(style = TRUE, pattern = 0, fore = 10, back = 12), xls_xf(applied = 63, pattern = 17)),
    expect = list("fill$patternFill$patternType" = NA_character_, "fill$patternFill$fgColor$indexed" = NA_integer_),
    second = list("fill$patternFill$patternType" = "gray125", "fill$patternFill$fgColor$indexed" = NA_integer_,
                  "fill$patternFill$bgColor$indexed" = NA_integer_)
  ),
  list(
    name = "PALETTE replaces the entries from 8 on",
    records = list(xls_font(color = 8), xls_palette(c("112233", "445566")), xls_xf(style = TRUE, pattern = 1, fore = 9)),
    expect = list("font$color$rgb" = "FF112233", "fill$patternFill$fgColor$rgb" = "FF445566")
  ),
  list(
    name = "XFEXT's colours, scheme and indent, with Excel 2007's default theme",
    records = list(xls_font(color = 8), xls_xf(style = TRUE),
                   xls_xf(applied = 63, pattern = 1, fore = 10, left = c(1, 8), top = c(1, 8), right = c(1, 8)),
                   xls_theme(),
                   xls_xfext(1, list(xls_ext_color(4, "theme", 4, -8191), xls_ext_color(9, "rgb", "80123456"),
                                     xls_ext_color(7, "none"), xls_ext_color(8, "theme", 5),
                                     xls_ext_color(10, "auto", 0, 100),
                                     xls_ext_color(13, "theme", 1), xls_ext_prop(14, as.raw(2)),
                                     xls_ext_prop(15, xls_u16(20))))),
    at = 2L,
    expect = list("fill$patternFill$fgColor$rgb" = "FF4F81BD", "fill$patternFill$fgColor$theme" = "accent1",
                  "fill$patternFill$fgColor$tint" = -8191 / 32767, "border$left$color$rgb" = "80123456",
                  "border$top$color$rgb" = "FF000000", "border$top$color$indexed" = 9L,
                  "border$bottom$color$rgb" = NA_character_, "border$right$color$rgb" = "FF000000",
                  "border$right$color$indexed" = NA_integer_, "border$right$color$tint" = NA_real_,
                  "font$color$rgb" = "FF000000",
                  "font$color$theme" = "text1", "font$scheme" = "minor", "alignment$indent" = 20L)
  ),
  list(
    name = "XFEXT's gradient makes the fill a gradient; a font's automatic colour is none; XFs keep their fonts",
    records = list(xls_font(color = 8), xls_xf(style = TRUE), xls_xf(applied = 63, pattern = 1, fore = 10),
                   xls_xfext(0, list(xls_ext_color(13, "auto"))),
                   xls_xfext(1, list(xls_ext_color(13, "rgb", "FF00FF00"),
                                     xls_ext_prop(6, c(xls_u32(0), xls_f64(90), xls_f64(0), xls_f64(0), xls_f64(0),
                                                       xls_f64(0), xls_u32(2),
                                                       xls_u16(2), as.raw(c(0x11, 0x22, 0x33, 0xFF)), xls_f64(0),
                                                       xls_f64(0), xls_u16(1), xls_u32(10), xls_f64(1),
                                                       xls_f64(0.5)))))),
    expect = list("font$color$rgb" = NA_character_, "font$color$indexed" = NA_integer_,
                  "fill$gradientFill$degree" = NA_integer_),
    second = list("fill$patternFill$patternType" = NA_character_, "fill$patternFill$fgColor$rgb" = NA_character_,
                 "fill$gradientFill$type" = NA_character_, "fill$gradientFill$degree" = 90L,
                 "fill$gradientFill$stop1$color$rgb" = "FF112233", "fill$gradientFill$stop1$position" = 0,
                 "fill$gradientFill$stop2$color$indexed" = 11L, "fill$gradientFill$stop2$color$tint" = 0.5,
                 "fill$gradientFill$stop2$position" = 1, "font$color$rgb" = "FF00FF00")
  ),
  list(
    name = "BIFF5's XF: the orientation, lines and pattern; a name in the code page",
    biff = 5,
    records = list(xls_font("Caf\u00e9", biff = 5), xls_xf(style = TRUE, biff = 5),
                   xls_xf(applied = 63, orientation = 3, top = c(2, 10), left = c(1, 12), right = c(7, 8),
                          bottom = c(6, 9), pattern = 2, fore = 12, back = 10, biff = 5),
                   xls_xf(applied = 63, orientation = 1, biff = 5)),
    at = 2L,
    expect = list("font$name" = "Caf\u00e9", "alignment$textRotation" = 180L, "border$top$style" = "medium",
                  "border$top$color$rgb" = "FFFF0000", "border$left$style" = "thin", "border$right$style" = "hair",
                  "border$bottom$style" = "double", "border$bottom$color$rgb" = "FFFFFFFF",
                  "fill$patternFill$patternType" = "mediumGray", "fill$patternFill$fgColor$rgb" = "FF0000FF",
                  "fill$patternFill$bgColor$rgb" = "FFFF0000"),
    second = list("alignment$textRotation" = 255L)
  ),
  list(
    name = "fonts count past the fourth, which no XF can name; number formats",
    records = c(lapply(0:5, function(k) xls_font(paste0("F", k))), list(xls_number_format(164, "0.0\\ \"x\""),
                xls_number_format(5, "#,##0 \\\u20ac"), xls_xf(style = TRUE, font = 5, format = 3),
                xls_xf(applied = 63, format = 164), xls_xf(applied = 63, format = 5), xls_xf(applied = 63, format = 6))),
    expect = list("font$name" = "F4", "numFmt" = "#,##0"),
    second = list("numFmt" = "0.0 \"x\""),
    third = list("numFmt" = "#,##0 \u20ac"),
    fourth = list("numFmt" = NA_character_)
  )
)

test_that("each property of an .xls workbook's records reads as xlsx's does", {
  for (case in xls_cases) {
    formats <- xlsx_formats(write_xls_formats(case$records, biff = if (is.null(case$biff)) 8 else case$biff))
    if (!is.null(case$at)) formats <- rapply(formats, function(v) v[-seq_len(case$at - 1L)], how = "list")
    expect_case_leaves(formats, case)
  }
})

test_that("a cell format takes what it does not apply from its style, where the style applies it", {
  # Fonts of sizes 10, 20, 30. Style 1 applies its font only (its number
  # format is Normal's); style 2 all but its font. Cell formats: of style
  # 1, not applying the font (the style's); of style 2, applying nothing
  # (its own font, which the style leaves out, and the style's number
  # format); of style 1 applying everything (its own); of a style that is
  # not there (its own, with a warning).
  sizes <- c(10, 20, 30)
  xlsb <- xlsb_styles_workbook(list(
    fonts = lapply(sizes, function(size) list(size = size)),
    style_xfs = list(list(), list(font = 1, applied = 0x3D, format = 10), list(font = 2, applied = 2, format = 9)),
    cell_xfs = list(list(parent = 1, font = 2, applied = 1, format = 3), list(parent = 2, font = 0, applied = 0),
                    own_xf(parent = 1, font = 2), list(parent = 7, font = 2, applied = 0)),
    names = list(list(xf = 0, name = "Normal", builtin = 0), list(xf = 1, name = "Big"),
                 list(xf = 2, name = "Bigger"), list(xf = 9, name = "Gone"))))
  xls <- write_xls_formats(c(lapply(sizes, function(size) xls_font(size = size)), list(
    xls_xf(style = TRUE), xls_xf(style = TRUE, font = 1, applied = 0x3D, format = 10),
    xls_xf(style = TRUE, font = 2, applied = 2, format = 9),
    xls_xf(parent = 1, font = 2, applied = 1, format = 3), xls_xf(parent = 2, font = 0, applied = 0),
    xls_xf(parent = 1, font = 2, applied = 63), xls_xf(parent = 7, font = 2, applied = 0),
    xls_style(0, builtin = 0), xls_style(1, "Big"), xls_style(2, "Bigger"), xls_style(5, "Not a style"))))
  for (path in c(xlsb, xls)) {
    expect_warning(formats <- xlsx_formats(path), "1 format of .* refers to a font, fill, border or cell style")
    local <- rapply(formats$local, function(v) utils::tail(v, 4L), how = "list")
    expect_identical(local$font$size, c(20, 10, 30, 30))
    # The second style takes the number format it leaves out from the first.
    expect_identical(local$numFmt, c("#,##0", "0%", "General", "General"))
    expect_identical(formats$style$font$size, c(Normal = 10, Big = 20, Bigger = 10))
    expect_identical(formats$style$numFmt, c(Normal = "General", Big = "General", Bigger = "0%"))
  }
  # An .xls workbook's entries of its styles' XFs are the styles.
  formats <- suppressWarnings(xlsx_formats(xls))
  expect_identical(rapply(formats$local, function(v) v[1:3], how = "list"),
                   rapply(formats$style, unname, how = "list"))
})

test_that("the styles are named: by their records, built-in ones by their numbers", {
  xlsb <- xlsb_styles_workbook(list(
    style_xfs = rep(list(list()), 4),
    names = list(list(xf = 2, name = "Mine"), list(xf = 0, name = "", builtin = 0),
                 list(xf = 1, name = "", builtin = 2, level = 0), list(xf = 2, name = "Later"))))
  expect_identical(names(xlsx_formats(xlsb)$style$numFmt), c("Normal", "ColLevel_1", "Mine", NA))
  xls <- write_xls_formats(c(list(xls_font()), rep(list(xls_xf(style = TRUE)), 5), list(
    xls_style(0, builtin = 0), xls_style_ext("Normal"), xls_style(1, builtin = 1, level = 1),
    xls_style(2, builtin = 29), xls_style_ext("Akzent1", builtin = 29), xls_style(3, "Mine"),
    xls_style(4, builtin = 99), xls_style_ext(""))))
  expect_identical(names(xlsx_formats(xls)$style$numFmt), c("Normal", "RowLevel_2", "Akzent1", "Mine", NA))
  biff5 <- write_xls_formats(list(xls_font(biff = 5), xls_xf(style = TRUE, biff = 5), xls_xf(style = TRUE, biff = 5),
                                  xls_style(0, builtin = 3, biff = 5), xls_style(1, "Stil \u00e4", biff = 5)), biff = 5)
  expect_identical(names(xlsx_formats(biff5)$style$numFmt), c("Comma", "Stil \u00e4"))
})

test_that("a workbook's own theme is the package its THEME record holds, whole or continued", {
  writer <- fixture_writer("xlsb.py")
  package <- tempfile(fileext = ".thmx")
  script <- paste("import sys, zipfile", "with zipfile.ZipFile(sys.argv[1], 'w') as z:",
                  "    z.writestr('theme/theme/theme1.xml', open(sys.argv[2], encoding='utf-8').read())", sep = "\n")
  theme <- tempfile(fileext = ".xml")
  writeLines(theme_part(replace(theme_scheme, "accent1", "ABCDEF")), theme)
  expect_identical(system2(writer[1], c("-c", shQuote(script), shQuote(package), shQuote(theme))), 0L)
  bytes <- readBin(package, raw(), file.size(package))
  records <- function(theme) list(xls_font(), xls_xf(style = TRUE), theme, xls_xfext(0, list(xls_ext_color(13, "theme", 4))))
  for (record in list(xls_theme(bytes), xls_theme(bytes, split = 100L))) {
    color <- xlsx_formats(write_xls_formats(records(record)))$local$font$color
    expect_identical(color$rgb, "FFABCDEF")
    expect_identical(color$theme, "accent1")
  }
  # A theme of a version quon does not know, and none at all, give no value.
  for (record in list(xls_theme(version = 7), raw())) {
    expect_identical(xlsx_formats(write_xls_formats(records(record)))$local$font$color$rgb, NA_character_)
  }
  expect_warning(color <- xlsx_formats(write_xls_formats(records(xls_theme(as.raw(1:200)))))$local$font$color,
                 "part 'theme/theme/theme1.xml' cannot be read; the theme's colours have no rgb value", fixed = TRUE)
  expect_identical(color$theme, "accent1")
  expect_identical(color$rgb, NA_character_)
})

# The same formats written in the three formats: two fonts, a fill, a
# border, the Normal style and one more, and three cell formats (the
# default, one that applies every part, one that takes its font from its
# style). An .xls workbook's XF list holds the styles' first.
test_that("the same workbook as .xlsx, .xlsb and .xls has the same formats", {
  xlsx <- formats_workbook(styles_part(paste0(
    '<numFmts><numFmt numFmtId="164" formatCode="0.0"/></numFmts>',
    '<fonts><font><sz val="11"/><color indexed="8"/><name val="Calibri"/><family val="2"/></font>',
    '<font><b/><i/><u val="double"/><sz val="12.5"/><color indexed="12"/><name val="Arial"/></font></fonts>',
    '<fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="solid">',
    '<fgColor indexed="10"/><bgColor indexed="64"/></patternFill></fill></fills>',
    '<borders><border><left/><right/><top/><bottom/><diagonal/></border>',
    '<border diagonalUp="1"><left style="thin"><color indexed="8"/></left><right/><top/><bottom/>',
    '<diagonal style="dashed"><color indexed="10"/></diagonal></border></borders>',
    '<cellStyleXfs><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>',
    '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" applyNumberFormat="0" applyFill="0" applyBorder="0" ',
    'applyAlignment="0" applyProtection="0"/></cellStyleXfs>',
    '<cellXfs><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>',
    '<xf numFmtId="164" fontId="1" fillId="1" borderId="1" xfId="0" applyNumberFormat="1" applyFont="1" ',
    'applyFill="1" applyBorder="1" applyAlignment="1" applyProtection="1"><alignment horizontal="center" ',
    'vertical="top" wrapText="1" textRotation="45" indent="2"/><protection locked="0" hidden="1"/></xf>',
    '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="1" applyFont="0"/></cellXfs>',
    '<cellStyles><cellStyle name="Normal" xfId="0" builtinId="0"/><cellStyle name="Good" xfId="1"/></cellStyles>')),
    theme_part())
  xlsb <- xlsb_styles_workbook(list(
    formats = list(list(164, "0.0")),
    fonts = list(list(size = 11, color = list(indexed = 8), scheme = 0),
                 list(size = 12.5, bold = TRUE, italic = TRUE, underline = 2, color = list(indexed = 12), family = 0,
                      scheme = 0, name = "Arial")),
    fills = list(list(pattern = 0), list(pattern = 1, fg = list(indexed = 10), bg = list(indexed = 64))),
    borders = list(list(), list(diagonal_up = TRUE, left = list(1, list(indexed = 8)), diagonal = list(3, list(indexed = 10)))),
    style_xfs = list(list(), list(font = 1, applied = 0x3D)),
    cell_xfs = list(list(), list(format = 164, font = 1, fill = 1, border = 1, applied = 63, horizontal = "center",
                                 vertical = "top", wrap = TRUE, rotation = 45, indent = 2, locked = FALSE, hidden = TRUE),
                    list(parent = 1, applied = 0x3D)),
    names = list(list(xf = 0, name = "Normal", builtin = 0), list(xf = 1, name = "Good"))))
  xls <- write_xls_formats(list(
    xls_number_format(164, "0.0"), xls_font("Calibri", 11, color = 8, family = 2),
    xls_font("Arial", 12.5, bold = TRUE, italic = TRUE, underline = 2, color = 12),
    xls_xf(style = TRUE), xls_xf(style = TRUE, font = 1, applied = 0x3D),
    xls_xf(parent = 0), xls_xf(format = 164, font = 1, applied = 63, pattern = 1, fore = 10, back = 64,
                               left = c(1, 8), diagonal = c(3, 10), diagonals = 2, horizontal = 2, vertical = 0,
                               wrap = TRUE, rotation = 45, indent = 2, locked = FALSE, hidden = TRUE),
    xls_xf(parent = 1, applied = 0x3D), xls_style(0, builtin = 0), xls_style(1, "Good")))
  expected <- xlsx_formats(xlsx)
  expect_identical(expected$local$font$size, c(11, 12.5, 12.5))
  expect_identical(xlsx_formats(xlsb), expected)
  from_xls <- xlsx_formats(xls)
  expect_identical(rapply(from_xls$local, function(v) v[-(1:2)], how = "list"), expected$local)
  expect_identical(from_xls$style, expected$style)
})

# Damaged styles parts and globals: each reads to a result, with the
# warning that says what is wrong (none where the records are only odd),
# and what could be read.
test_that("damaged .xlsb styles parts and .xls globals read what they hold, with a warning", {
  font_bold <- "dc000000bc0200000002000007010000000000ff0200000000"
  two_fonts <- list(fonts = list(list(size = 9), list(size = 10)), style_xfs = list(list()),
                    cell_xfs = list(own_xf(), own_xf(font = 1)))
  sizes <- function(f) f$local$font$size
  cases <- list(
    list(name = "an .xlsb part cut inside a record", path = function() {
      xlsb_styles_workbook(two_fonts, damage = list(truncate = list("xl/styles.bin" = 60L)))
    }, warning = "part 'xl/styles.bin' ends before its BrtEndStyleSheet record; the formats it defines before that are read",
    check = function(f) {
      expect_identical(sizes(f), 9)
      expect_identical(f$style$font$size, c(Normal = 9))
    }),
    list(name = "an .xlsb part without its last record", path = function() {
      xlsb_styles_workbook(two_fonts, damage = list(no_end = I("xl/styles.bin")))
    }, warning = "ends before its BrtEndStyleSheet record", check = function(f) expect_identical(sizes(f), c(9, 10))),
    list(name = "an .xlsb part that holds no records", path = function() {
      xlsb_styles_workbook(two_fonts, damage = list(truncate = list("xl/styles.bin" = 1L)))
    }, warning = "part 'xl/styles.bin' holds no BrtBeginStyleSheet record; its formats are the defaults",
    check = function(f) {
      expect_identical(f$local$font$name, "Calibri")
      expect_identical(names(f$style$numFmt), "Normal")
    }),
    list(name = "an .xlsb workbook without a styles part", path = function() {
      xlsb_styles_workbook(two_fonts, damage = list(omit = I("xl/styles.bin")))
    }, warning = NA, check = function(f) {
      expect_identical(sizes(f), 11)
      expect_identical(f$style$font$color$rgb, c(Normal = "FF000000"))
    }),
    list(name = "records of .xlsb too short for their fields", path = function() {
      xlsb_styles_workbook(list(fonts = list(list(data = "dc00")), fills = list(list(data = "01")),
                                style_xfs = list(list()), cell_xfs = list(list(data = "0000"), own_xf()),
                                formats = list(list(data = "a4")), names = list(list(data = "00"))))
    }, warning = "5 records of part 'xl/styles.bin' are too short for the values of their kind; what they lack reads as NA",
    check = function(f) {
      expect_identical(f$local$font$bold, c(NA, NA))
      expect_identical(f$local$numFmt, c(NA, "General"))
      expect_identical(f$local$alignment$horizontal, c(NA, "general"))
      expect_identical(f$local$protection$locked, c(NA, TRUE))
      expect_identical(f$local$fill$patternFill$patternType, c(NA_character_, NA_character_))
    }),
    list(name = "an .xlsb format naming a font, fill and border that are not there", path = function() {
      xlsb_styles_workbook(list(fonts = list(list()), style_xfs = list(list()),
                                cell_xfs = list(own_xf(font = 9, fill = 3, border = 4))))
    }, warning = "1 format of part 'xl/styles.bin' refers to a font, fill, border or cell style that the part does not define",
    check = function(f) expect_identical(f$local$font$bold, NA)),
    list(name = "later additions' records, a repeated list and a count no list has", path = function() {
      styles <- two_fonts
      styles$fonts <- list(list(size = 9), list(record = list(37, "")), list(record = list(43, font_bold)),
                           list(record = list(38, "")), list(size = 10))
      styles$records <- list(list(611, "ffffffff"), list(43, font_bold), list(612, ""))
      xlsb_styles_workbook(styles)
    }, warning = NA, check = function(f) {
      expect_identical(sizes(f), c(9, 10))
      expect_identical(f$local$font$bold, c(FALSE, FALSE))
    }),
    list(name = "short .xls records", path = function() {
      write_xls_formats(list(xls_font(), xls_record(0x0031, raw(3)), xls_xf(style = TRUE), xls_record(0x00E0, raw(5)),
                             xls_xf(applied = 63, font = 1), xls_record(0x0293, raw(1)), xls_record(0x041E, raw(4))))
    }, warning = "4 records of the workbook stream are too short for the values of their kind; what they lack reads as NA",
    check = function(f) {
      expect_identical(f$local$font$bold, c(FALSE, NA, NA))
      expect_identical(f$local$numFmt, c("General", NA, "General"))
    }),
    list(name = ".xls formats naming the font no FONT record is (4) and one past them, and a style that is none",
         path = function() {
      write_xls_formats(c(lapply(1:6, function(k) xls_font()), list(xls_xf(style = TRUE), xls_xf(applied = 63, font = 4),
                          xls_xf(applied = 63, font = 9), xls_xf(parent = 2, applied = 0))))
    }, warning = "3 formats of the workbook stream refer to a font, fill, border or cell style that the stream does not define",
    check = function(f) expect_identical(f$local$font$name, c("Arial", NA, NA, "Arial"))),
    list(name = "XFEXT records cut short, naming no XF, or naming properties of no kind", path = function() {
      write_xls_formats(list(xls_font(), xls_xf(style = TRUE, pattern = 1, fore = 10),
                             xls_xfext(0, list(xls_ext_color(4, "rgb", "FF00FF00"), c(xls_u16(4), xls_u16(99)))),
                             xls_xfext(7, list(xls_ext_color(4, "rgb", "FF0000FF"))),
                             xls_xfext(0, list(xls_ext_prop(77, raw(3)), xls_ext_prop(13, raw(2)))),
                             xls_record(0x087D, raw(10))))
    }, warning = "3 records of the workbook stream are too short", check = function(f) {
      expect_identical(f$local$fill$patternFill$fgColor$rgb, "FF00FF00")
      expect_identical(f$local$font$color$rgb, NA_character_)
    })
  )
  for (case in cases) {
    path <- case$path()
    if (is.na(case$warning)) {
      expect_no_warning(formats <- xlsx_formats(path), message = case$name)
    } else {
      expect_warning(formats <- xlsx_formats(path), case$warning, fixed = TRUE, label = case$name)
    }
    expect_identical(leaf_types(formats$local), format_fields, label = case$name)
    case$check(formats)
  }
})

test_that("a part or stream that defines more formats than any application writes is read up to the limit", {
  limit <- 262144L
  xlsb <- xlsb_styles_workbook(list(fonts = list(list()), style_xfs = list(list()), cell_xfs = list(own_xf()),
                                    copies = list(cell_xfs = limit + 9L)))
  xls <- write_xls_formats(c(list(xls_font(), xls_xf(style = TRUE)), rep(list(xls_xf(applied = 63)), limit + 9L)))
  for (path in c(xlsb, xls)) {
    expect_warning(formats <- xlsx_formats(path), "than the 262144 of each that quon reads", fixed = TRUE)
    expect_length(formats$local$protection$locked, limit)
  }
})

# The corpus's .xlsb workbooks beside an .xlsx twin (the same workbook
# saved by the same application) read to the twin's formats, but for
# twins whose records say other things than their markup: the .xlsx of
# each of these was saved apart (in another locale, by another writer).
xlsb_twins_apart <- c(
  # The markup has six hidden Hyperlink and Followed Hyperlink styles the
  # records have not.
  "sheetjs-comments_stress_test",
  # The records' font is Calibri and its style "Normal"; the markup's are
  # Japanese (游ゴシック, ＭＳ Ｐゴシック; 標準), or the style is "Blah".
  "sheetjs-defined_names_unicode", "sheetjs-phonetic_text", "sheetjs-dpi_DPI72C12",
  # Written by other writers: the records' formats are all zeros (top
  # aligned, unlocked), or one fewer, and the markup defines format 0 as "".
  "sheetjs-wtf_path", "sheetjs-xlsx-stream-d-date-cell"
)

test_that("every .xlsb of the corpus has the formats of its .xlsx twin", {
  root <- corpus_dir("xlsb")
  twins <- sub("[.]xlsx$", "", list.files(root, "[.]xlsx$"))
  twins <- twins[file.exists(file.path(root, paste0(twins, ".xlsb")))]
  expect_setequal(intersect(xlsb_twins_apart, twins), xlsb_twins_apart)
  for (twin in setdiff(twins, xlsb_twins_apart)) {
    expect_identical(suppressWarnings(xlsx_formats(file.path(root, paste0(twin, ".xlsb")))),
                     suppressWarnings(xlsx_formats(file.path(root, paste0(twin, ".xlsx")))), label = twin)
  }
  expect_gte(length(setdiff(twins, xlsb_twins_apart)), 36L)
  # A password-protected one reads with its password.
  protected <- xlsx_formats(file.path(root, "poi-protected_passtika.xlsb"), password = "tika")
  expect_identical(protected$local$font$name, "Calibri")
})

# Which XF records of an .xls workbook's globals are styles (fStyle), read
# by the project's record walker (tools/mutation/biff.py).
xls_style_flags <- function(path) {
  writer <- fixture_writer("xlsb.py")
  script <- paste(
    "import sys", "sys.path.insert(0, sys.argv[1])", "import biff, cfb",
    "streams = cfb.streams(open(sys.argv[2], 'rb').read())",
    "stream = [s for name, (s, runs) in streams.items() if name.lower() in ('workbook', 'book')][0]",
    "for offset, kind, data in biff.records(stream):",
    "    if kind == biff.EOF: break",
    "    if kind == biff.XF: print((data[4] >> 2) & 1)", sep = "\n")
  as.integer(system2(writer[1], c("-c", shQuote(script), shQuote(dirname(writer[2])), shQuote(path)), stdout = TRUE)) == 1L
}

# The .xls workbooks of the corpus with an .xlsx twin: the twin's cell
# formats are the .xls's XF records that are no style, in their order,
# and each of its styles is the .xls's of that name.
test_that("every .xls of the corpus with an .xlsx twin has its formats", {
  xls_root <- corpus_dir("apache-poi-xls")
  xlsx_root <- corpus_dir("apache-poi")
  twins <- sub("[.]xls$", "", list.files(xls_root, "[.]xls$"))
  twins <- twins[file.exists(file.path(xlsx_root, paste0(twins, ".xlsx")))]
  expect_gte(length(twins), 10L)
  for (twin in twins) {
    xls <- file.path(xls_root, paste0(twin, ".xls"))
    ours <- xlsx_formats(xls)
    theirs <- xlsx_formats(file.path(xlsx_root, paste0(twin, ".xlsx")))
    cells <- !xls_style_flags(xls)
    expect_identical(rapply(ours$local, function(v) v[cells], how = "list"), theirs$local, label = twin)
    named <- names(theirs$style$numFmt)
    expect_identical(rapply(ours$style, function(v) v[named], how = "list"), theirs$style, label = twin)
  }
})

test_that("every .xls and .xlsb of the corpus gives formats, or the error its opening gives", {
  files <- c(list.files(corpus_dir("apache-poi-xls"), "[.]xls$", full.names = TRUE),
             list.files(corpus_dir("xlsb"), "[.]xlsb$", full.names = TRUE))
  read <- 0L
  for (file in files) {
    formats <- tryCatch(suppressWarnings(xlsx_formats(file)), error = function(e) e)
    if (inherits(formats, "error")) {
      opened <- tryCatch(xlsx_sheets(file), error = function(e) e)
      expect_s3_class(opened, "error")
      expect_identical(conditionMessage(formats), conditionMessage(opened), label = basename(file))
      next
    }
    read <- read + 1L
    expect_identical(leaf_types(formats$local), format_fields, label = basename(file))
    expect_identical(leaf_types(formats$style), format_fields, label = basename(file))
  }
  expect_gt(read, 250L)
})
