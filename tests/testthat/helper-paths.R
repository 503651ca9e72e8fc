# The shared folder (real workbooks saved by a spreadsheet application) sits
# beside the repository; tests that need it skip where it is absent, as in
# R CMD check, which runs the tests from a copy elsewhere.
shared_dir <- function(...) {
  root <- normalizePath(test_path("..", ".."), mustWork = FALSE)
  path <- file.path(dirname(root), "shared", ...)
  if (!file.exists(path)) skip(paste("not found:", path))
  path
}
