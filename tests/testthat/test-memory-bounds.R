# Workbooks of a megabyte or two whose worksheet part inflates to hundreds
# of megabytes of padding, comments or trailing markup: a read holds no more
# than one row's markup at once, so their peak memory stays that of the
# same sheet without the padding. Each read runs in a child R process that
# reports its own peak resident memory.

# Peak resident memory (MB) of a child R that reads `path` with read_xlsx,
# and what the read gave (its dimensions, or its error).
child_read <- function(path, threads = 1) {
  code <- paste0(
    "out <- tryCatch(paste(dim(quon::read_xlsx('", path, "', col_names = FALSE, .name_repair = 'minimal')), ",
    "collapse = 'x'), error = function(e) conditionMessage(e)); ",
    "cat(out, '\\n', grep('^VmHWM', readLines('/proc/self/status'), value = TRUE), '\\n', sep = '')"
  )
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE, stderr = FALSE,
                 env = sprintf("QUON_THREADS=%d", threads))
  peak <- as.numeric(sub("^VmHWM:\\s*([0-9]+) kB.*", "\\1", grep("^VmHWM", out, value = TRUE))) / 1024
  list(result = out[1], peak = peak)
}

skip_without_proc <- function() {
  skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status to read peak memory from")
}

# The address space (VmPeak, KB) a child R takes to load quon and tibble:
# the base of a limit set just above what a read needs to start.
child_start_address_space <- function() {
  started <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(paste(
    "invisible(loadNamespace('quon')); invisible(loadNamespace('tibble'));",
    "cat(grep('^VmPeak', readLines('/proc/self/status'), value = TRUE))"))), stdout = TRUE)
  peak_kb <- as.numeric(sub("^VmPeak:\\s*([0-9]+) kB.*", "\\1", started))
  skip_if(length(peak_kb) != 1 || is.na(peak_kb), "the child's address space could not be read")
  peak_kb
}

# What a child R prints running `code` on one thread with its address
# space limited to `limit_kb`.
child_with_address_limit <- function(code, limit_kb) {
  rscript <- file.path(R.home("bin"), "Rscript")
  suppressWarnings(system2("sh", c("-c", shQuote(sprintf("ulimit -v %d && QUON_THREADS=1 %s -e %s",
                                                         as.integer(limit_kb), rscript, shQuote(code)))),
                           stdout = TRUE, stderr = TRUE))
}

sheet_head <- paste0('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
                     '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">')

# `mb` megabytes of one repeated text, written a megabyte at a time.
repeated <- function(write, text, mb) {
  piece <- rep(charToRaw(text), length.out = 2^20)
  for (i in seq_len(mb)) write(piece)
}

test_that("padding, comments and trailing markup of any size cost no memory", {
  skip_without_proc()
  two_rows <- function(write, between = NULL, before = NULL, after = NULL) {
    write(sheet_head)
    if (!is.null(before)) before(write)
    write("<sheetData>")
    write(row_xml(1, cell_xml("A1", 1)))
    if (!is.null(between)) between(write)
    write(row_xml(2, cell_xml("A2", 2)))
    write("</sheetData>")
    if (!is.null(after)) after(write)
    write("</worksheet>")
  }
  plain <- write_xlsx_streamed(function(write) two_rows(write))
  baseline <- child_read(plain)
  expect_identical(baseline$result, "2x1")
  mb <- 128
  bombs <- list(
    "white space between rows" = function(write) two_rows(write, between = function(w) repeated(w, " \n", mb)),
    "white space after an empty row" = function(write) two_rows(write, between = function(w) {
      w('<row r="3" ht="20" customHeight="1"/>')
      repeated(w, " ", mb)
    }),
    "white space before sheetData" = function(write) two_rows(write, before = function(w) repeated(w, "\t ", mb)),
    "a comment of rows between rows" = function(write) two_rows(write, between = function(w) {
      w("<!--")
      repeated(w, '<row r="7"><c r="A7"><v>99</v></c></row>', mb)
      w("-->")
    }),
    "markup after sheetData" = function(write) two_rows(write, after = function(w) {
      w("<mergeCells>")
      repeated(w, '<mergeCell ref="A1:B2"/>', mb)
      w("</mergeCells>")
    })
  )
  for (what in names(bombs)) {
    path <- write_xlsx_streamed(bombs[[what]])
    expect_lt(file.size(path), 4e6)
    for (threads in c(1, 2)) {
      got <- child_read(path, threads)
      expect_identical(got$result, "2x1", info = paste(what, threads))
      # Before, each of these held the padding (and a copy as the carry
      # grew): hundreds of megabytes over the baseline.
      expect_lt(got$peak, baseline$peak + 40, label = paste(what, threads, "threads: peak MB"))
    }
  }
})

test_that("a row with more markup than any application writes stops the read with an error naming it", {
  skip_without_proc()
  path <- write_xlsx_streamed(function(write) {
    write(sheet_head)
    write("<sheetData>")
    write(row_xml(1, cell_xml("A1", 1)))
    write('<row r="2"><c r="A2" t="inlineStr"><is><t>')
    repeated(write, "x", 160)
    write("</t></is></c></row></sheetData></worksheet>")
  })
  baseline <- child_read(write_xlsx_streamed(function(write) write(sheet_xml(row_xml(1, cell_xml("A1", 1))))))
  for (threads in c(1, 2)) {
    got <- child_read(path, threads)
    expect_identical(got$result, sprintf(paste0(
      "'%s': row 2 of sheet 'S' holds more than 64 MiB of markup, the most quon reads in one row; ",
      "no spreadsheet application writes such a row"), path), info = threads)
    # The carry stops at the limit: what it holds, and its last doubling.
    expect_lt(got$peak, baseline$peak + 120, label = paste(threads, "threads: peak MB"))
  }
})

test_that("memory refused during a read is an error naming the file, the part and the limit", {
  skip_without_proc()
  skip_on_os(c("windows", "mac"))
  # A row of 50 MB of text: below the row limit, but more than the child
  # may take under a limit set just above what R and quon need to start.
  path <- write_xlsx_streamed(function(write) {
    write(sheet_head)
    write('<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>')
    repeated(write, "y", 50)
    write("</t></is></c></row></sheetData></worksheet>")
  })
  peak_kb <- child_start_address_space()
  code <- paste0("cat(tryCatch(paste(dim(quon::read_xlsx('", path, "')), collapse = 'x'), ",
                 "error = function(e) conditionMessage(e)))")
  out <- child_with_address_limit(code, peak_kb + 30 * 1024)
  expect_match(paste(out, collapse = "\n"), paste0(
    "^'", path, "': not enough memory to read part 'xl/worksheets/sheet1.xml' \\([0-9.]+ (MiB|bytes) more were ",
    "needed; this session may use [0-9.]+ GiB\\)$"))
})

test_that("shared strings stream: padding and comments cost nothing, an oversized item is an error", {
  skip_without_proc()
  cells <- function(write) write(sheet_xml(row_xml(1, cell_xml("A1", 0, t = "s"), cell_xml("B1", 1, t = "s"))))
  strings_head <- '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
  plain <- write_xlsx_streamed(cells, strings = function(write) write(paste0(strings_head, "<si><t>a</t></si><si><t>b</t></si></sst>")))
  baseline <- child_read(plain)
  expect_identical(baseline$result, "1x2")
  padded <- write_xlsx_streamed(cells, strings = function(write) {
    write(paste0(strings_head, "<si><t>a</t></si>"))
    repeated(write, " ", 64)
    write("<!--")
    repeated(write, "<si><t>old</t></si>", 64)
    write("--><si><t>b</t></si></sst>")
  })
  for (threads in c(1, 2)) {
    got <- child_read(padded, threads)
    expect_identical(got$result, "1x2", info = threads)
    # Before, the part was held whole: 128 MB over the baseline.
    expect_lt(got$peak, baseline$peak + 40, label = paste(threads, "threads: peak MB"))
  }
  expect_identical(read_xlsx(padded, col_names = FALSE, .name_repair = "minimal"), setNames(tibble::tibble("a", "b"), c("", "")))
  oversized <- write_xlsx_streamed(cells, strings = function(write) {
    write(paste0(strings_head, "<si><t>a</t></si><si><t>"))
    repeated(write, "z", 80)
    write("</t></si></sst>")
  })
  got <- child_read(oversized)
  expect_identical(got$result, sprintf(paste0(
    "'%s': part 'xl/sharedStrings.xml' holds a string item of more than 64 MiB of markup, the most quon reads ",
    "in one item; no spreadsheet application writes such an item"), oversized))
  expect_lt(got$peak, baseline$peak + 120, label = "oversized item: peak MB")
})

test_that("a part held whole that claims more than any writer makes is refused before it is inflated", {
  skip_without_proc()
  styles <- zip_entry_streamed("xl/styles.xml", function(write) {
    write(sub("<cellXfs", "<!--", styles_xml(), fixed = TRUE))
    repeated(write, " ", 300)
  })
  parts <- list(
    "[Content_Types].xml" = content_types_xml(), "_rels/.rels" = root_relationships_xml(),
    "xl/workbook.xml" = workbook_xml("S"), "xl/_rels/workbook.xml.rels" = relationships_xml("worksheets/sheet1.xml", styles = TRUE),
    "xl/worksheets/sheet1.xml" = sheet_xml(row_xml(1, cell_xml("A1", 1)))
  )
  path <- write_zip(c(lapply(names(parts), function(name) zip_entry(name, parts[[name]])), list(styles)))
  got <- child_read(path)
  expect_match(got$result, sprintf(
    "^'%s': part 'xl/styles.xml' claims 300\\.[0-9] MiB, more than the 256 MiB quon reads of such a part; the file is damaged$",
    path))
  expect_lt(got$peak, 200, label = "peak MB")
})

# Peak resident memory (MB) of a child R that evaluates `code` (a string of
# R code whose value is printed on one line), and that line.
child_eval <- function(code) {
  wrapped <- paste0("out <- tryCatch(paste(", code, ", collapse = ','), error = function(e) conditionMessage(e)); ",
                    "cat(out, '\\n', grep('^VmHWM', readLines('/proc/self/status'), value = TRUE), '\\n', sep = '')")
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(wrapped)), stdout = TRUE, stderr = FALSE,
                 env = "QUON_THREADS=1")
  peak <- as.numeric(sub("^VmHWM:\\s*([0-9]+) kB.*", "\\1", grep("^VmHWM", out, value = TRUE))) / 1024
  list(result = out[1], peak = peak)
}

test_that("a table part that many relationships name is read once, and its padding costs nothing", {
  skip_without_proc()
  table_head <- paste0('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n')
  table_open <- paste0('<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" ',
                       'name="Padded" displayName="Padded" ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="a"/>')
  table_close <- '<tableColumn id="2" name="b"/></tableColumns>'
  # 48 MB of white space before the table element, inside its column list,
  # and after it, all read (before, whole) once per relationship.
  padded <- zip_entry_streamed("xl/tables/table1.xml", function(write) {
    write(table_head)
    repeated(write, " \n", 16)
    write(table_open)
    repeated(write, " ", 16)
    write(table_close)
    repeated(write, "<extLst/>", 16)
    write("</table>")
  }, level = 9L)
  # Column markup past the bound: the table is left out.
  crowded <- zip_entry_streamed("xl/tables/table2.xml", function(write) {
    write(paste0(table_head, sub("Padded", "Crowded", sub("Padded", "Crowded", table_open))))
    repeated(write, "<x/>", 20)
    write(paste0(table_close, "</table>"))
  }, level = 9L)
  type <- "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
  targets <- rep(c("table1.xml", "table2.xml"), each = 10)
  rels <- paste0('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
                 paste(sprintf('<Relationship Id="rId%d" Type="%stable" Target="../tables/%s"/>', seq_along(targets),
                               type, targets), collapse = ""), "</Relationships>")
  rows <- c(row_xml(1, cell_xml("A1", "a", t = "str"), cell_xml("B1", "b", t = "str")), row_xml(2, cell_xml("A2", 1)))
  parts <- list("[Content_Types].xml" = content_types_xml(), "_rels/.rels" = root_relationships_xml(),
                "xl/workbook.xml" = workbook_xml("Data"),
                "xl/_rels/workbook.xml.rels" = relationships_xml("worksheets/sheet1.xml"),
                "xl/worksheets/sheet1.xml" = sheet_xml(rows), "xl/worksheets/_rels/sheet1.xml.rels" = rels)
  entries <- lapply(names(parts), function(name) zip_entry(name, parts[[name]]))
  path <- write_zip(c(entries, list(padded, crowded)))
  expect_lt(file.size(path), 1e6)
  baseline <- child_eval(sprintf("nrow(quon::xlsx_tables('%s'))", write_xlsx()))
  listed <- child_eval(sprintf("quon::xlsx_tables('%s')$name", path))
  expect_identical(listed$result, "Padded")
  # The table left out is said to be.
  expect_warning(tables <- xlsx_tables(path), paste0(
    "'", path, "': 1 table part holds more than 16 MiB of markup before the end of its column list, the most quon ",
    "reads of a table; it is left out of the tables"), fixed = TRUE)
  expect_identical(tables$name, "Padded")
  # Before, 10 copies of the 112 MB part, one per relationship.
  expect_lt(listed$peak, baseline$peak + 60, label = "listing: peak MB")
  read <- child_eval(sprintf("dim(quon::read_xlsx('%s', range = 'Padded'))", path))
  expect_identical(read$result, "2,2")
  expect_lt(read$peak, baseline$peak + 60, label = "read by table name: peak MB")
})

test_that("sheet details give each sheet's buffers back before the next", {
  skip_without_proc()
  n <- 2000
  sheets <- stats::setNames(lapply(seq_len(n), function(i) sheet_xml(row_xml(1, cell_xml("A1", i)), dimension = "A1")),
                            paste0("S", seq_len(n)))
  path <- write_xlsx(sheets)
  baseline <- child_eval(sprintf("nrow(quon::xlsx_sheets('%s', details = TRUE))", write_xlsx()))
  got <- child_eval(sprintf("table(quon::xlsx_sheets('%s', details = TRUE)$dimension)", path))
  expect_identical(got$result, as.character(n))
  # Before, some 150 KB of stream buffers stayed taken for every sheet.
  expect_lt(got$peak, baseline$peak + 60, label = "peak MB")
})

test_that("memory refused during a listing is an error naming the file", {
  skip_without_proc()
  skip_on_os(c("windows", "mac"))
  # A workbook part of 100 MB of padding, which a listing holds whole.
  workbook <- zip_entry_streamed("xl/workbook.xml", function(write) {
    write(sub("<sheets>", "<sheets>", workbook_xml("S"), fixed = TRUE))
    repeated(write, " ", 100)
  }, level = 9L)
  parts <- list("[Content_Types].xml" = content_types_xml(), "_rels/.rels" = root_relationships_xml(),
                "xl/_rels/workbook.xml.rels" = relationships_xml("worksheets/sheet1.xml"),
                "xl/worksheets/sheet1.xml" = sheet_xml(row_xml(1, cell_xml("A1", 1))))
  path <- write_zip(c(lapply(names(parts), function(name) zip_entry(name, parts[[name]])), list(workbook)))
  peak_kb <- child_start_address_space()
  for (listing in c("xlsx_sheets", "xlsx_names", "xlsx_tables")) {
    code <- sprintf("cat(tryCatch(length(quon::%s('%s')), error = function(e) conditionMessage(e)))", listing, path)
    out <- child_with_address_limit(code, peak_kb + 30 * 1024)
    expect_match(paste(out, collapse = "\n"), paste0(
      "^'", path, "': not enough memory to read it \\([0-9.]+ (MiB|bytes) more were needed; this session may use ",
      "[0-9.]+ GiB\\)$"), label = listing)
  }
})

# A sheet of 256 columns, each a text over 16 numbers spread down 65,536
# rows: every row block of every column holds one cell, and each block's
# arrays (values, kinds, the texts of a character column's numbers) are
# touched a page here and there. Advised for transparent huge pages, the
# pool's slabs and the arena's blocks became resident 2 MiB at a time: a
# read of the 12 KB .xlsx or the 80 KB .xls peaked at 480-860 MB, where
# the result takes 128 MB and the read 270 MB in all.
test_that("a sparse sheet costs the pages it touches, huge pages or not", {
  skip_without_proc()
  setting <- "/sys/kernel/mm/transparent_hugepage/enabled"
  skip_if(file.exists(setting) && grepl("[always]", readLines(setting)[1], fixed = TRUE),
          "transparent huge pages are always on here: every mapping may take them, advised or not")
  rows <- round(seq(2, 65536, length.out = 16))
  columns <- 256
  letters <- vapply(seq_len(columns), cellranger::num_to_letter, "")
  xlsx <- write_xlsx(list(S = sheet_xml(c(
    row_xml(1, paste0(sprintf('<c r="%s1" t="inlineStr"><is><t>t</t></is></c>', letters), collapse = "")),
    vapply(rows, function(r) row_xml(r, paste0(sprintf('<c r="%s%d"><v>%d</v></c>', letters, r, r), collapse = "")), "")
  ))))
  xls <- write_xls(list(S = unlist(lapply(seq_len(columns), function(col) {
    c(list(xls_label(1, col, "t")), lapply(rows, function(r) xls_number(r, col, r)))
  }), recursive = FALSE)))
  baseline <- child_read(write_xlsx(list(S = sheet_xml(row_xml(1, cell_xml("A1", 1))))))
  result_mb <- 65536 * columns * 8 / 2^20
  for (path in c(xlsx, xls)) {
    for (threads in c(1, 2)) {
      got <- child_read(path, threads)
      what <- paste(tools::file_ext(path), threads, "threads")
      expect_identical(got$result, "65536x256", info = what)
      # Now: the result and 60 MB besides.
      expect_lt(got$peak, baseline$peak + 2 * result_mb, label = paste(what, ": peak MB"))
    }
  }
})

# Huge-page advice once went to memory that the C library's allocator had
# handed out; glibc then served later requests from its heap so marked, and
# a session's third and fourth reads of a wide sheet took five times the
# first's time and ten times its memory, clearing 2 MiB pages. Four reads in
# one child R on one thread: the peak stays the first read's (R's own heap
# grows a little over the second), the later reads fault no more pages
# than the first, and once no read has run for a while a collection gives
# back every block kept between reads, so that no mapping is left advised
# (the heap included). A read of the wide sheet takes the shared-string
# table, the stores, the deferred texts and the result from blocks of many
# sizes.
test_that("a session's repeated reads keep to the first read's memory and advise no heap", {
  skip_without_proc()
  skip_if_not(file.exists("/proc/self/smaps"), "no /proc/self/smaps to read the mappings' flags from")
  path <- wide_sheet()
  code <- paste0(
    "status <- function() { s <- readLines('/proc/self/status'); ",
    "as.numeric(sub('^VmHWM:\\\\s*([0-9]+) kB.*', '\\\\1', s[startsWith(s, 'VmHWM')])) / 1024 }; ",
    "faults <- function() as.numeric(strsplit(readLines('/proc/self/stat'), ' ')[[1]][10]); ",
    "peak <- faulted <- numeric(4); dims <- character(4); ",
    "for (i in 1:4) { f <- faults(); x <- quon::read_xlsx('", path, "', col_names = FALSE, .name_repair = 'minimal'); ",
    "faulted[i] <- faults() - f; dims[i] <- paste(dim(x), collapse = 'x'); rm(x); invisible(gc()); peak[i] <- status() }; ",
    "kept <- sum(.Call(quon:::C_kept_memory)); Sys.sleep(2.2); invisible(gc()); ",
    "s <- readLines('/proc/self/smaps'); advised <- sum(grepl('\\\\bhg\\\\b', s[startsWith(s, 'VmFlags:')])); ",
    "cat(dims, '\\n', peak, '\\n', faulted, '\\n', kept, sum(.Call(quon:::C_kept_memory)), advised, '\\n')"
  )
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE, stderr = FALSE,
                 env = "QUON_THREADS=1")
  figures <- lapply(strsplit(trimws(out), " +"), identity)
  expect_length(figures, 4)
  expect_identical(figures[[1]], rep("1000x1000", 4))
  peak <- as.numeric(figures[[2]])
  faulted <- as.numeric(figures[[3]])
  kept <- as.numeric(figures[[4]])
  expect_lt(max(peak), 1.25 * peak[1], label = "the session's peak after four reads (MB)")
  expect_true(all(faulted[2:4] <= faulted[1]), info = paste("page faults per read:", toString(faulted)))
  expect_gt(kept[1], 0, label = "bytes kept for the next read")
  expect_identical(kept[2:3], c(0, 0), info = "bytes kept, and mappings advised, once idle and collected")
})

# The idle release must come round again after each read, however the
# collection that runs it goes: here the hook dies with objects finalized
# before and after it in R's list of weak references (a read's deferred
# columns, an environment registered before the last collection), which
# once lost the hook, so that the first idle release was also the last.
test_that("memory kept between reads is released after every idle spell, not only the first", {
  skip_without_proc()
  path <- wide_sheet(400L, 1000L)
  code <- paste0(
    "kept <- numeric(3); ",
    "for (i in 1:3) { e <- new.env(); reg.finalizer(e, function(e) NULL); invisible(gc()); ",
    "x <- quon::read_xlsx('", path, "', col_names = FALSE, .name_repair = 'minimal'); ",
    "held <- sum(.Call(quon:::C_kept_memory)); rm(x, e); Sys.sleep(2.1); invisible(gc()); ",
    "kept[i] <- sum(.Call(quon:::C_kept_memory)); cat(held > 0, '') }; cat(kept, '\\n')"
  )
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE, stderr = FALSE,
                 env = "QUON_THREADS=1")
  expect_identical(strsplit(trimws(out), " +")[[1]], c(rep("TRUE", 3), rep("0", 3)))
})
