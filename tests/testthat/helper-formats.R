# Workbooks for xlsx_formats(): a styles part from the markup inside its
# styleSheet element, and a theme part whose colour scheme lists the
# given colours (six hex digits each) under their elements' names.

styles_part <- function(inner, prefix = "") {
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    "<", prefix, 'styleSheet xmlns', if (nzchar(prefix)) paste0(":", sub(":$", "", prefix)),
    '="http://schemas.openxmlformats.org/spreadsheetml/2006/main">', inner, "</", prefix, "styleSheet>"
  )
}

theme_scheme <- c(dk1 = "000000", lt1 = "FFFFFF", dk2 = "1F497D", lt2 = "EEECE1", accent1 = "4F81BD",
                  accent2 = "C0504D", accent3 = "9BBB59", accent4 = "8064A2", accent5 = "4BACC6",
                  accent6 = "F79646", hlink = "0000FF", folHlink = "800080")

theme_part <- function(colors = theme_scheme) {
  # dk1 and lt1 are system colours, as the application writes them.
  system <- c(dk1 = "windowText", lt1 = "window")
  entries <- vapply(names(colors), function(name) {
    value <- if (name %in% names(system)) {
      sprintf('<a:sysClr val="%s" lastClr="%s"/>', system[[name]], colors[[name]])
    } else {
      sprintf('<a:srgbClr val="%s"/>', colors[[name]])
    }
    sprintf("<a:%s>%s</a:%s>", name, value, name)
  }, "")
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">',
    '<a:themeElements><a:clrScheme name="Office">', paste(entries, collapse = ""),
    "</a:clrScheme></a:themeElements></a:theme>"
  )
}

# A workbook whose styles part is `styles` (a whole part: styles_part()),
# with the theme part at xl/theme/theme1.xml where given.
formats_workbook <- function(styles, theme = NULL, extra = list()) {
  if (!is.null(theme)) extra[["xl/theme/theme1.xml"]] <- theme
  write_xlsx(styles = styles, extra = extra)
}

# One cell format's values, as a flat named list of its leaves
# ("font$color$rgb").
format_leaves <- function(formats, i = 1L) {
  leaves <- function(x, prefix) {
    if (!is.list(x)) return(setNames(list(unname(x[i])), prefix))
    do.call(c, lapply(names(x), function(n) leaves(x[[n]], if (nzchar(prefix)) paste0(prefix, "$", n) else n)))
  }
  leaves(formats, "")
}

# Every leaf vector of the formats, whole, by its path.
format_leaves_all <- function(formats) {
  leaves <- function(x, prefix) {
    if (!is.list(x)) return(setNames(list(x), prefix))
    do.call(c, lapply(names(x), function(n) leaves(x[[n]], if (nzchar(prefix)) paste0(prefix, "$", n) else n)))
  }
  leaves(formats, "")
}

# The tidyxl release the comparisons mirror.
tidyxl_reference <- "1.0.10"

has_tidyxl_reference <- function() {
  requireNamespace("tidyxl", quietly = TRUE) && identical(as.character(utils::packageVersion("tidyxl")), tidyxl_reference)
}

skip_unless_tidyxl_reference <- function() {
  skip_if_not_installed("tidyxl")
  installed <- as.character(utils::packageVersion("tidyxl"))
  if (!identical(installed, tidyxl_reference)) {
    skip(sprintf("compares with tidyxl %s; tidyxl %s is installed", tidyxl_reference, installed))
  }
}

# The fields of one cell format, as tidyxl nests and types them.
format_fields <- c(
  "numFmt" = "character",
  "font$bold" = "logical", "font$italic" = "logical", "font$underline" = "character",
  "font$strike" = "logical", "font$vertAlign" = "character", "font$size" = "double",
  "font$color$rgb" = "character", "font$color$theme" = "character", "font$color$indexed" = "integer",
  "font$color$tint" = "double", "font$name" = "character", "font$family" = "integer",
  "font$scheme" = "character",
  setNames(rep(c("character", "character", "integer", "double"), 2),
           paste0("fill$patternFill$", rep(c("fgColor", "bgColor"), each = 4), "$", c("rgb", "theme", "indexed", "tint"))),
  "fill$patternFill$patternType" = "character",
  "fill$gradientFill$type" = "character", "fill$gradientFill$degree" = "integer",
  setNames(rep("double", 4), paste0("fill$gradientFill$", c("left", "right", "top", "bottom"))),
  unlist(lapply(c("stop1", "stop2"), function(s) {
    setNames(c("double", "character", "character", "integer", "double"),
             paste0("fill$gradientFill$", s, "$", c("position", "color$rgb", "color$theme", "color$indexed", "color$tint")))
  })),
  "border$diagonalDown" = "logical", "border$diagonalUp" = "logical", "border$outline" = "logical",
  unlist(lapply(c("left", "right", "start", "end", "top", "bottom", "diagonal", "vertical", "horizontal"), function(e) {
    setNames(c("character", "character", "character", "integer", "double"),
             paste0("border$", e, "$", c("style", "color$rgb", "color$theme", "color$indexed", "color$tint")))
  })),
  "alignment$horizontal" = "character", "alignment$vertical" = "character", "alignment$wrapText" = "logical",
  "alignment$readingOrder" = "character", "alignment$indent" = "integer",
  "alignment$justifyLastLine" = "logical", "alignment$shrinkToFit" = "logical",
  "alignment$textRotation" = "integer",
  "protection$locked" = "logical", "protection$hidden" = "logical"
)

leaf_types <- function(x, prefix = "") {
  if (!is.list(x)) return(setNames(typeof(x), prefix))
  unlist(lapply(names(x), function(n) leaf_types(x[[n]], if (nzchar(prefix)) paste0(prefix, "$", n) else n)))
}
