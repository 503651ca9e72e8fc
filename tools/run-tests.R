# Runs the R test suite against the installed package and prints the final
# tally, adding the native test counts passed in as arguments.
# Usage: Rscript tools/run-tests.R [native_passed native_failed]
args <- as.integer(commandArgs(TRUE))
native <- if (length(args) == 2L) args else c(0L, 0L)

suppressPackageStartupMessages(library(testthat))
results <- testthat::test_dir(
  "tests/testthat", package = "quon", load_package = "installed",
  reporter = testthat::SummaryReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE
)
frame <- as.data.frame(results)
passed <- sum(frame$passed) + native[1]
failed <- sum(frame$failed) + sum(frame$error) + native[2]
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1L else 0L)
