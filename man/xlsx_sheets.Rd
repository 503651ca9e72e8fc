\name{xlsx_sheets}
\alias{xlsx_sheets}
\alias{excel_sheets}
\title{List the sheets of a workbook}
\description{
Returns the names of the sheets of a workbook (\file{.xlsx} or legacy
\file{.xls}), in the order
in which the workbook lists them (the order of the tabs in a spreadsheet
application), or with \code{details = TRUE} what each sheet is.
\code{excel_sheets()} is the same function under readxl's name.
}
\usage{
xlsx_sheets(path, password = NULL, details = FALSE)

excel_sheets(path, password = NULL, details = FALSE)
}
\arguments{
\item{path}{Path to a workbook file, a single string (a leading \code{~}
is expanded), a URL or a raw vector holding the workbook, as in
\code{\link{read_xlsx}}.}
\item{password}{The password of a password-protected workbook, as in
\code{\link{read_xlsx}}.}
\item{details}{\code{FALSE} for the names alone; \code{TRUE} for a tibble
that also says what each sheet is.}
}
\value{
A character vector of sheet names, marked as UTF-8. Entity references in the
names are resolved; bytes that are not valid UTF-8 are replaced by the
replacement character U+FFFD. A workbook without sheets gives
\code{character(0)}.

With \code{details = TRUE}, a tibble with one row per sheet, in the same
order:
\describe{
\item{name}{The sheet's name.}
\item{kind}{\code{"worksheet"}, \code{"chartsheet"} (a chart on a tab of
its own, read as an empty sheet), \code{"dialog sheet"} or
\code{"macro sheet"} (an Excel 4 macro sheet, read as a worksheet); NA where
the file does not say.}
\item{visibility}{\code{"visible"}, \code{"hidden"} (the application can
show it again) or \code{"very hidden"} (only a macro can).}
\item{dimension}{The sheet's used range as the file states it
(\code{"A1:D7"}), which the writer may have left out or got wrong: quon
reads the cells themselves. NA where the file states none.}
}
}
\details{
Only the workbook part of an \file{.xlsx} file is read and decompressed,
and only the globals of an \file{.xls} workbook's stream, so listing the
sheets of a large workbook is fast. A file that does not exist, is not a ZIP
archive, has no workbook part or whose workbook part is damaged (its CRC-32
or size does not match) gives an error that names the file.
}
\seealso{\code{\link{read_xlsx}}, \code{\link{read_xlsx_sheets}},
\code{\link{xlsx_names}} and \code{\link{xlsx_tables}} for a workbook's
defined names and tables.}
\examples{
path <- quon_example("example.xlsx")
xlsx_sheets(path)

# A workbook with a hidden sheet.
sales <- quon_example("sales.xlsx")
xlsx_sheets(sales, details = TRUE)

# A legacy .xls workbook, with the range each sheet states
xlsx_sheets(quon_example("inventory.xls"), details = TRUE)
}
