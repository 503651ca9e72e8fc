# The example workbooks: quon's own in inst/extdata (documented in
# man/quon_example.Rd), and readxl's by readxl's names (man/readxl_example.Rd).
quon_example <- function(path = NULL) example_path(system.file("extdata", package = "quon"), path)

# readxl's own files where readxl is installed, so that code written for
# readxl reads what it read there; elsewhere quon's workbooks of the same
# names, sheets and layouts (inst/extdata/readxl, written by
# data-raw/make-readxl-examples.R), so that readxl's examples still run.
readxl_example <- function(path = NULL) example_path(readxl_examples_folder(), path)

readxl_examples_folder <- function(theirs = system.file("extdata", package = "readxl")) {
  if (nzchar(theirs) && length(example_files(theirs))) return(theirs)
  system.file("extdata", "readxl", package = "quon")
}

# The files of a folder, without its folders. Sorted the same way in every
# locale, so that examples and articles print the same list everywhere.
example_files <- function(folder) {
  files <- list.files(folder)
  sort(files[!dir.exists(file.path(folder, files))], method = "radix")
}

example_path <- function(folder, path) {
  examples <- example_files(folder)
  if (is.null(path)) return(examples)
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("`path` must be NULL (to list the examples) or the name of one example, a single string.", call. = FALSE)
  }
  # Only a listed name: a name such as "../DESCRIPTION" would otherwise
  # reach files of the package that are no example.
  if (!path %in% examples) {
    stop(sprintf("`path` \"%s\" is not an example workbook; the examples are %s.", path,
                 paste0("\"", examples, "\"", collapse = ", ")), call. = FALSE)
  }
  file.path(folder, path)
}
