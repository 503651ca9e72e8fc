\name{quon-package}
\alias{quon-package}
\alias{quon}
\docType{package}
\title{quon: fast reading of xlsx workbooks}
\description{
Reads the worksheets of Office Open XML spreadsheet files (\file{.xlsx})
straight into R columns. The file is read into memory once, only the parts a
read needs are decompressed (with Intel's ISA-L, or zlib where ISA-L is
missing) and checked against their CRC-32, and a byte-level scanner turns the sheet's cells into columns.
}
\details{
\code{\link{read_xlsx}} reads one sheet into a tibble,
\code{\link{read_xlsx_sheets}} reads several in one pass, and
\code{\link{xlsx_sheets}} lists them. Sheets above 4 MiB of XML are read
on several threads; the environment variable \code{QUON_THREADS} sets the
number of threads.
}
\keyword{package}
