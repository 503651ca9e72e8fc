# Reads every sheet of every workbook with quon and with readxl (our oracle)
# and reports where they disagree, after the normalisations in
# tests/testthat/helper-conformance.R.
#
# Usage: Rscript tools/conformance.R [--timeout=SECONDS] [corpus-dir ...]
# Without directories it reads the corpus's excel-written and apache-poi
# folders (the corpus: QUON_CORPUS, else ../shared/corpus beside the
# repository). Prints one line per sheet
# that is not equal and a summary; writes the full report to
# build/conformance/report.txt and a table to build/conformance/results.csv.

script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
root <- normalizePath(file.path(dirname(script), ".."), mustWork = TRUE)
source(file.path(root, "tests", "testthat", "helper-conformance.R"))

for (pkg in c("quon", "readxl")) {
  if (!requireNamespace(pkg, quietly = TRUE)) stop(sprintf("package '%s' is not installed", pkg), call. = FALSE)
}

args <- commandArgs(TRUE)
timeout <- 60
timeout_arg <- grep("^--timeout=", args, value = TRUE)
if (length(timeout_arg)) timeout <- as.numeric(sub("^--timeout=", "", timeout_arg[1]))
dirs <- args[!grepl("^--", args)]
if (!length(dirs)) {
  corpus <- Sys.getenv("QUON_CORPUS", file.path(dirname(root), "shared", "corpus"))
  dirs <- file.path(corpus, c("excel-written", "apache-poi"))
}
missing <- dirs[!dir.exists(dirs)]
if (length(missing)) stop("not a directory: ", paste(missing, collapse = ", "), call. = FALSE)

files <- conformance_files(dirs)
out_dir <- file.path(root, "build", "conformance")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)

# A short name for a file: its corpus folder and its name.
label <- function(path) file.path(basename(dirname(path)), basename(path))

# Each file is read in a worker process, so that a reader that crashes or
# hangs on a hostile file is recorded and the run goes on.
started <- Sys.time()
results <- conformance_isolated(
  files, file.path(root, "tests", "testthat", "helper-conformance.R"), timeout,
  progress = function(rows) {
    for (i in which(rows$status != "equal")) {
      cat(sprintf("%-12s %s [%d:%s] %s\n", rows$status[i], label(rows$file[i]), rows$sheet[i],
                  rows$name[i], rows$detail[i]))
    }
  }
)
elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))

sheets <- results[results$sheet > 0, ]
statuses <- c("equal", "different", "quon error", "readxl error", "both error")
counts <- table(factor(sheets$status, levels = statuses))
listing <- results[results$sheet == 0, ]
files_by_status <- vapply(statuses, function(s) length(unique(sheets$file[sheets$status == s])), 0L)
summary <- c(
  # quon's version does not move while it is being worked on; its install time does.
  sprintf("quon %s (installed %s), readxl %s, run %s", format(packageVersion("quon")),
          format(file.mtime(system.file("DESCRIPTION", package = "quon")), "%Y-%m-%d %H:%M:%S"),
          format(packageVersion("readxl")), format(started, "%Y-%m-%d %H:%M:%S")),
  sprintf("files: %d (%d with every sheet equal)", length(files),
          length(files) - length(unique(results$file[results$status != "equal"]))),
  sprintf("sheets: %d", nrow(sheets)),
  sprintf("  %-13s %5d sheets in %4d files", paste0(statuses, ":"), as.integer(counts), files_by_status),
  sprintf("sheet lists: %d files differ; %d files neither reader could open (not counted as sheets above)",
          sum(listing$status == "different"), sum(listing$status == "both error")),
  sprintf("warnings: quon on %d sheets, readxl on %d sheets",
          sum(nzchar(sheets$quon_warnings)), sum(nzchar(sheets$readxl_warnings))),
  sprintf("time: %.1f s", elapsed)
)
cat("\n", paste(summary, collapse = "\n"), "\n", sep = "")

report <- c(
  "quon against readxl (guess_max = every row), after the normalisations of",
  "tests/testthat/helper-conformance.R", "",
  "SUMMARY", summary, ""
)
for (status in setdiff(statuses, "equal")) {
  these <- results[results$status == status, ]
  report <- c(report, sprintf("%s (%d)", toupper(status), nrow(these)),
              sprintf("  %s [%d:%s] %s", label(these$file), these$sheet, these$name, these$detail), "")
}
warned <- sheets[nzchar(sheets$quon_warnings) | nzchar(sheets$readxl_warnings), ]
report <- c(report, sprintf("WARNINGS (%d sheets)", nrow(warned)),
            sprintf("  %s [%d:%s]%s%s", label(warned$file), warned$sheet, warned$name,
                    ifelse(nzchar(warned$quon_warnings), paste0(" quon: ", warned$quon_warnings), ""),
                    ifelse(nzchar(warned$readxl_warnings), paste0(" readxl: ", warned$readxl_warnings), "")))
writeLines(report, file.path(out_dir, "report.txt"))
results$file <- label(results$file)
utils::write.csv(results, file.path(out_dir, "results.csv"), row.names = FALSE)
cat(sprintf("report: %s\n", file.path(out_dir, "report.txt")))
