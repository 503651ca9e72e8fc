# Code written for readxl runs after library(quon): every example of
# readxl's help pages (readxl 1.6.0: ?read_excel, ?cell_limits,
# ?excel_sheets, ?excel_format, ?readxl_example), each page evaluated as a
# script where only quon's exports and base R are visible, with readxl's
# example workbooks where readxl is installed and with quon's own copies
# where it is not.

# The examples as readxl 1.6.0's help pages give them (tools::Rd2ex of
# tools::Rd_db("readxl"); the last test checks that they still do), each
# page known by the first of readxl's exports it documents.
readxl_help_examples <- list(
  cell_limits = r"---(
path <- readxl_example("geometry.xls")
## Rows 1 and 2 are empty (as are rows 7 and higher)
## Column 1 aka "A" is empty (as are columns 5 of "E" and higher)

# By default, the populated data cells are "shrink-wrapped" into a
# minimal data frame
read_excel(path)

# Specific rectangle that is subset of populated cells, possibly improper
read_excel(path, range = "B3:D6")
read_excel(path, range = "C3:D5")

# Specific rectangle that forces inclusion of unpopulated cells
read_excel(path, range = "A3:D5")
read_excel(path, range = "A4:E5")
read_excel(path, range = "C5:E7")

# Anchor a rectangle of specified size at a particular cell
read_excel(path, range = anchored("C4", dim = c(3, 2)), col_names = FALSE)

# Specify only the rows
read_excel(path, range = cell_rows(3:5))
## is equivalent to
read_excel(path, range = cell_rows(c(3, 5)))

# Specify only the columns by column number or letter
read_excel(path, range = cell_cols("C:D"))
read_excel(path, range = cell_cols(2))

# Specify exactly one row or column bound
read_excel(path, range = cell_rows(c(5, NA)))
read_excel(path, range = cell_rows(c(NA, 4)))
read_excel(path, range = cell_cols(c("C", NA)))
read_excel(path, range = cell_cols(c(NA, 2)))

# General open rectangles
# upper left = C4, everything else unspecified
read_excel(path, range = cell_limits(c(4, 3), c(NA, NA)))
# upper right = D4, everything else unspecified
read_excel(path, range = cell_limits(c(4, NA), c(NA, 4)))
)---",
  "excel_format" = r"---(
files <- c(
  "a.xlsx",
  "b.xls",
  "c.png",
  file.path(R.home("doc"), "html", "logo.jpg"),
  readxl_example("clippy.xlsx"),
  readxl_example("deaths.xls")
)
excel_format(files)
)---",
  "excel_sheets" = r"---(
excel_sheets(readxl_example("datasets.xlsx"))
excel_sheets(readxl_example("datasets.xls"))

# To load all sheets in a workbook, use lapply()
path <- readxl_example("datasets.xls")
lapply(excel_sheets(path), read_excel, path = path)
)---",
  "read_excel" = r"---(
datasets <- readxl_example("datasets.xlsx")
read_excel(datasets)

# Specify sheet either by position or by name
read_excel(datasets, 2)
read_excel(datasets, "mtcars")

# Skip rows and use default column names
read_excel(datasets, skip = 10, col_names = FALSE)

# Recycle a single column type
read_excel(datasets, col_types = "text")

# Specify some col_types and guess others
read_excel(
  readxl_example("deaths.xlsx"),
  skip = 4, n_max = 10, col_names = TRUE,
  col_types = c("text", "text", "guess", "guess", "guess", "guess")
)

# Accomodate a column with disparate types via col_type = "list"
df <- read_excel(readxl_example("clippy.xlsx"), col_types = c("text", "list"))
df
df$value
sapply(df$value, class)

# Limit the number of data rows read
read_excel(datasets, n_max = 3)

# Read from an Excel range using A1 or R1C1 notation
read_excel(datasets, range = "C1:E7")
read_excel(datasets, range = "R1C2:R2C5")

# Specify the sheet as part of the range
read_excel(datasets, range = "mtcars!B1:D5")

# Read only specific rows or columns
read_excel(datasets, range = cell_rows(102:151), col_names = FALSE)
read_excel(datasets, range = cell_cols("B:D"))

# Get a preview of column names
names(read_excel(readxl_example("datasets.xlsx"), n_max = 0))

# exploit full .name_repair flexibility from tibble

# "universal" names are unique and syntactic
read_excel(
  readxl_example("deaths.xlsx"),
  range = "arts!A5:F15",
  .name_repair = "universal"
)

# specify name repair as a built-in function
read_excel(readxl_example("clippy.xlsx"), .name_repair = toupper)

# specify name repair as a custom function
my_custom_name_repair <- function(nms) tolower(gsub("[.]", "_", nms))
read_excel(
  readxl_example("datasets.xlsx"),
  .name_repair = my_custom_name_repair
)

# specify name repair as an anonymous function
read_excel(
  readxl_example("datasets.xlsx"),
  sheet = "chickwts",
  .name_repair = ~ substr(.x, start = 1, stop = 3)
)

# Prompt for the password of an encrypted file interactively
if (FALSE) {
  read_xlsx("secret.xlsx", password = askpass::askpass)
}
)---",
  "readxl_example" = r"---(
readxl_example()
readxl_example("datasets.xlsx")
)---"
)

# An environment that sees a package's exports and base R only.
exports_only <- function(package, replace = list()) {
  exports <- new.env(parent = baseenv())
  for (name in getNamespaceExports(package)) assign(name, getExportedValue(package, name), envir = exports)
  for (name in names(replace)) assign(name, replace[[name]], envir = exports)
  new.env(parent = exports)
}

# Evaluates one help page's examples as a script, in a fresh environment
# of `package`'s exports: the value of every top-level expression (the
# page's code deparsed names each), and the warnings they gave. Messages
# (readxl's name repair) are muffled.
run_page <- function(code, package, replace = list()) {
  env <- exports_only(package, replace)
  expressions <- parse(text = code, keep.source = FALSE)
  warnings <- character()
  values <- withCallingHandlers(
    lapply(expressions, eval, envir = env),
    message = function(m) invokeRestart("muffleMessage"),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  names(values) <- vapply(expressions, function(e) paste(deparse(e), collapse = " "), "")
  # A function the page defines is compared by its code: its environment
  # is the page's.
  values <- lapply(values, function(x) if (is.function(x)) deparse(x) else x)
  list(values = values, warnings = warnings)
}

run_pages <- function(package, replace = list()) lapply(readxl_help_examples, run_page, package, replace)

# quon's readxl_example() as it is where readxl is not installed: its own
# workbooks. (That it chooses them then is tested below.)
quon_folder <- system.file("extdata", "readxl", package = "quon")
without_readxl <- list(readxl_example = function(path = NULL) quon:::example_path(quon_folder, path))

test_that("cellranger's range helpers are re-exported, as readxl re-exports them", {
  for (name in c("cell_limits", "cell_rows", "cell_cols", "anchored")) {
    expect_true(name %in% getNamespaceExports("quon"), info = name)
    expect_identical(getExportedValue("quon", name), getExportedValue("cellranger", name), info = name)
  }
})

test_that("readxl's help examples run under quon alone, with quon's workbooks and with readxl's", {
  workbooks <- list(quon = without_readxl)
  if (requireNamespace("readxl", quietly = TRUE)) workbooks$readxl <- list()
  for (replace in workbooks) {
    for (page in names(readxl_help_examples)) {
      run <- tryCatch(run_page(readxl_help_examples[[page]], "quon", replace), error = conditionMessage)
      if (is.character(run)) {
        fail(sprintf("?%s stopped: %s", page, run))
        next
      }
      expect_identical(run$warnings, character(), label = page)
      # quon's copies have the layouts the examples were written for: each
      # read finds cells (on a sheet of another layout a range or a skip
      # would find none).
      if (identical(replace, without_readxl)) {
        for (code in names(run$values)) {
          value <- run$values[[code]]
          if (is.data.frame(value)) expect_true(nrow(value) > 0 && ncol(value) > 0, label = code)
        }
      }
    }
  }
})

# Where the results differ on purpose (README, "Coming from readxl"): quon
# shows a number in a text column as its shortest round-trip text ("5.424"),
# readxl as the file stores it ("5.4240000000000004"). Both give the same
# numbers back.
as_numbers_back <- function(x) lapply(x, utils::type.convert, as.is = TRUE)
example_differences <- list('read_excel(datasets, col_types = "text")' = as_numbers_back)

test_that("readxl's help examples give what readxl 1.6.0 gives, on readxl's workbooks", {
  skip_unless_readxl_reference()
  ours <- run_pages("quon")
  theirs <- run_pages("readxl")
  for (page in names(readxl_help_examples)) {
    expect_identical(names(ours[[page]]$values), names(theirs[[page]]$values))
    for (code in names(theirs[[page]]$values)) {
      same <- example_differences[[code]]
      if (is.null(same)) same <- identity
      expect_identical(same(ours[[page]]$values[[code]]), same(theirs[[page]]$values[[code]]),
                       info = paste0("?", page, ": ", code))
    }
  }
  # The paths are readxl's own.
  expect_identical(ours$readxl_example$values[[2]], readxl::readxl_example("datasets.xlsx"))
})

test_that("the examples above are those of readxl 1.6.0's help pages", {
  skip_unless_readxl_reference()
  # A page that gains an example, or a new page with examples, fails here
  # until the list above has it.
  pages <- tools::Rd_db("readxl")
  found <- list()
  for (file in names(pages)) {
    script <- tempfile(fileext = ".R")
    tools::Rd2ex(pages[[file]], script, commentDontrun = FALSE)
    aliases <- Filter(function(part) identical(attr(part, "Rd_tag"), "\\alias"), pages[[file]])
    topic <- intersect(vapply(aliases, function(a) as.character(a[[1]]), ""), getNamespaceExports("readxl"))[1]
    if (file.exists(script)) found[[topic]] <- parse(script, keep.source = FALSE)
  }
  expect_setequal(names(found), names(readxl_help_examples))
  for (page in names(found)) {
    expect_identical(lapply(parse(text = readxl_help_examples[[page]], keep.source = FALSE), deparse),
                     lapply(found[[page]], deparse), info = page)
  }
})
