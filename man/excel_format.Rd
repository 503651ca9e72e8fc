\name{excel_format}
\alias{excel_format}
\alias{format_from_ext}
\alias{format_from_signature}
\title{Tell whether files are xlsx or xls workbooks}
\description{
readxl's helpers that tell a file's format, \code{"xlsx"} (the xlsx
family) or \code{"xls"}, from its first bytes or its name. quon's readers
need none of them: \code{\link{read_excel}()} and its siblings tell the
format from the file's first bytes whatever its name says. They are here
for code written for readxl, which calls them to choose a reader or to
check its files.
\itemize{
\item \code{format_from_ext()} reads the file name's extension:
\file{.xlsx}, \file{.xlsm}, \file{.xltx} and \file{.xltm} are
\code{"xlsx"}, \file{.xls} is \code{"xls"}, in any letter case. The file
need not exist.
\item \code{format_from_signature()} reads the file's first bytes: a ZIP
archive (\code{50 4B 03 04}) is \code{"xlsx"}, an OLE2 compound file
(\code{D0 CF 11 E0 A1 B1 1A E1}) is \code{"xls"}.
\item \code{excel_format()} takes the signature where the file has one of
these, and the extension otherwise (a file that does not exist, cannot be
read, or starts with other bytes), or with \code{guess = FALSE} the
extension alone.
}
}
\usage{
excel_format(path, guess = TRUE)

format_from_ext(path)

format_from_signature(path)
}
\arguments{
\item{path}{A character vector of file paths (a leading \code{~} is
expanded).}
\item{guess}{\code{TRUE} to read each file's first bytes, \code{FALSE} to
go by the names alone.}
}
\value{
A character vector as long as \code{path}, of \code{"xlsx"}, \code{"xls"}
and \code{NA} (neither, or not known). \code{format_from_signature()} gives
\code{NA} for a path that is no file it can read (\code{NA}, a file that
does not exist, a folder), where readxl's stops with an error.
}
\details{
The answers are readxl's, but for a file whose first bytes contradict its
name: readxl trusts a known extension, and \code{excel_format()} says what
the file is, as quon's readers read it (a ZIP archive named
\file{data.xls} is \code{"xlsx"}). A password-protected xlsx workbook is a
compound file, as a \file{.xls} workbook is; its signature reads
\code{"xls"}, and \code{excel_format()} gives \code{"xlsx"} where its name
has an xlsx extension. An Excel binary workbook (\file{.xlsb}) is a ZIP
package: its signature reads \code{"xlsx"}, as readxl's does, and its
extension is none these functions know; quon's readers read it all the
same, telling it from its package's workbook part.
}
\seealso{\code{\link{read_excel}}, which reads either format.}
\examples{
files <- c(
  "a.xlsx",
  "b.xls",
  "c.png",
  file.path(R.home("doc"), "html", "logo.jpg"),
  readxl_example("clippy.xlsx"),
  readxl_example("deaths.xls")
)
excel_format(files)
format_from_ext(files)
format_from_signature(files)
}
