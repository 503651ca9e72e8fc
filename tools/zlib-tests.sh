#!/bin/sh
# The fall-back inflater: builds quon with zlib (as configure does where
# ISA-L is missing) into build/zlib-lib and runs the tests that read parts
# against it: damaged and well-formed parts, every thread path, the corpus.
# Prints "passed failed skipped" as its last line for tools/run-tests.R.
set -e
lib="$(pwd)/build/zlib-lib"
mkdir -p "$lib"
QUON_INFLATE=zlib R CMD INSTALL --preclean --no-multiarch -l "$lib" . >build/zlib-install.log 2>&1 ||
  { cat build/zlib-install.log >&2; echo "0 1 0"; exit 0; }
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript -e '
  if (!startsWith(find.package("quon"), strsplit(Sys.getenv("R_LIBS"), ":")[[1]][1])) stop("the zlib build is not the one loaded")
  suppressPackageStartupMessages(library(testthat))
  r <- as.data.frame(test_dir("tests/testthat", package = "quon", load_package = "installed",
    filter = "read-errors|failed-reads|fidelity|corpus|sheet-names|parallel",
    reporter = SummaryReporter$new(show_praise = FALSE), stop_on_failure = FALSE))
  cat(sum(r$passed), sum(r$failed) + sum(r$error), sum(r$skipped), "\n")
' | tail -n 1
