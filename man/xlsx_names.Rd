\name{xlsx_names}
\alias{xlsx_names}
\alias{excel_names}
\alias{xlsx_tables}
\alias{excel_tables}
\title{List the defined names and the tables of a workbook}
\description{
\code{xlsx_names()} lists a workbook's defined names: names the workbook
gives to a range of cells, a formula or a constant, for the whole workbook
or for one sheet. \code{xlsx_tables()} lists its tables: ranges that a
spreadsheet application formats and manages as tables, each with a name and
its own column names. \code{excel_names()} and \code{excel_tables()} are the
same functions under names in readxl's style.
}
\usage{
xlsx_names(path, password = NULL)

excel_names(path, password = NULL)

xlsx_tables(path, password = NULL)

excel_tables(path, password = NULL)
}
\arguments{
\item{path}{Path to a workbook file, a single string (a leading \code{~}
is expanded), a URL or a raw vector holding the workbook, as in
\code{\link{read_xlsx}}.}
\item{password}{The password of a password-protected workbook, as in
\code{\link{read_xlsx}}.}
}
\value{
\code{xlsx_names()}: a tibble with one row per defined name, in the order
of the workbook part:
\describe{
\item{name}{The name, as formulas use it.}
\item{scope}{The sheet whose name it is, or NA for a name of the whole
workbook. Several sheets may each have a name of their own that another
sheet or the workbook also has.}
\item{formula}{What the name refers to, as written (NA for an empty one):
\code{"Sheet1!$A$1:$C$10"}, a formula, a constant such as \code{"0.2"}, or
\code{"#REF!"} where the cells it named were deleted.}
\item{sheet, range}{Where the name is one rectangle on one of the
workbook's sheets, that sheet and the rectangle (\code{"A1:C10"},
\code{"B3"}, or whole columns \code{"B:D"}); NA otherwise (a formula, a
constant, several areas, a deleted reference, another workbook's cells).}
\item{hidden}{Whether the workbook hides the name from its users.}
\item{builtin}{Whether it is one of the names the application defines
itself (their names start with \code{_xlnm.}: \code{_xlnm.Print_Area},
\code{_xlnm._FilterDatabase} for a filter, and others).}
}
\code{xlsx_tables()}: a tibble with one row per table, sheet by sheet:
\describe{
\item{name}{The table's name, as formulas use it.}
\item{sheet}{The sheet it is on.}
\item{range}{The cells it covers, its header and totals rows included.}
\item{header_rows, totals_rows}{How many header rows (0 or 1) and totals
rows (0 or 1) the range holds.}
\item{columns}{A list of character vectors: each table's column names, as
the table states them, decoded as cell text is (\code{"Handle_x000a_Bars"}
is \code{"Handle\\nBars"}).}
}
}
\details{
Both read the workbook part and, for tables, each worksheet's relationships
and table parts; no cells are read. A table part that several relationships
or sheets name is read and listed once, with the first sheet that names it.
Each table part is read up to the end of its column list; one whose markup
up to there (white space and comments aside) exceeds 16 MiB is not listed,
with a warning that says so.

A legacy \file{.xls} workbook (Excel 97 to 2003) holds each name's formula
compiled; where it names cells, several areas or a constant, it is written
as an \file{.xlsx} file writes it (\code{"Sheet1!$A$1:$C$10"}), and any
other formula is NA. Names of Excel 5 and 95 workbooks are not read. The
format has no tables.
}
\seealso{\code{\link{xlsx_sheets}} with \code{details = TRUE} for what each
sheet is.}
\examples{
path <- quon_example("sales.xlsx")
xlsx_names(path)
tables <- xlsx_tables(path)
tables
tables$columns[[1]]
}
