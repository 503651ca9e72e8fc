# Every sheet of every corpus workbook must read as readxl, our oracle, reads
# it (with guess_max covering every row), after the normalisations of
# helper-conformance.R. The only exceptions are listed below with the reason:
# sheets where readxl is wrong, and files that one reader or both cannot read.
# quon must end every read in a value or a clean R error: a crash, a hang or
# a time-out is a failure whatever the list says. tools/conformance.R runs
# the same comparison and writes the full report.

# One expected outcome other than "equal". `sheet` NA means any sheet of the
# file, the sheet list included; `status` may name several outcomes
# ("a|b"); `quon_error` is a pattern quon's error must match; `detail` is the
# exact difference readxl's fault shows, so that any other difference on the
# same sheet still fails.
outcome <- function(file, sheet, status, reason, quon_error = NA_character_, detail = NA_character_) {
  data.frame(file = file, sheet = sheet, status = status, quon_error = quon_error, detail = detail,
             reason = reason, stringsAsFactors = FALSE)
}

conformance_expected <- rbind(
  # readxl is wrong.
  outcome("excel-written/optimize06.xlsx", 1, "different", detail = 'cells (1): A15 quon NA readxl "\\r"',
          reason = paste("A15 holds only _x000D_ (a carriage return). readxl trims space, tab and line feed",
                         "but not the carriage return, so this cell stays \"\\r\" while the tab and line-feed",
                         "cells of the same column become NA; quon trims all four white-space characters.")),
  outcome("excel-written/shared_strings01.xlsx", 1, "different", detail = 'cells (1): A15 quon NA readxl "\\r"',
          reason = "The same text as optimize06.xlsx: readxl does not trim a lone carriage return."),
  outcome("apache-poi/64508.xlsx", 1, "different", detail = "types (1): col 5 quon logical readxl text",
          reason = paste("E2:E5 are <c t=\"s\"><v/></c>: a shared-string cell with an empty value. readxl",
                         "takes the empty index as 0 and repeats the header text of A1 in every row; the",
                         "cells have no value, so the column is empty.")),
  outcome("apache-poi/sample.strict.xlsx", 2, "different",
          detail = paste('names (1): col 1 quon "The quick brown fox jumps over the la..."',
                         'readxl "Thequickbrown fox jumpsover the lazydog"'),
          reason = paste("A rich-text header whose runs include <t xml:space=\"preserve\"> </t>: readxl drops",
                         "the runs that hold only a space; the cell's text is all its runs joined.")),
  # readxl cannot read it.
  outcome("apache-poi/52575_main.xlsx", 1, "readxl error",
          reason = paste("readxl crashes the R process: A2 is t=\"inlineStr\" with a <v> and no <is>",
                         "(written by LibreOffice).")),
  outcome("apache-poi/MalformedSSTCount.xlsx", 1, "readxl error",
          reason = paste("The shared strings declare count=\"8876876876876\"; readxl reserves that many and",
                         "fails with vector::reserve. The count is only a hint: the eight strings are there.")),
  outcome("apache-poi/64420.xlsm", 3, "readxl error",
          reason = paste("An Excel 4 macro sheet (an xlMacrosheet relationship, not a worksheet); readxl",
                         "looks the sheet up among worksheets only.")),
  outcome("apache-poi/60825.xlsx", 2, "readxl error",
          reason = paste("The sheet \"Module\" has r:id=\"\": no part at all. quon reads it as an empty sheet",
                         "(as it does chartsheets); readxl fails looking the empty id up.")),
  # A damaged file that readxl reads because it does not check CRC-32s.
  outcome("apache-poi/clusterfuzz-testcase-minimized-POIXSSFFuzzer-5937385319563264.xlsx", 8, "quon error",
          quon_error = "CRC mismatch",
          reason = paste("The fuzzer changed bytes of xl/worksheets/sheet8.xml (unzip -t: bad CRC); quon",
                         "refuses a part whose CRC-32 does not match, readxl reads the damaged bytes.")),
  # Neither reader can open it.
  outcome("apache-poi/58616.xlsx", NA, "readxl error",
          reason = paste("Encrypted with the application's default password (\"VelvetSweatshop\"), which the",
                         "application opens without asking, and so does quon; readxl asks for the password.",
                         "Given it, readxl reads the workbook as quon does (test-encrypted.R).")),
  outcome("apache-poi/crash-9bf3cd4bd6f50a8a9339d363c2c7af14b536865c.xlsx", NA, "both error",
          quon_error = "password-protected workbook, but damaged",
          reason = "A password-protected workbook whose compound file is damaged."),
  outcome(paste0("apache-poi/clusterfuzz-testcase-minimized-", c(
    "POIXSSFFuzzer-4828727001088000", "POIXSSFFuzzer-5185049589579776", "POIXSSFFuzzer-6419366255919104",
    "XLSX2CSVFuzzer-5025401116950528", "XLSX2CSVFuzzer-5636439151607808", "XLSX2CSVFuzzer-6594557414080512"
  ), ".xlsx"), NA, "both error", quon_error = "ZIP archive",
  reason = "A fuzzer-damaged ZIP archive that neither reader can open.")
)

# The legacy .xls corpus.
chart_reason <- paste(
  "readxl reads the records of charts as cells: the numbers and texts a chart keeps of its series (in a",
  "chart sheet, or in a chart embedded in a worksheet, whose records nest inside the sheet's) land on",
  "the sheet, over its own cells. A chart has no cells; quon reads a chart sheet as empty, as it reads",
  "xlsx chartsheets, and reads a worksheet's own cells only.")
xls_trim_reason <- paste(
  "readxl's .xls reader trims spaces but not line feeds; quon trims all white space (as readxl's xlsx",
  "reader does) from texts that start or end in a line feed.")
conformance_expected <- rbind(
  conformance_expected,
  outcome("apache-poi-xls/12843-1.xls", c(8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40),
          "different", reason = chart_reason),
  outcome("apache-poi-xls/44010-TwoCharts.xls", c(2, 3), "different",
          reason = chart_reason),
  outcome("apache-poi-xls/WithThreeCharts.xls", c(2, 3), "different",
          reason = chart_reason),
  outcome("apache-poi-xls/45538_classic_Header.xls", c(3, 5), "different", reason = chart_reason),
  outcome("apache-poi-xls/external_name.xls", c(2, 3, 4), "different", reason = chart_reason),
  outcome("apache-poi-xls/angelo.edu_content_files_19555-nsse-2011-multiyear-benchmark.xls", c(4, 6),
          "different", reason = chart_reason),
  outcome("apache-poi-xls/15573.xls", 2, "different", reason = chart_reason),
  outcome("apache-poi-xls/52527.xls", 1, "different", reason = chart_reason),
  outcome("apache-poi-xls/florida_data.ashx.xls", 5, "different", reason = chart_reason),
  outcome("apache-poi-xls/SimpleScatterChart.xls", 2, "different", reason = chart_reason),
  outcome("apache-poi-xls/WithFormattedGraphTitle.xls", 1, "different", reason = chart_reason),
  outcome("apache-poi-xls/DGet.xls", 2, "different", detail = 'cells (1): B117 quon NA readxl "error"',
          reason = paste("B117 is a formula whose cached result is an error (#NUM!). readxl's .xls reader gives",
                         "the text \"error\"; its xlsx reader, and quon for both formats, give NA.")),
  outcome("apache-poi-xls/StringContinueRecords.xls", 2, "different", reason = xls_trim_reason),
  outcome("apache-poi-xls/testEXCEL_5.xls", 1, "different", reason = xls_trim_reason),
  outcome("apache-poi-xls/StringContinueRecords.xls", 1, "readxl error",
          reason = paste("readxl crashes the R process. The sheet's long texts go on in CONTINUE records,",
                         "whose first byte switches between one- and two-byte characters.")),
  outcome(paste0("apache-poi-xls/", c("BOOK_in_capitals.xls", "WORKBOOK_in_capitals.xls")), 1, "readxl error",
          reason = paste("The workbook stream is named in capitals (\"BOOK\", \"WORKBOOK\"); compound-file",
                         "names compare without case, and readxl finds no stream.")),
  outcome(c("apache-poi-xls/bug66319.xls", "apache-poi-xls/NoGutsRecords.xls"), 1, "readxl error",
          reason = paste("readxl fails with \"Unable to parse file\". The workbook stream is sound: every",
                         "record is whole, the globals and the sheet end in their EOF records, and quon reads",
                         "the sheet's cells.")),
  outcome(paste0("apache-poi-xls/", c("35897-type4.xls", "51832.xls", "password.xls", "xor-encryption-abc.xls")),
          NA, "both error", quon_error = "password-protected",
          reason = "An encrypted .xls workbook (a FILEPASS record): neither reader decrypts legacy workbooks."),
  outcome("apache-poi-xls/testEXCEL_3.xls", NA, "both error", quon_error = "BIFF3",
          reason = "An Excel 3.0 workbook (BIFF3), older than either reader reads."),
  outcome(paste0("apache-poi-xls/clusterfuzz-testcase-minimized-POIHSSFFuzzer-", c(
    "4651309315719168", "4819588401201152", "5175219985448960", "5816431116615680", "6137883240824832",
    "6483562584932352"), ".xls"), NA, "both error", quon_error = "compound-file container",
    reason = "A fuzzer-damaged compound file that neither reader can open.")
)

# readxl looks a sheet's relationship up among worksheets only and fails on
# every chartsheet with "`rIdN` not found"; quon reads a chartsheet as an
# empty sheet.
is_readxl_chartsheet_failure <- function(row) {
  row$status == "readxl error" && grepl("^`rId[0-9]+` not found$", row$readxl_error) &&
    identical(row$quon_dim, "0 x 0")
}

# readxl needs about 19 s for this file (quon 2 s), so it is compared only in
# tools/conformance.R, where the two agree; here quon alone reads it.
conformance_slow <- "apache-poi/poc-shared-strings.xlsx"

# The lines that fail a corpus run: unexpected outcomes and stale entries.
conformance_problems <- function(results, expected) {
  problems <- character()
  used <- rep(FALSE, nrow(expected))
  label <- function(row) sprintf("%s [%d:%s] %s", row$key, row$sheet, row$name, row$status)
  for (i in which(results$status != "equal")) {
    row <- results[i, ]
    quon_failed <- !is.na(row$quon_error) && grepl("crashed the R process|hung|timed out", row$quon_error)
    if (quon_failed) {
      problems <- c(problems, sprintf("%s: quon did not end in a clean error: %s", label(row), row$quon_error))
      next
    }
    if (is_readxl_chartsheet_failure(row)) next
    match <- which(expected$file == row$key & (is.na(expected$sheet) | expected$sheet == row$sheet))
    if (!length(match)) {
      problems <- c(problems, sprintf("%s: %s", label(row), row$detail))
      next
    }
    entry <- expected[match[1], ]
    used[match[1]] <- TRUE
    ok <- row$status %in% strsplit(entry$status, "|", fixed = TRUE)[[1]] &&
      (is.na(entry$quon_error) || (!is.na(row$quon_error) && grepl(entry$quon_error, row$quon_error))) &&
      (is.na(entry$detail) || identical(row$detail, entry$detail))
    if (!ok) {
      problems <- c(problems, sprintf("%s, listed as %s (%s): %s", label(row), entry$status, entry$reason,
                                      row$detail))
    }
  }
  stale <- expected$file %in% results$key & !used
  c(problems, sprintf("%s [%s]: listed as %s but reads equal; take it off the list",
                      expected$file[stale], expected$sheet[stale], expected$status[stale]))
}

check_corpus <- function(corpus) {
  skip_unless_readxl_reference()
  skip_if_not_installed("processx")
  dir <- corpus_dir(corpus)
  files <- conformance_files(dir)
  expect_gt(length(files), 100)
  files <- files[!file.path(corpus, basename(files)) %in% conformance_slow]
  results <- conformance_isolated(files, test_path("helper-conformance.R"))
  results$key <- file.path(corpus, basename(results$file))
  expect_setequal(unique(results$key), file.path(corpus, basename(files)))
  problems <- conformance_problems(results, conformance_expected[startsWith(conformance_expected$file, corpus), ])
  expect(length(problems) == 0L,
         paste(c(sprintf("%d sheets differ from readxl or are not on the list:", length(problems)), problems),
               collapse = "\n"))
}

test_that("every sheet of the excel-written corpus reads as readxl reads it", {
  check_corpus("excel-written")
})

test_that("every sheet of the apache-poi corpus reads as readxl reads it, or fails as listed", {
  check_corpus("apache-poi")
})

test_that("every sheet of the legacy .xls corpus reads as readxl reads it, or fails as listed", {
  check_corpus("apache-poi-xls")
})

test_that("a workbook that repeats one 1 MiB shared string 12,000 times reads", {
  path <- corpus_dir("apache-poi", "poc-shared-strings.xlsx")
  x <- read_xlsx(path, .name_repair = "minimal")
  expect_identical(dim(x), c(3998L, 3L))
  cells <- unique(c(names(x), unlist(x, use.names = FALSE)))
  expect_length(cells, 1L)
  expect_identical(nchar(cells), 1048576L)
})
