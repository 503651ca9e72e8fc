\name{readxl_progress}
\alias{readxl_progress}
\title{Whether reads show progress, by readxl's name}
\description{
\code{readxl_progress()} is \code{\link{quon_progress}()} under readxl's
name: the default of the \code{progress} argument of
\code{\link{read_excel}()} and its siblings, for code written for readxl
that passes \code{progress = readxl_progress()}. It is \code{TRUE}, and a
read that takes more than a second shows a progress bar on the console,
unless one of these holds:
\itemize{
\item the option \code{readxl.show_progress}, or quon's own
\code{quon.show_progress}, is \code{FALSE};
\item the session is not interactive (\code{interactive()} is
\code{FALSE});
\item knitr is knitting a document;
\item an RStudio notebook chunk is running.
}
}
\usage{
readxl_progress()
}
\value{\code{TRUE} or \code{FALSE}.}
\seealso{The \code{progress} argument of \code{\link{read_xlsx}}.}
\examples{
readxl_progress()
identical(readxl_progress(), quon_progress())
}
