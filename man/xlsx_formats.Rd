\name{xlsx_formats}
\alias{xlsx_formats}
\alias{excel_formats}
\title{Read the cell formats of a workbook}
\description{
\code{xlsx_formats()} reads the formats a workbook defines for its cells:
number formats, fonts, fills, borders, alignment and protection, for each
cell format and each cell style, from an \file{.xlsx}, \file{.xlsb} or
legacy \file{.xls} workbook. The result has the structure of tidyxl's
\code{xlsx_formats()}, so that code written for it runs unchanged, and the
same workbook saved in each format has the same formats.
\code{excel_formats()} is the same function under a name in readxl's style.
}
\usage{
xlsx_formats(path, password = NULL)

excel_formats(path, password = NULL)
}
\arguments{
\item{path}{Path to a workbook file, a single string (a leading \code{~}
is expanded), a URL or a raw vector holding the workbook, as in
\code{\link{read_xlsx}}.}
\item{password}{The password of a password-protected workbook, as in
\code{\link{read_xlsx}}.}
}
\value{
A list of two lists, \code{local} and \code{style}, of the same structure.
\code{local} has one element per cell format, in the order of the styles
part: a cell that refers to cell format \code{i} (counted from 0 in the
file) is formatted as element \code{i + 1} of each vector. An \file{.xls}
workbook keeps its cell formats and cell styles in one list of XF
records, which its cells count: \code{local} has an element for each, a
cell style's being the style's values. \code{style} has
one element per cell style; its vectors are named by the styles' names
(\code{"Normal"}, \code{"Heading 1"}; NA for a style that has no name).
Each holds:
\describe{
\item{numFmt}{The number format's code: \code{"General"}, \code{"0.00"},
\code{"mm-dd-yy"}, or the workbook's own code, with the backslashes that
escape literal characters left out (\code{"\\$#,##0"} is \code{"$#,##0"}).
NA for a built-in format whose code the locale decides (ids 5 to 8, 23 to
36, 41 to 44) where the workbook does not state it.}
\item{font}{\code{bold}, \code{italic}, \code{strike} (logical),
\code{underline} (\code{"single"}, \code{"double"}, ...), \code{vertAlign}
(\code{"superscript"}, \code{"subscript"}), \code{size} (points),
\code{color}, \code{name}, \code{family} (integer), \code{scheme}
(\code{"major"}, \code{"minor"}).}
\item{fill}{\code{patternFill}: \code{fgColor}, \code{bgColor} and
\code{patternType} (\code{"solid"}, \code{"gray125"}, ...; NA for no
pattern); \code{gradientFill}: \code{type}, \code{degree} (whole degrees),
\code{left}, \code{right}, \code{top}, \code{bottom}, and its first two
stops \code{stop1} and \code{stop2}, each a \code{position} and a
\code{color}.}
\item{border}{\code{diagonalDown}, \code{diagonalUp}, \code{outline}
(logical), and each edge (\code{left}, \code{right}, \code{start},
\code{end}, \code{top}, \code{bottom}, \code{diagonal}, \code{vertical},
\code{horizontal}) as its \code{style} (\code{"thin"}, \code{"medium"},
...) and \code{color}; an edge that states no style has no colour.}
\item{alignment}{\code{horizontal} (\code{"general"} where the format does
not say), \code{vertical} (\code{"bottom"}), \code{wrapText},
\code{readingOrder} (\code{"context"}, \code{"left-to-right"},
\code{"right-to-left"}), \code{indent}, \code{justifyLastLine},
\code{shrinkToFit}, \code{textRotation}.}
\item{protection}{\code{locked} (TRUE where the format does not say) and
\code{hidden}.}
}
Each \code{color} is a list of \code{rgb} (the ARGB value as hexadecimal
digits, \code{"FF4F81BD"}), \code{theme} (the theme colour's name:
\code{"background1"}, \code{"text1"}, \code{"background2"},
\code{"text2"}, \code{"accent1"} to \code{"accent6"}, \code{"hyperlink"},
\code{"followed-hyperlink"}), \code{indexed} (the palette entry, counted
from 1: the file's index plus one) and \code{tint} (the lightening or
darkening the theme colour gets, which \code{rgb} does not include).
\code{rgb} is the colour the workbook names however it names it: a theme
colour's value in the workbook's theme, a palette entry's in the
workbook's palette (\code{<indexedColors>}, or the \file{.xlsb} and
\file{.xls} records of it) or the default one, where the system's
foreground (64) is black and its background (65) white; an automatic
colour is black, but for a font of an \file{.xlsb} or \file{.xls}, whose
automatic colour is the one Excel writes to \file{.xlsx} as none. Six
hexadecimal digits get an opaque alpha, \code{"FF"}, in front.
}
\details{
A cell format takes from its cell style each part (number format, font,
fill, border, alignment, protection) that it says it does not apply
itself (\code{applyFont="0"} and the like); a cell style takes such a part
from the first style, \code{"Normal"}.

In an \file{.xlsb} or \file{.xls} workbook every cell format holds each
part whole, and says which parts follow its style when the style changes:
a part it does not apply is its style's where the style applies that
part, and its own where the style leaves it out. Where an \file{.xlsx}
saved by Excel states no colour, the binary formats store one that stands
for none, which reads as none here too: a font's automatic colour, and a
fill's system foreground (as its pattern's colour) and background (as
the colour behind it). A linear gradient has no \code{type}, as Excel
writes one to \file{.xlsx}. An \file{.xls} workbook's theme colours (of
Excel 2007 and later) are those of the theme its THEME record holds, or of
Excel 2007's default theme where the record names that one; its built-in
styles are named as \file{.xlsx} names them, or by the name Excel 2007 and
later store beside them.

A workbook without a styles part has the formats of a new workbook: one
cell format and the \code{"Normal"} style, in 11-point Calibri. Where the
styles part is damaged (cut short, records too short for their values, or
a format that refers to a font, fill, border or style the part does not
define), what it holds is read, the values that cannot be known are NA,
and a warning says so. A styles part may define at most 262,144 formats of
each kind (Excel writes at most 65,490 cell formats); one that defines
more has the rest left out, with a warning.

\file{.xlsx}, \file{.xlsb} and \file{.xls} workbooks (BIFF8, and BIFF5 from
Excel 5 and 95), password-protected packages among them, are read; an
\file{.ods} workbook is an error for now.

These follow tidyxl 1.0.10 except where it misreads the file: built-in
formats 3, 4 and 37 to 40 have their commas (\code{"#,##0"}); a font
property with \code{val="0"} or \code{val="false"} is FALSE; palette
entries 64 and 65 are the system's foreground and background; a workbook's
own palette is used; the theme's colours are taken by name; cell styles
are named by the style each name belongs to; the styles and theme parts
are found through the workbook's relationships; and six-digit colours get
their alpha, as tidyxl documents.
}
\seealso{\code{\link{read_xlsx}} for the cells' values.}
\examples{
formats <- xlsx_formats(quon_example("sales.xlsx"))
str(formats$local$font)
formats$style$font$name
}
