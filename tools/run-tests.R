# Runs the R test suite against the installed package and prints the final
# tally, adding the counts of the other suites (native tests, the mutation
# sample) passed in as pairs of passed and failed counts.
# Usage: Rscript tools/run-tests.R [passed failed ...]
args <- as.integer(commandArgs(TRUE))
if (length(args) %% 2L != 0L || anyNA(args)) stop("counts come in pairs of passed and failed")
others <- if (length(args)) colSums(matrix(args, ncol = 2L, byrow = TRUE)) else c(0L, 0L)

suppressPackageStartupMessages(library(testthat))
results <- testthat::test_dir(
  "tests/testthat", package = "quon", load_package = "installed",
  reporter = testthat::SummaryReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE
)
frame <- as.data.frame(results)
passed <- sum(frame$passed) + others[1]
failed <- sum(frame$failed) + sum(frame$error) + others[2]
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1L else 0L)
