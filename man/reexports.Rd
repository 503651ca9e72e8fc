\name{reexports}
\alias{reexports}
\alias{cell_limits}
\alias{cell_rows}
\alias{cell_cols}
\alias{anchored}
\docType{import}
\title{Cell range helpers from cellranger}
\description{
These functions come from the cellranger package and are re-exported by
quon, as readxl re-exports them, so that code written for readxl runs
after \code{library(quon)} without change. Each returns a
\code{cell_limits} object to give as the \code{range} of
\code{\link{read_xlsx}}.
\describe{
  \item{cellranger}{\code{\link[cellranger]{cell_limits}},
    \code{\link[cellranger]{cell_rows}}, \code{\link[cellranger]{cell_cols}},
    \code{\link[cellranger]{anchored}}}
}
}
\examples{
path <- quon_example("example.xlsx")
read_excel(path, range = cell_rows(1:3))
read_excel(path, range = cell_cols("B:D"))
read_excel(path, range = cell_limits(c(2, 1), c(4, NA)), col_names = FALSE)
read_excel(path, range = anchored("A1", dim = c(3, 2)))
}
\keyword{internal}
