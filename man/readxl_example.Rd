\name{readxl_example}
\alias{readxl_example}
\title{readxl's example workbooks, by readxl's names}
\description{
The workbooks that readxl's help pages, articles and most readxl
tutorials read: \file{datasets}, \file{deaths}, \file{geometry},
\file{clippy} and \file{type-me}, each as \file{.xlsx} and \file{.xls}.
\code{readxl_example()} lists them, or gives the path of one of them, as
\code{readxl::readxl_example()} does, so that code written for readxl runs
after \code{library(quon)} alone.
}
\usage{
readxl_example(path = NULL)
}
\arguments{
\item{path}{\code{NULL} to list the examples, or the file name of one of
them (a single string, such as \code{"datasets.xlsx"}).}
}
\value{
With \code{path = NULL}, a character vector of the examples' file names,
sorted. With a name, the full path of that file, a single string. A name
that is not one of the examples is an error that lists those there are.
}
\details{
Where readxl is installed, these are readxl's own files, in readxl's
folder: the path is the one \code{readxl::readxl_example()} gives, and
a read gives what readxl gives, apart from the differences
\code{\link{read_xlsx}} describes (a number in a text column, for one, is
the shortest text that reads back as the same number, where readxl shows
\code{"5.4240000000000004"}).

Elsewhere they are quon's own workbooks of the same names, with the same
sheets and the same layout: the same cells hold values, of the same types,
under the same headers. Their content is quon's:
\tabular{ll}{
\bold{File} \tab \bold{What it holds} \cr
\file{datasets} \tab R's data sets \code{iris}, \code{mtcars} (without its
row names), \code{chickwts} and \code{quakes}, one sheet each, under a
header row. \cr
\file{deaths} \tab Two sheets, \code{"arts"} and \code{"other"}, of ten
made-up people each (name, profession, age, whether they had children,
dates of birth and death) in \code{A5:F15}, with notes above and below the
data, some in merged cells: read them with \code{skip = 4, n_max = 10} or
\code{range = "arts!A5:F15"}. \cr
\file{geometry} \tab One sheet whose cells \code{B3:D6} hold their own
references, with empty rows above and an empty column before them: the
example of \code{range}. \cr
\file{clippy} \tab An office supply's record as name and value pairs of
several types (\code{"list-column"}: read the values with
\code{col_types = c("text", "list")}), and the same record under a header
of two rows (\code{"two-row-header"}). \cr
\file{type-me} \tab One sheet per type a column may be asked for
(\code{"logical_coercion"}, \code{"numeric_coercion"},
\code{"date_coercion"}, \code{"text_coercion"}): a column of cells of every
kind beside one that says what each holds. \cr
}
The scripts in the package's sources (\file{data-raw/}) write them. quon's
own examples, which show more of what workbooks hold, are listed by
\code{\link{quon_example}()}.
}
\seealso{\code{\link{quon_example}}, \code{\link{read_excel}}}
\examples{
readxl_example()
readxl_example("datasets.xlsx")

datasets <- readxl_example("datasets.xlsx")
excel_sheets(datasets)
read_excel(datasets, sheet = "mtcars", n_max = 3)
read_excel(readxl_example("deaths.xlsx"), range = "arts!A5:F15")
read_excel(readxl_example("geometry.xls"), range = "B3:D6")
}
