# Regenerates inst/extdata/readxl/, quon's own workbooks under the names of
# readxl's examples, which readxl_example() gives where readxl is not
# installed. Run from the repository root:
#   Rscript data-raw/make-readxl-examples.R
# R's data sets (iris, mtcars, chickwts and quakes, for datasets.xlsx and
# datasets.xls) go to the Python script as text, each number with the 17
# significant digits that give back the same double; the script writes
# every workbook (it needs Debian's python3-xlsxwriter and python3-xlwt).
folder <- tempfile("datasets")
dir.create(folder)
on.exit(unlink(folder, recursive = TRUE))

for (name in c("iris", "mtcars", "chickwts", "quakes")) {
  frame <- get(name, envir = asNamespace("datasets"))
  kinds <- vapply(frame, function(column) if (is.numeric(column)) "number" else "text", "")
  text <- lapply(frame, function(column) {
    if (is.numeric(column)) ifelse(is.na(column), "NA", sprintf("%.17g", column)) else as.character(column)
  })
  lines <- c(paste(names(frame), collapse = "\t"), paste(kinds, collapse = "\t"),
             do.call(paste, c(unname(text), sep = "\t")))
  writeLines(enc2utf8(lines), file.path(folder, paste0(name, ".tsv")), useBytes = TRUE)
}

status <- system2("/usr/bin/python3", c(file.path("data-raw", "make-readxl-examples.py"), shQuote(folder)))
if (status != 0) stop("data-raw/make-readxl-examples.py failed")
