# Reads workbooks that take every threaded path (background inflate of the
# first sheet, parallel parse, conversion threads) so that a race detector
# can watch them: make race runs this under valgrind's helgrind.
source(file.path("tests", "testthat", "helper-xlsx.R"))
suppressPackageStartupMessages(library(quon))
Sys.setenv(QUON_THREADS = "4")

set.seed(1)
n <- 4000
texts <- vapply(seq_len(n), function(i) paste(sample(c(letters, 0:9), 120, TRUE), collapse = ""), "")
rows <- sprintf(
  '<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d" t="b"><v>%d</v></c><c r="C%d" s="1"><v>%d</v></c><c r="D%d" t="inlineStr"><is><t>%s</t></is></c><c r="E%d" t="s"><v>%d</v></c></row>',
  seq_len(n), seq_len(n), seq_len(n), seq_len(n), seq_len(n) %% 2, seq_len(n), 40000 + seq_len(n),
  seq_len(n), texts, seq_len(n), seq_len(n) %% 3
)
path <- write_xlsx(
  list(big = sheet_xml(rows, dimension = sprintf("A1:E%d", n)), small = sheet_xml(rows[1:50], dimension = "A1:E50")),
  shared_strings = shared_strings_xml(c("x", "y", "z")), styles = styles_xml(c(0, 14))
)
for (i in 1:2) {
  all <- quon:::read_native(path, sheet = NULL, all = TRUE, col_names = FALSE)
  typed <- quon:::read_native(path, col_names = FALSE, col_types = c(3L, 2L, 4L, 5L, 5L))
}
stopifnot(length(all$big$V1) == n, identical(all$big$V4, texts))
cat("race check workload done\n")
