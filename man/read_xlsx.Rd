\name{read_xlsx}
\alias{read_xlsx}
\alias{read_excel}
\alias{read_xls}
\alias{read_xlsb}
\alias{read_ods}
\alias{quon_progress}
\title{Read a sheet of an Excel workbook into a tibble}
\description{
Reads one worksheet of an Excel workbook into a tibble, one column per
sheet column, with types guessed from every cell of the column or set by
\code{col_types}. The arguments, their defaults and the \code{range}
grammar are those of \code{readxl::read_xlsx()}, so code written for readxl
usually runs after changing the package name. \code{read_excel()} and
\code{read_xls()} are the same function under readxl's other names, and
\code{read_xlsb()} and \code{read_ods()} under the other formats': each
reads \file{.xlsx}, \file{.xlsm}, \file{.xltx} and \file{.xltm}
workbooks, Excel binary workbooks (\file{.xlsb}), OpenDocument
spreadsheets (\file{.ods}) and legacy \file{.xls} workbooks alike,
telling the format from the file's first bytes and its package's workbook
part or mimetype, whatever its name says.
}
\usage{
read_xlsx(path, sheet = NULL, range = NULL, col_names = TRUE,
          col_types = NULL, na = "", trim_ws = TRUE, skip = 0,
          n_max = Inf, guess_max = Inf, progress = quon_progress(),
          .name_repair = "unique", password = NULL, fill_merged = FALSE,
          skip_hidden_rows = FALSE, skip_hidden_cols = FALSE)

read_excel(path, sheet = NULL, range = NULL, col_names = TRUE,
           col_types = NULL, na = "", trim_ws = TRUE, skip = 0,
           n_max = Inf, guess_max = Inf, progress = quon_progress(),
           .name_repair = "unique", password = NULL, fill_merged = FALSE,
           skip_hidden_rows = FALSE, skip_hidden_cols = FALSE)

read_xls(path, sheet = NULL, range = NULL, col_names = TRUE,
         col_types = NULL, na = "", trim_ws = TRUE, skip = 0,
         n_max = Inf, guess_max = Inf, progress = quon_progress(),
         .name_repair = "unique", password = NULL, fill_merged = FALSE,
         skip_hidden_rows = FALSE, skip_hidden_cols = FALSE)

read_xlsb(path, sheet = NULL, range = NULL, col_names = TRUE,
          col_types = NULL, na = "", trim_ws = TRUE, skip = 0,
          n_max = Inf, guess_max = Inf, progress = quon_progress(),
          .name_repair = "unique", password = NULL, fill_merged = FALSE,
          skip_hidden_rows = FALSE, skip_hidden_cols = FALSE)

read_ods(path, sheet = NULL, range = NULL, col_names = TRUE,
         col_types = NULL, na = "", trim_ws = TRUE, skip = 0,
         n_max = Inf, guess_max = Inf, progress = quon_progress(),
         .name_repair = "unique", password = NULL, fill_merged = FALSE,
         skip_hidden_rows = FALSE, skip_hidden_cols = FALSE)

quon_progress()
}
\arguments{
\item{path}{Path to a workbook file (\file{.xlsx}, \file{.xlsm}, \file{.xlsb}, \file{.ods}, \file{.xls}
and the like), a single string; \code{~} is expanded. Also an \code{http://}, \code{https://}, \code{ftp://} or
\code{file://} URL, downloaded to a temporary file that is removed after the
read, however it ends (a failed download is an error saying why; an
interrupted one leaves nothing behind), or a raw vector holding the
workbook's bytes, read from memory without a temporary file (for workbooks
fetched from web APIs and object stores). Messages name the URL, or
\code{'raw vector'}.}
\item{sheet}{The sheet to read: a name, or a number counted from 1 in the
order of the workbook's tabs (doubles are accepted). The default is the
first sheet. A sheet named inside \code{range} takes precedence over
\code{sheet}.}
\item{range}{A cell range that fixes exactly what is read, in the forms
\code{readxl::read_xlsx()} accepts:
\itemize{
\item an A1 string: \code{"B3:D87"}, a single cell \code{"B3"}, or (beyond
readxl) whole columns \code{"B:D"} and whole rows \code{"3:10"};
\item an R1C1 string: \code{"R3C2:R87C4"} or a single cell \code{"R3C2"};
\item either after a sheet name and \code{!}: \code{"Sheet2!B3:D87"}. The
name runs to the last \code{!}, so \code{"Q&A!!A1:B2"} is on sheet
\code{"Q&A!"}; it may also be quoted, with quotes inside doubled:
\code{"'It''s'!A1:B2"};
\item a \code{cell_limits} object of the cellranger package, as made by
\code{\link{cell_limits}()}, \code{cell_rows()}, \code{cell_cols()} and
\code{anchored()}, which quon re-exports as readxl does. Rows or
columns given at both ends are read exactly; those given at neither run
from the first to the last cell that holds a value. Where only one end is
given (\code{cell_limits(c(2, NA), c(NA, NA))}), that end holds, empty rows
or columns included, and the other runs to the last cell holding a value;
such a window with no cell in it reads as a tibble without columns, as in
readxl;
\item (beyond readxl) the name of a table, \code{"Orders"}: its data rows,
under the table's own column names where \code{col_names = TRUE}, without
its header and totals rows (see \code{\link{xlsx_tables}});
\item (beyond readxl) a defined name that refers to one rectangle of cells
on one sheet, \code{"Managers"} (see \code{\link{xlsx_names}}). A name
that a sheet has for itself is chosen by the range
(\code{"Sheet2!Managers"}) or by \code{sheet}; otherwise the workbook's
name of that name is read. Names are matched whatever their letter case,
as spreadsheet applications match them. A text that reads as a cell
reference is one, as in those applications, which forbid such names. A
name that does not exist, or that refers to a formula, a constant or
several areas, is an error that lists the names the workbook has.
}
A sheet named in the range is read whatever \code{sheet} says; when both
are given, readxl's message says so. Empty rows and columns inside the
range are part of the result. Takes precedence over \code{skip} and
\code{n_max}.}
\item{col_names}{\code{TRUE} to take column names from the first row of the
range, \code{FALSE} for no names, or a character vector of names: one per
column, or one per column that \code{col_types} does not skip (one per
column when \code{col_types} goes by name). Columns
without a name (no header, or an empty header cell) get empty names, which
\code{.name_repair} turns into names: \code{...1}, \code{...2} and so on by
default, as in readxl.}
\item{col_types}{\code{NULL} to guess every column, or type names:
\code{"guess"}, \code{"skip"} (also \code{"blank"}), \code{"logical"},
\code{"numeric"}, \code{"date"}, \code{"text"} or \code{"list"}. One name
is used for every column; otherwise give one per column. Or (beyond
readxl) types by column name, \code{c(amount = "text", note = "skip")}:
each sets the columns of that name, and the others are guessed. A name is
looked for among the names the columns have in the result when every
column is read, after \code{.name_repair} (\code{"...3"} for an empty third
header cell, \code{"x...2"} for the second of two \code{"x"}), then among
the header cells as written (\code{"x"} then sets both). The names are
those of the header row (the first row read, after \code{skip} or at the
top of the \code{range}), of a table's columns, or of \code{col_names}
where it gives them. A name the sheet does not have is an
error that lists the sheet's column names; so is a vector that names some
types and not others. (readxl ignores the names: there
\code{c(amount = "text")} makes every column text.)}
\item{na}{Character vector of texts that stand for a missing value. Cells
are compared after leading and trailing white space is removed, exactly
and case-sensitively. A text that is a decimal number (\code{"-999"}, not
\code{"0x10"} or \code{"inf"}; see Types) also turns numeric cells of that
value into \code{NA}.}
\item{trim_ws}{Remove leading and trailing white space from text cells and
column names?}
\item{skip}{Number of rows to skip before reading anything (column names
included). Empty rows at the top are skipped anyway. With
\code{skip_hidden_rows = TRUE}, only the rows the sheet shows count.}
\item{n_max}{Largest number of data rows to read. Without a \code{range},
the columns are those holding cells in the rows read (the header row
included), as in readxl: a column whose cells all lie below them is not
part of the result.}
\item{guess_max}{Number of data rows whose cells decide a guessed column
type. The default, \code{Inf}, is every row; readxl's default is 1000 rows.
With a limit, later cells that do not fit the guessed type are converted to
it as to a requested type (see Types).}
\item{progress}{Whether to show progress while a long read runs. The
default, \code{quon_progress()}, is \code{TRUE} in interactive sessions
(unless the option \code{quon.show_progress}, or readxl's
\code{readxl.show_progress}, is \code{FALSE}) and
\code{FALSE} in scripts and while knitting. Progress appears only for reads
that take more than a second, as one line on the console: the sheet being
read, with its place among several (\code{"sheet 2 of 5"}), a bar and the
share of the sheet's bytes read so far, and the time; or the step under way
before the cells (opening or decrypting the workbook, reading its shared
strings) and after them (converting the sheet's columns). The line is
cleared however the read ends: before a warning or an error is shown, and
when the read is interrupted.}
\item{.name_repair}{How to repair column names, as in readxl and
\code{tibble::as_tibble()}: \code{"unique"} (the default: empty and
duplicated names are numbered, \code{...1}, \code{x...2}), \code{"minimal"}
(names as they are, empty ones included), \code{"check_unique"} (an error
for empty or duplicated names), \code{"universal"} (syntactic names), or a
function (or formula) that takes the names and returns the new ones.}
\item{password}{The password of a password-protected \file{.xlsx}
workbook: a string, or a function that returns one when called (such as
\code{askpass::askpass}, which asks for it). Without one, quon tries the
default password the spreadsheet application uses for workbooks that are
only write-protected, and opens them as it does. Ignored for a workbook
that is not encrypted. See \emph{Password-protected workbooks}.}
\item{fill_merged}{\code{TRUE} to give every cell of a merged area the
value (and so the type) of the area's top-left cell, as the sheet shows
it; \code{FALSE} (the default, as readxl) reads the other cells of the
area as the empty cells they are. The top-left cell's value is used also
where that cell lies outside what is read (above \code{skip}ped rows, or
outside the \code{range}), and in the header row: a header merged over
three columns names all three, and \code{.name_repair} then makes the
names unique. A filled area counts as cells holding values, so one that
reaches past the sheet's other cells widens the read, within the ends a
\code{range} gives; an area of whole rows or columns runs to the last
column or row holding a value. Of areas that overlap, only the one whose
top-left cell comes first is filled, and a merged area that is not a
rectangle of the sheet is left out (both are found only in damaged or
hand-made files).}
\item{skip_hidden_rows}{\code{TRUE} to leave out the rows the sheet hides,
so that what is read is what the sheet shows: rows hidden by hand, by a
filter (an autofilter hides the rows it does not match) or in a collapsed
outline. \code{FALSE} (the default, as readxl) reads them. The name is
openxlsx2's. See \emph{Hidden rows and columns}.}
\item{skip_hidden_cols}{\code{TRUE} to leave out the columns the sheet
hides; \code{FALSE} (the default) reads them.}
}
\value{
A tibble. Columns are logical, double, date-time (\code{POSIXct} in UTC),
character, or list columns (one length-one vector per cell).
}
\section{Types}{
A guessed column is character when any of its data cells holds text;
otherwise date-time when it holds date cells and no numbers, numeric when
it holds numbers (dates then keep their serial numbers, booleans become
0 and 1), and logical when it holds booleans or no usable cell at all.
Every data row counts unless \code{guess_max} limits them: then the first
\code{guess_max} data rows decide the type (a column empty in those rows is
logical), and the column is read as if that type had been requested.

A requested type converts each cell and turns what cannot be converted into
\code{NA}, with one warning per column that gives the number of such cells
and the first of them (for example \code{B7}). Texts are read as numbers
(\code{"12.5"}, by the rule below) and logicals (\code{"TRUE"}, \code{"f"})
after trimming; texts are never read as dates. Numbers without a date format
become dates in a \code{"date"} column, with one warning per column that
counts them, as readxl warns about each.

Some cells keep their value in a requested type but lose what they meant:
a \code{"numeric"} column reads a date as its serial number (40534 for
22 December 2010) and a logical cell as 1 or 0, and a \code{"text"} column
reads a date as the text of its serial number (\code{"40534"}). Each of
these gives one warning per column that counts the cells and names the
first, as in
\code{"1 date in column 'n' was read as its serial number (first at A3)"}.
readxl warns of the first two for each cell and of the
third not at all. A guessed column never warns of them, since those very
cells gave it its type; where \code{guess_max} decides the type, the rows
after the first \code{guess_max} warn as if the type had been requested.

Numbers are spreadsheet numbers: a number cell holds a number when its value
is a decimal, with an optional sign, point and exponent (\code{"-12.5"},
\code{".5"}, \code{"1E+300"}); any other value, such as a hexadecimal
\code{"0x10"} or the words \code{"inf"}, \code{"infinity"} and
\code{"nan"} in any letter case, is the cell's text. A decimal beyond the
range of a double is \code{Inf} or \code{-Inf}. A boolean cell holds
\code{1} or \code{0}, or \code{true} or \code{false} in any letter case;
any other value makes it an \code{NA} cell.
}
\section{Dates}{
A number is a date when its cell style has a date or time number format.
A cell that holds its date as ISO 8601 text (cell type \code{"d"}, as
openpyxl and other libraries write \code{"2024-03-15T12:30:00"}) is a date
whatever its style; a time alone lies on 31 December 1899 (1 January 1904
in the 1904 system), as time cells do, and a time zone written after it is
passed over. Dates become \code{POSIXct} date-times in UTC, in whole milliseconds, in
the 1900 or 1904 date system of the workbook. The 1900 system counts a
day 29 February 1900 that never was; its serial numbers (60 to below 61)
become \code{NA}, with the column's warning.
}
\section{Missing values}{
Empty cells, cells holding an \code{na} text, cells whose text is empty or
only white space, error cells (such as \code{#DIV/0!}), cells that point
at shared strings the workbook lacks (with a warning) and values that
cannot be converted to a requested type are \code{NA}. Error cells still
hold their place: a header row of error cells stays the header row. In a
character column, booleans read as \code{"TRUE"} and \code{"FALSE"} and
numbers as the shortest text that reads back as the same number
(\code{"3"}, \code{"0.1"}, \code{"123456789012"}; infinite ones as
\code{"Inf"} and \code{"-Inf"}, as R shows them); an empty cell is
\code{NA}, never \code{""}. A boolean cell whose value is no boolean is
\code{NA}.

A worksheet whose stored part was cut off (a damaged file) returns the
cells it holds with a warning naming the row where it ends. Cells whose
reference lies past column XFD, the last a sheet has, are left out with a
warning that counts them. A worksheet part that is not XML, is empty or has
no \code{sheetData} element is an error naming the part; chartsheets and
dialog sheets, which hold no cells by design, read as empty sheets.
}
\section{Hidden rows and columns}{
With \code{skip_hidden_rows = TRUE} (or \code{skip_hidden_cols = TRUE}),
hidden rows (columns) are taken out first, so that every other argument
sees the sheet as it shows on screen. In order:
\enumerate{
\item merged areas are filled, where \code{fill_merged = TRUE}: a shown
cell of an area whose top-left cell is hidden still takes its value;
\item hidden rows and columns are left out;
\item the header row, where \code{col_names = TRUE}, is the first row left:
a hidden first row does not name the columns;
\item \code{skip} counts the rows left, and \code{n_max} the data rows left
(\code{skip = 2} passes over two shown rows, however many hidden ones lie
before or between them);
\item a \code{range} keeps the cells the sheet shows inside it. A range
names cells by their place in the sheet, which hiding does not change:
\code{"A1:D20"} with row 5 and column B hidden is read as rows 1 to 4 and 6
to 20 of columns A, C and D, its first shown row the header row. A table
read by name loses its filtered rows, and its hidden columns with their
names;
\item \code{col_types}, and names given in \code{col_names}, go one per
column left (names may also go one per column of the range; those of hidden
columns are then dropped).
}
Messages and warnings name cells where the sheet has them (\code{C7}, not
the seventh row read). A row is hidden where its row element says so
(\code{hidden="1"}), and so is a row the sheet does not list and that holds
no cell where the sheet gives its empty rows no height
(\code{zeroHeight="1"}); a column is hidden where a \code{col} element says
so. In a \file{.xls} workbook, a ROW record's hidden flag, a COLINFO
record's and DEFAULTROWHEIGHT's say the same. A read with both arguments
\code{FALSE} costs nothing more than one that never heard of them.
}
\section{Legacy .xls workbooks}{
Workbooks saved by Excel 97 to 2003 (BIFF8) and by Excel 5 and 95
(BIFF5/7), in their compound-file container or as a bare workbook stream,
read as \file{.xlsx} workbooks do, with the same arguments, types, dates
and missing values. Numbers stored as binary doubles read as text (in a
character column or a column name) as the shortest text that reads back as
the same number. A chart sheet reads as an empty sheet, and the cached
values of a chart embedded in a worksheet are not cells of the sheet.
Excel 4 macro sheets read as worksheets. A password-protected (encrypted)
\file{.xls} workbook, and a workbook of Excel 2 to 4 (BIFF2 to BIFF4), is
an error that says so; a damaged container or workbook stream is an error
that says what is damaged. BIFF5 texts are read in the code page the
workbook names (Windows-1252 where it names none), converted by the
system's \code{iconv}; a code page the system cannot convert is read as
Windows-1252, with a warning.
}
\section{Excel binary workbooks (.xlsb)}{
An \file{.xlsb} workbook is the package of an \file{.xlsx} workbook whose
parts are binary records rather than XML; it reads as the same workbook
saved as \file{.xlsx} does, with every argument above, including named
ranges, tables, merged cells, hidden rows and columns and passwords.
Numbers stored as binary doubles read as text as in \file{.xls} workbooks,
as the shortest text that reads back as the same number. A formula reads
as the value the file caches for it. A record that runs past the end of
its part is an error that names the part.
}
\section{OpenDocument spreadsheets (.ods)}{
An \file{.ods} spreadsheet (LibreOffice's format) reads with every
argument above. Its cells state their types, so a date or time cell is a
date whatever its style (a time as a date-time on 1899-12-31, as a time
of an \file{.xlsx} reads), and percentage and currency cells are numbers.
A cell's text is its paragraphs joined by line feeds. Rows and cells that
a sheet repeats (LibreOffice repeats empty ones to the sheet's end) cost
nothing where they are empty; a repeated value is read once per cell it
covers inside the range read. Hidden rows and columns, merged areas
(spanned and covered cells) and named ranges read as in \file{.xlsx}. A
password-protected \file{.ods} (AES-256 or Blowfish) opens with
\code{password}; unlike \file{.xlsx}, it has no default password.
}
\section{Password-protected workbooks}{
A password-protected \file{.xlsx} workbook is an OLE2 compound file that
holds the encrypted package; quon decrypts it in memory (ECMA-376 agile
encryption, AES with SHA-1 to SHA-512, and standard encryption, AES-128
with SHA-1, through OpenSSL's libcrypto) and reads it as any workbook. No
decrypted copy is written to disk. A workbook that needs a password
without one given, a wrong password, a kind of encryption quon does not
decrypt (RC4, for example) and a damaged encrypted workbook are errors that
say which. The password is not kept: it appears in no message, warning or
call on the stack, and the native code wipes its copies of it and of the keys
derived from it after use. A build of quon without libcrypto says so when
it meets an encrypted workbook.
}
\section{Memory}{
A read needs little more memory than its result: a worksheet streams
through a few buffers and is never held whole, and a read holds at most
one row's markup at once beyond them. A row of more than 64 MiB of markup,
far more than any spreadsheet application writes (a cell holds at most
32,767 characters), stops the read with an error naming the row.

Memory a read takes in large blocks is kept for the next read in the
session and given back at the first garbage collection once no read has
run for two seconds, so a session that reads one workbook after another
reads faster, and one that reads now and then keeps nothing.
}
\section{Character columns made on first use}{
A character column of many distinct texts (identifiers, comments,
numbers shown as text) is returned as a vector that makes each of its
strings the first time it is used: making R's strings is most of the cost
of reading such a sheet. To R code it is an ordinary character vector with
the same values. Single elements and subsets (printing a tibble,
\code{head()}, \code{x[i]}, \code{x[order(y)]}) cost only what they show;
functions that need the whole vector (\code{sort()}, \code{unique()},
\code{==}, \code{paste()}) make every string once. A saved vector is a
plain character vector: reading the file back does not need quon. Until
its strings are made, such a column keeps its texts outside R's heap, in
about half the memory R's strings of them take.

A column is made so when it holds at least 4,096 new strings, one for
every four rows or more; in a sheet whose character columns hold 262,144
cells or more in all, from 256 new strings. \code{options(quon.deferred_strings = FALSE)}
makes every string while reading instead.
}
\section{Threads}{
Worksheets larger than 4 MiB of XML are read on several threads (up to 8,
one per processor): one decompresses the sheet while the others parse it,
and the parse takes on threads only while they make it faster. Results do
not depend on the number of threads. The environment variable
\code{QUON_THREADS} sets the number for every read, a whole number from 1
to 8 (\code{QUON_THREADS=1} reads on one thread), which is what to set
when several R processes read at once; \code{_R_CHECK_LIMIT_CORES_}
limits it to 2. A larger number reads as 8, and any other value (empty, 0,
negative, not a whole number) is ignored for the default; either is named
in a warning, once per session (again when the value changes).

The article "How quon reads a workbook" describes how a read goes: the
parts it reads, the threads, and the memory it takes.
}
\seealso{\code{\link{read_xlsx_sheets}} to read several sheets at once,
\code{\link{xlsx_sheets}} to list them.}
\examples{
path <- quon_example("example.xlsx")
read_xlsx(path)
read_xlsx(path, sheet = 2)
read_xlsx(path, range = "Orders!A1:C5")
read_xlsx(path, col_types = c("text", "guess", "date", "numeric", "skip", "text"))
# Types by column name: the columns not named are guessed
read_xlsx(path, col_types = c(order_id = "text", note = "skip"))
read_xlsx(path, skip = 3, n_max = 2, col_names = FALSE)

# readxl's names and forms
read_excel(path, range = "Orders!R1C1:R5C3", guess_max = 1000)
read_excel(path, range = cell_cols("A:C"))

# A table, and a defined name, by name
sales <- quon_example("sales.xlsx")
read_xlsx(sales, range = "Orders")
read_xlsx(sales, range = "Managers")

# Merged cells: each cell of a merged area takes its top-left cell's value
read_xlsx(sales, sheet = "Report", skip = 1)
read_xlsx(sales, sheet = "Report", skip = 1, fill_merged = TRUE)

# A sheet under a title, with a two-row header and footnotes below the
# data: skip the title and header, stop before the footnotes, name the
# columns (col_types "skip" leaves out the empty spacer column)
harvest <- quon_example("harvest.xlsx")
columns <- c("plot", "variety", "sown", "rep1", "rep2", "rep3", "spacer",
             "protein", "moisture")
read_xlsx(harvest, skip = 5, n_max = 12, col_names = columns,
          col_types = c(rep("guess", 6), "skip", "guess", "guess"))
# or the same cells as a range
read_xlsx(harvest, range = "A6:I17", col_names = columns)
# The header's merged cells, filled, to build names from
read_xlsx(harvest, range = "A4:I5", col_names = FALSE, fill_merged = TRUE)

# A workbook in the 1904 date system reads the same dates
read_xlsx(quon_example("deliveries-1904.xlsx"), n_max = 3)

# A legacy .xls workbook reads the same way
read_xls(quon_example("inventory.xls"), sheet = "Stock", range = "A1:F6")

# The bytes of a workbook, as a web API or an object store returns them
bytes <- readBin(path, raw(), file.size(path))
read_xlsx(bytes, sheet = "Orders")

# A password-protected workbook
# read_xlsx("salaries.xlsx", password = askpass::askpass)

\dontrun{
read_xlsx("https://example.com/reports/2026-q4.xlsx")
}
}
