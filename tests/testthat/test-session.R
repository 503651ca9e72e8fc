# What a read takes from the R session around it: the QUON_THREADS setting.
# It runs in a child R process: a warning given once per session belongs to
# a whole session.

# Runs R code in a child Rscript with this library path and the given
# environment; returns its standard output as lines.
run_child <- function(lines, args = character(), env = character()) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")), lines), script)
  child <- processx::run(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, args),
                         env = c("current", env), error_on_status = FALSE, timeout = 120)
  expect_identical(child$status, 0L, info = child$stderr)
  strsplit(child$stdout, "\n", fixed = TRUE)[[1]]
}

test_that("a QUON_THREADS that is no thread count is named in one warning, and the read goes on", {
  skip_if_not_installed("processx")
  path <- write_xlsx(list(S = sheet_xml(c(row_xml(1, cell_xml("A1", 1)), row_xml(2, cell_xml("A2", 2))))))
  out <- run_child(c(
    "path <- commandArgs(TRUE)[1]",
    "read <- function(value, all = FALSE) {",
    "  if (is.na(value)) Sys.unsetenv('QUON_THREADS') else Sys.setenv(QUON_THREADS = value)",
    "  warnings <- character()",
    "  result <- withCallingHandlers(quon:::read_native(path, col_names = FALSE, all = all),",
    "    warning = function(w) { warnings <<- c(warnings, conditionMessage(w)); invokeRestart('muffleWarning') })",
    "  if (all) result <- result[[1]]",
    "  cat(value, '|', sum(result[[1]]), '|', paste(warnings, collapse = ' // '), '\\n', sep = '')",
    "}",
    "for (value in c('abc', 'abc', '1e9', '0', '-2', '', '4', NA, '65', '65', ' 3')) read(value)",
    "read('x\\001y', all = TRUE)",
    "read(strrep('7', 80))",
    "# A warning turned into an error stops that read only.",
    "options(warn = 2)",
    "Sys.setenv(QUON_THREADS = 'two')",
    "cat(tryCatch(quon:::read_native(path), error = conditionMessage), '\\n')",
    "options(warn = 0)",
    "read('2')"
  ), path)
  ignored <- function(value) {
    sprintf(paste0("QUON_THREADS is \"%s\", not a whole number from 1 to 8: it is ignored, and reads use the ",
                   "default (one thread per processor, up to 8, for sheets above 4 MiB)"), value)
  }
  expect_identical(out, c(
    paste0("abc|3|", ignored("abc")),
    "abc|3|",
    paste0("1e9|3|", ignored("1e9")),
    paste0("0|3|", ignored("0")),
    paste0("-2|3|", ignored("-2")),
    paste0("|3|", ignored("")),
    "4|3|",
    "NA|3|",
    "65|3|QUON_THREADS is \"65\", more than the 8 threads quon uses: reads use 8",
    "65|3|",
    paste0(" 3|3|", ignored(" 3")),
    paste0("x\001y|3|", ignored("x?y")),
    paste0(strrep("7", 80), "|3|QUON_THREADS is \"", strrep("7", 64), "...\", more than the 8 threads quon uses: reads use 8"),
    paste0("(converted from warning) ", ignored("two"), " "),
    "2|3|"
  ))
})
