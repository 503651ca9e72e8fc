# Reads workbooks that take every threaded path (windows parsed on every
# thread while one inflates, the inflating thread of the one-thread parse,
# conversion threads) so that a race detector can watch them: make race
# runs this under valgrind's helgrind. Small chunks make many windows.
source(file.path("tests", "testthat", "helper-xlsx.R"))
suppressPackageStartupMessages(library(quon))
Sys.setenv(QUON_THREADS = "4", QUON_CHUNK_BYTES = "4096")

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
# Rows out of order send the parse back to one thread, whose chunks are
# inflated on another.
shuffled <- write_xlsx(list(s = sheet_xml(c(rows[2001:n], rows[1:2000]))),
                       shared_strings = shared_strings_xml(c("x", "y", "z")), styles = styles_xml(c(0, 14)))
for (i in 1:2) {
  all <- quon:::read_native(path, sheet = NULL, all = TRUE, col_names = FALSE)
  typed <- quon:::read_native(path, col_names = FALSE, col_types = c(3L, 2L, 4L, 5L, 5L))
  back <- quon:::read_native(shuffled, col_names = FALSE)
}
# A team that starts a thread at each window's end, and ends one that did
# not pay.
Sys.setenv(QUON_PARSE_GROWTH = "always")
grown <- quon:::read_native(path, col_names = FALSE)
Sys.unsetenv("QUON_PARSE_GROWTH")
# Columns without names (col_names = FALSE) are taken by position.
stopifnot(length(all$big[[1]]) == n, identical(all$big[[4]], texts), identical(back[[4]], texts),
          identical(grown[[4]], texts))
cat("race check workload done\n")
