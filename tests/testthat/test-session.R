# What a read takes from the R session around it: the QUON_THREADS setting,
# and the session's encoding, in which every message is worded. Each runs
# in a child R process: a warning given once per session, and a locale,
# belong to a whole session.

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
                   "default (for sheets above 4 MiB, up to one thread per processor and 8 in all)"), value)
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

# A locale whose encoding is Latin-1, from the system or made for the test
# with localedef; NULL when neither can be had. Returns the environment
# that selects it.
latin1_locale <- function() {
  known <- tryCatch(system2("locale", "-a", stdout = TRUE, stderr = FALSE), error = function(e) character(),
                    warning = function(w) character())
  found <- grep("(?i)\\.(iso-?8859-?1|iso88591|latin-?1)$", known, value = TRUE, perl = TRUE)
  if (length(found)) return(c(LC_ALL = found[1]))
  if (!nzchar(Sys.which("localedef"))) return(NULL)
  dir <- tempfile("locales")
  dir.create(dir)
  status <- suppressWarnings(system2("localedef", c("-i", "en_US", "-f", "ISO-8859-1", file.path(dir, "en_US.ISO-8859-1")),
                                     stdout = FALSE, stderr = FALSE))
  if (!identical(status, 0L)) return(NULL)
  c(LOCPATH = dir, LC_ALL = "en_US.ISO-8859-1")
}

test_that("messages that hold names from the file are worded in the session's encoding", {
  skip_if_not_installed("processx")
  skip_on_os("windows")
  snow <- "Caf\u00e9 \u2603"   # a snowman has no Latin-1 byte
  street <- "Stra\u00dfe"
  header <- "na\u00efve"
  sheets <- stats::setNames(list(
    sheet_xml(c(row_xml(1, cell_xml("A1", header, t = "str")), row_xml(2, cell_xml("A2", "x", t = "str")))),
    sheet_xml(row_xml(1, cell_xml("A1", 1))),
    # cut off after its first row
    sub("</sheetData></worksheet>", "", sheet_xml(row_xml(1, cell_xml("A1", 1))), fixed = TRUE)
  ), c(snow, street, "\u00dcber"))
  path <- write_xlsx(sheets, options = list("xl/worksheets/sheet2.xml" = list(crc = 1L)))
  expected <- c(
    sprintf("sheet 'Nope' not found in '%s'; its sheets are '%s', '%s', '\u00dcber'", path, snow, street),
    sprintf("sheet 'Caf\u00e9' not found in '%s'; its sheets are '%s', '%s', '\u00dcber'", path, snow, street),
    sprintf("1 cell in column '%s' could not be coerced to numeric and became NA (first at A2)", header),
    sprintf("'col_types' has length 2 but sheet '%s' has 1 column", snow),
    sprintf("'%s' is damaged: CRC mismatch in part 'xl/worksheets/sheet2.xml' of sheet '%s'", path, street),
    "sheet '\u00dcber' is truncated: its worksheet part ends in row 1; only the cells up to there are read"
  )
  script <- c(
    "library(quon)",
    "path <- commandArgs(TRUE)[1]",
    "message_of <- function(expr) tryCatch(expr, error = conditionMessage, warning = conditionMessage)",
    "messages <- c(",
    "  message_of(read_xlsx(path, sheet = 'Nope')),",
    "  message_of(read_xlsx(path, sheet = 'Caf\\u00e9')),",
    "  message_of(read_xlsx(path, col_types = 'numeric')),",
    "  message_of(read_xlsx_sheets(path, 1, col_types = c('text', 'text'))),",
    "  message_of(read_xlsx(path, sheet = 2)),",
    "  message_of(read_xlsx(path, sheet = 3))",
    ")",
    "# the bytes of each message, as the session holds them",
    "writeLines(vapply(messages, function(m) paste(charToRaw(m), collapse = ''), ''))"
  )
  hex <- function(text) vapply(text, function(m) paste(charToRaw(m), collapse = ""), "", USE.NAMES = FALSE)
  # iconv's "Unicode" substitution is R's own escape, <U+2603>.
  in_encoding <- function(to) hex(iconv(expected, "UTF-8", to, sub = "Unicode"))
  locales <- list(list(env = c(LC_ALL = "C"), encoding = "ASCII"))
  if (any(grepl("(?i)^c\\.utf-?8$", system2("locale", "-a", stdout = TRUE), perl = TRUE))) {
    locales <- c(locales, list(list(env = c(LC_ALL = "C.UTF-8"), encoding = "UTF-8")))
  }
  latin1 <- latin1_locale()
  if (!is.null(latin1)) locales <- c(locales, list(list(env = latin1, encoding = "latin1")))
  for (locale in locales) {
    got <- run_child(script, path, env = locale$env)
    expect_identical(got, in_encoding(locale$encoding), info = locale$encoding)
  }
  if (is.null(latin1)) skip("no Latin-1 locale here: messages were checked in the C locale only")
})
