\name{xlsx_sheets}
\alias{xlsx_sheets}
\alias{excel_sheets}
\title{List the sheets of a workbook}
\description{
Returns the names of the sheets of a workbook (\file{.xlsx} or legacy
\file{.xls}), in the order
in which the workbook lists them (the order of the tabs in a spreadsheet
application). \code{excel_sheets()} is the same function under readxl's
name.
}
\usage{
xlsx_sheets(path, password = NULL)

excel_sheets(path, password = NULL)
}
\arguments{
\item{path}{Path to a workbook file, a single string (a leading \code{~}
is expanded), a URL or a raw vector holding the workbook, as in
\code{\link{read_xlsx}}.}
\item{password}{The password of a password-protected workbook, as in
\code{\link{read_xlsx}}.}
}
\value{
A character vector of sheet names, marked as UTF-8. Entity references in the
names are resolved; bytes that are not valid UTF-8 are replaced by the
replacement character U+FFFD. A workbook without sheets gives
\code{character(0)}.
}
\details{
Only the workbook part of an \file{.xlsx} file is read and decompressed,
and only the globals of an \file{.xls} workbook's stream, so listing the
sheets of a large workbook is fast. A file that does not exist, is not a ZIP
archive, has no workbook part or whose workbook part is damaged (its CRC-32
or size does not match) gives an error that names the file.
}
\seealso{\code{\link{read_xlsx}}, \code{\link{read_xlsx_sheets}}}
\examples{
path <- system.file("extdata", "example.xlsx", package = "quon")
xlsx_sheets(path)
}
