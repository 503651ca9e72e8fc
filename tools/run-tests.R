# Runs the R test suite against the installed package and prints the final
# tally, adding the counts of the other suites (native tests, the zlib
# build's tests, the mutation sample) passed in as triples of passed,
# failed and skipped counts. Skipped tests are told once per reason, with
# how many skipped for it: a corpus that is absent skips a test in each of
# several files, for one reason.
# Usage: Rscript tools/run-tests.R [passed failed skipped ...]
args <- as.integer(commandArgs(TRUE))
if (length(args) %% 3L != 0L || anyNA(args)) stop("counts come in triples of passed, failed and skipped")
others <- if (length(args)) colSums(matrix(args, ncol = 3L, byrow = TRUE)) else c(0L, 0L, 0L)

suppressPackageStartupMessages(library(testthat))
# The summary reporter, less its list of every skip.
reasons <- character()
reporter <- R6::R6Class("TallyReporter", inherit = testthat::SummaryReporter, public = list(
  add_result = function(context, test, result) {
    if (!inherits(result, "expectation_skip")) return(super$add_result(context, test, result))
    reasons <<- c(reasons, sub("^Reason: ", "", conditionMessage(result)))
    self$cat_tight("S")
  }
))
results <- testthat::test_dir(
  "tests/testthat", package = "quon", load_package = "installed",
  reporter = reporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE
)
frame <- as.data.frame(results)
passed <- sum(frame$passed) + others[1]
failed <- sum(frame$failed) + sum(frame$error) + others[2]
if (length(reasons)) {
  counts <- table(reasons)
  cat("Skipped:\n")
  cat(sprintf("  %d: %s\n", as.vector(counts), names(counts)), sep = "")
}
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, length(reasons) + others[3]))
quit(status = if (failed > 0) 1L else 0L)
