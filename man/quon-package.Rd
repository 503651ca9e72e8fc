\name{quon-package}
\alias{quon-package}
\alias{quon}
\docType{package}
\title{quon: fast reading of xlsx workbooks}
\description{
Reads the worksheets of Office Open XML spreadsheet files (\file{.xlsx})
straight into R columns. The file is read into memory once, only the parts a
read needs are decompressed (with libdeflate) and checked against their
CRC-32, and a byte-level scanner turns the sheet's cells into columns.
}
\details{
\code{\link{xlsx_sheets}} lists the sheets of a workbook.
}
\keyword{package}
