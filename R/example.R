# The example workbooks in inst/extdata, by name (documented in
# man/quon_example.Rd).
quon_example <- function(path = NULL) {
  # Sorted the same way in every locale, so that examples and articles
  # print the same list everywhere.
  examples <- sort(list.files(system.file("extdata", package = "quon")), method = "radix")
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
  system.file("extdata", path, package = "quon", mustWork = TRUE)
}
