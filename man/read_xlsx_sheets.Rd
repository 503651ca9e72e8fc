\name{read_xlsx_sheets}
\alias{read_xlsx_sheets}
\alias{read_excel_sheets}
\title{Read several sheets of a workbook}
\description{
Reads several sheets (by default all of them) in one pass over the file:
the workbook is opened once and its shared strings are decoded once, so
this is faster than calling \code{\link{read_xlsx}} for each sheet.
}
\usage{
read_xlsx_sheets(path, sheets = NULL, col_names = TRUE, col_types = NULL,
                 na = "", trim_ws = TRUE, skip = 0, n_max = Inf,
                 guess_max = Inf, progress = quon_progress(),
                 .name_repair = "unique", password = NULL, fill_merged = FALSE,
                 skip_hidden_rows = FALSE, skip_hidden_cols = FALSE)

read_excel_sheets(path, sheets = NULL, col_names = TRUE, col_types = NULL,
                  na = "", trim_ws = TRUE, skip = 0, n_max = Inf,
                  guess_max = Inf, progress = quon_progress(),
                  .name_repair = "unique", password = NULL, fill_merged = FALSE,
                  skip_hidden_rows = FALSE, skip_hidden_cols = FALSE)
}
\arguments{
\item{path}{Path to a workbook (\file{.xlsx} or legacy \file{.xls}), a URL
or a raw vector, as in \code{\link{read_xlsx}}. \code{read_excel_sheets()}
is the same function under a name that does not suggest one format.}
\item{sheets}{\code{NULL} for every sheet in workbook order, or sheet names,
or sheet numbers (counted from 1).}
\item{col_names, col_types, na, trim_ws, skip, n_max, guess_max, progress, .name_repair, password, fill_merged, skip_hidden_rows, skip_hidden_cols}{As in
\code{\link{read_xlsx}}, applied to every sheet. A vector of
\code{col_types} or \code{col_names} must fit every sheet. Types given by
name are looked for in each sheet's own column names; a sheet that lacks
one of them is an error that names the sheet and lists its columns, since
a name that some sheet lacks is more often mistyped than meant for some
sheets only. Leave such a sheet out of \code{sheets}, or read it with
\code{\link{read_xlsx}} and its own \code{col_types}.}
}
\value{
A list of tibbles named by sheet, in the order requested.
}
\details{
The sheets are read in order, one at a time: each sheet's part is
streamed, parsed and converted, and its working memory given back, before
the next one is read, so the peak memory is that of the largest sheet plus
the results. An error in any of them ends the read and nothing is returned. Dates, missing values and threads work as in
\code{\link{read_xlsx}}.

Each warning and each name-repair message says which sheet it is about:
\code{"sheet 'arts': 1 cell in column 'n' could not be coerced to numeric and became NA (first at A3)"}
where \code{\link{read_xlsx}} of that sheet alone says the same from
\code{"1 cell"} on, and \code{"sheet 'arts': New names:"} before the
names that repair changed. An error of name repair (\code{.name_repair =
"check_unique"} on a sheet whose names repeat) starts with its sheet the
same way, and keeps its class.
}
\seealso{\code{\link{read_xlsx}}, \code{\link{xlsx_sheets}}}
\examples{
path <- quon_example("example.xlsx")
sheets <- read_xlsx_sheets(path)
names(sheets)
sheets[[2]]
read_xlsx_sheets(path, sheets = "Orders", n_max = 3)
read_xlsx_sheets(path, sheets = "Orders", col_types = c(paid = "text"))

# Every sheet of a legacy .xls workbook
str(read_xlsx_sheets(quon_example("inventory.xls")), max.level = 1)
}
