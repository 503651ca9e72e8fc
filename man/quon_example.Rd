\name{quon_example}
\alias{quon_example}
\title{Example workbooks that come with quon}
\description{
quon comes with a few small workbooks, each showing something that real
workbooks do: several sheets, a table, a header under a title, merged
cells, dates in either of Excel's date systems, the legacy \file{.xls}
format. \code{quon_example()} lists them, or gives the path of one of
them to read. The help pages and the articles read them in their
examples.
}
\usage{
quon_example(path = NULL)
}
\arguments{
\item{path}{\code{NULL} to list the examples, or the file name of one of
them (a single string, such as \code{"sales.xlsx"}).}
}
\value{
With \code{path = NULL}, a character vector of the examples' file names,
sorted. With a name, the full path of that file, a single string. A name
that is not one of the examples is an error that lists those there are.
}
\details{
The examples:
\tabular{ll}{
\bold{File} \tab \bold{What it shows} \cr
\file{example.xlsx} \tab Two sheets: \code{"Orders"} (numbers, texts, dates,
logicals and empty cells) and a sheet of weather readings with date-times,
whose name is not ASCII. \cr
\file{sales.xlsx} \tab A table with a totals row (\code{"Orders"}), defined
names (\code{"Managers"}, a range; \code{"VAT"}, a constant), a hidden
sheet, and a \code{"Report"} sheet whose title and region cells are
merged. \cr
\file{harvest.xlsx} \tab A sheet laid out for people: a field trial's
yields under a title and a note, a header of two rows whose upper cells
are merged over the columns they group, an empty spacer column, and
footnotes below the data; reading it takes \code{skip}, \code{n_max},
\code{range} and \code{col_names}. A second sheet lists the varieties. \cr
\file{deliveries.xlsx} \tab Deliveries (dates, date-times, one delivery
not made yet, numbers, logicals) and public holidays, in Excel's usual 1900
date system. \cr
\file{deliveries-1904.xlsx} \tab The same workbook in the 1904 date system
of older Mac workbooks: its cells hold other numbers for the same dates,
and it reads the same as \file{deliveries.xlsx}. \cr
\file{inventory.xls} \tab A legacy Excel 97 to 2003 workbook of three
sheets: a shop's stock (one unit cost not known), its suppliers and its
stock counts. \cr
}
The scripts in the package's sources (\file{data-raw/}) write them.
readxl's examples, under readxl's names, are listed by
\code{\link{readxl_example}()}.
}
\seealso{\code{\link{readxl_example}}, \code{\link{read_xlsx}}, \code{\link{xlsx_sheets}}}
\examples{
quon_example()
path <- quon_example("example.xlsx")
xlsx_sheets(path)
read_xlsx(path)

# Under a title, with a two-row header and footnotes: skip the title and
# the header, read the twelve plots and name the columns.
harvest <- quon_example("harvest.xlsx")
read_xlsx(harvest, skip = 5, n_max = 12, col_names = c("plot", "variety", "sown",
  "rep1", "rep2", "rep3", "spacer", "protein", "moisture"),
  col_types = c("numeric", "text", "date", "numeric", "numeric", "numeric",
                "skip", "numeric", "numeric"))

# The same dates in the 1900 and the 1904 date systems.
identical(read_xlsx(quon_example("deliveries.xlsx")),
          read_xlsx(quon_example("deliveries-1904.xlsx")))

# A legacy .xls workbook reads through the same functions.
inventory <- quon_example("inventory.xls")
excel_sheets(inventory)
read_excel(inventory, sheet = "Suppliers")
}
