\name{quon-package}
\alias{quon-package}
\alias{quon}
\docType{package}
\title{quon: fast reading of Excel workbooks}
\description{
Reads the worksheets of Excel workbooks straight into R columns: Office Open
XML spreadsheet files (\file{.xlsx}, \file{.xlsm}), legacy \file{.xls}
workbooks and password-protected workbooks, with readxl's functions and
arguments. Only the parts of the file a read needs are read
from it and decompressed (with Intel's ISA-L, or zlib where ISA-L is
missing) and checked against their CRC-32. A worksheet is never held whole
in memory: it streams through a few reused buffers while a byte-level
scanner turns its cells into columns, on several threads for large
sheets.
}
\details{
\code{\link{read_xlsx}} reads one sheet into a tibble,
\code{\link{read_xlsx_sheets}} reads several in one pass, and
\code{\link{xlsx_sheets}} lists them; \code{\link{xlsx_names}} and
\code{\link{xlsx_tables}} list a workbook's defined names and tables;
\code{\link{quon_example}} lists the example workbooks that the help pages
read. readxl's helpers are here under readxl's names
(\code{\link{readxl_example}}, \code{\link{excel_format}},
\code{\link{readxl_progress}}), so that code written for readxl, its
examples included, runs after \code{library(quon)} alone. Sheets above 4 MiB of XML are read
on several threads; the environment variable \code{QUON_THREADS} sets the
number of threads (1 to 8).
}
\keyword{package}
