\name{xlsx_cells}
\alias{xlsx_cells}
\alias{excel_cells}
\title{Read every cell of a workbook, one row per cell}
\description{
Reads the cells of an \file{.xlsx} workbook's worksheets without fitting
them into a rectangle: each cell is a row of a tibble that gives its
address, its value and type, its formula, its comment, its row's height and
its column's width, its formats and its hyperlink. The columns are those of
\code{tidyxl::xlsx_cells()} (tidyxl 1.0.10), in its order and of its types,
so that code written for tidyxl, such as unpivotr's pipelines, runs on the
result; a \code{hyperlink} column follows them. \code{excel_cells()} is the
same function.
}
\usage{
xlsx_cells(path, sheets = NA, include_blank_cells = TRUE, password = NULL)

excel_cells(path, sheets = NA, include_blank_cells = TRUE, password = NULL)
}
\arguments{
\item{path}{Path to an \file{.xlsx} (or \file{.xlsm}, \file{.xltx},
\file{.xltm}) workbook, a single string (a leading \code{~} is expanded), a
URL or a raw vector holding the workbook, as in \code{\link{read_xlsx}}.}
\item{sheets}{\code{NA} for every worksheet, or the sheets to read: their
names, or their numbers from 1 in the workbook's order (chartsheets
included). Each sheet is read once, in the order given. A chartsheet holds
no cells: asked for, it is left out with a warning.}
\item{include_blank_cells}{\code{TRUE} to give cells that hold neither a
value nor a formula (cells that only carry a format or a comment);
\code{FALSE} leaves them out.}
\item{password}{The password of a password-protected workbook, as in
\code{\link{read_xlsx}}.}
}
\value{
A tibble with one row per cell, the sheets in the order read and each
sheet's cells by row and then by column:
\describe{
\item{sheet, address, row, col}{The cell's sheet, its reference
(\code{"B3"}) and its row and column numbers from 1.}
\item{is_blank}{Whether the cell holds no value (it may still hold a
formula whose result was not saved).}
\item{content}{The value as the file writes it: a number's digits, a
shared string's index, an error's or a text's characters; NA for an
inline string, whose text is in \code{character}, and for a cell without
a value.}
\item{data_type}{\code{"numeric"}, \code{"date"}, \code{"character"},
\code{"logical"}, \code{"error"} or \code{"blank"}, naming the column that
holds the value.}
\item{error, logical, numeric, date, character}{The value in the column of
its type, NA in the others. A number is a date where the cell's number
format shows a date, counted in the workbook's date system (1900 or
1904), as a POSIXct time in UTC; a date written as ISO 8601 text is a date
too. The 1900 system's 29 February 1900 never was: such a cell's date is NA,
and a warning says how many there are. A value that is no number in a
number cell is its text; a logical value that is neither true nor false is
NA.}
\item{character_formatted}{For a cell of type \code{"character"}, a tibble
with one row per run of its text: \code{character}, \code{bold},
\code{italic}, \code{underline}, \code{strike}, \code{vertAlign},
\code{size}, \code{color_rgb}, \code{color_theme}, \code{color_indexed},
\code{color_tint}, \code{font}, \code{family} and \code{scheme}, as
tidyxl gives them (theme and indexed colours numbered from 1, their ARGB
from the theme and the palette). A text without runs is one row whose
formatting is NA; a run without formatting of its own has NA formatting
too. Phonetic readings are no part of the text and are left out.
\code{NULL} for other cells.}
\item{formula}{The cell's formula, without its \code{=}. A shared formula is
given in every cell of its group, its references that are not
\code{$}-anchored moved as the cell's place moves them (a reference moved
off the sheet becomes \code{#REF!}); an array formula in the first cell
of its range.}
\item{is_array, formula_ref, formula_group}{Whether the formula is an array
formula; the range of an array formula, a data table or (in its first
cell) a shared formula; and a shared formula's group number, in every cell
of the group.}
\item{comment}{The cell's comment: the first entry of a threaded comment,
else the text of its note. A comment on a place that holds no cell makes a
blank cell there.}
\item{height, width}{The height of the cell's row and the width of its
column in the application's units, or the sheet's defaults (15 and 8.38
where the sheet states none).}
\item{row_outline_level, col_outline_level}{The outline levels of the row
and the column, from 1 (not outlined).}
\item{style_format}{The name of the cell's style (\code{"Normal"}), NA
where the workbook names none.}
\item{local_format_id}{The cell's format, an index from 1 into the cell
formats of the workbook's styles.}
\item{hyperlink}{The hyperlink over the cell: its target (an address,
followed by \code{#} and the place within it where the link names one), or
a place in the workbook (\code{"Sheet2!A1"}); NA for none.}
}
}
\details{
Each worksheet part is read as it is decompressed, chunk by chunk: no more
than one cell's markup is held at once, and a cell of more than 64 MiB of
markup ends the read with an error. A part cut off before its end gives the
cells before the cut and a warning; references beyond the last column (XFD)
or row (1048576) are left out and counted in a warning; a shared string
that the workbook lacks is NA, with a warning. A file that is not an
\file{.xlsx} workbook (a legacy \file{.xls} workbook, an \file{.xlsb}
workbook, an OpenDocument spreadsheet) gives an error that says so.

Where tidyxl 1.0.10 reads a file differently, quon follows the file and
the format: line ends are one LF, \code{_xHHHH_} escapes are decoded, texts
of white space are kept, an empty value is blank (not 0), logical values
are read in any letter case, fonts' \code{val="0"} is false, \code{size}
is the font's size, and every text cell, a formula's text result included,
has its formatted characters.
}
\seealso{\code{\link{read_xlsx}} for rectangles of cells,
\code{\link{xlsx_sheets}} for the sheets.}
\examples{
path <- quon_example("example.xlsx")
cells <- xlsx_cells(path)
cells[, c("sheet", "address", "data_type", "numeric", "character")]
}
