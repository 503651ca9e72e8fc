# Password-protected xlsx workbooks: decrypted in memory with the password
# given, or with the application's default password when none is, and read
# as any workbook is. The password never appears in a message.

encrypted <- function(name) corpus_dir("encrypted", name)

# The corpus's encrypted workbooks and their passwords (its README).
encrypted_cases <- list(
  list(file = c("encrypted", "protect.xlsx"), password = "VelvetSweatshop", given = FALSE),
  list(file = c("apache-poi", "58616.xlsx"), password = "VelvetSweatshop", given = FALSE),
  list(file = c("encrypted", "60320-protected.xlsx"), password = "Test001!!", given = TRUE),
  list(file = c("encrypted", "protected_sha512.xlsx"), password = "this is a test", given = TRUE)
)

test_that("every encrypted workbook of the corpus reads as readxl 1.6.0 reads it with its password", {
  skip_unless_readxl_reference()
  # tools/install-deps.sh puts a recent rlang beside the reference readxl.
  skip_if(packageVersion("rlang") < "1.1.0", "readxl 1.6.0 decrypts with functions of rlang 1.1.0 and later")
  for (case in encrypted_cases) {
    path <- do.call(corpus_dir, as.list(case$file))
    # The default password need not be given; any other must.
    password <- if (case$given) case$password else NULL
    sheets <- excel_sheets(path, password = password)
    expect_identical(sheets, readxl::excel_sheets(path, password = case$password), info = path)
    for (sheet in seq_along(sheets)) {
      ours <- read_excel(path, sheet = sheet, password = password, .name_repair = "minimal")
      theirs <- suppressMessages(readxl::read_xlsx(path, sheet = sheet, password = case$password,
                                                   guess_max = conformance_guess_max, .name_repair = "minimal"))
      # After the normalisations of the conformance test, what remains are
      # two differences it lists for unencrypted workbooks too: readxl
      # drops a rich text's runs that hold only a space, and does not trim
      # white space that starts with a carriage return.
      left <- conformance_differences(ours, theirs)
      known <- if (identical(case$file[2], "58616.xlsx") && sheet == 1) paste(
        'cells (2): row 16 col 1 quon "Order/Lot #" readxl "Order/Lot#";',
        'row 69 col 12 quon "\u2206DEN \u2206DOT" readxl "\u2206DEN \u2206DOT\\r\\n"') else character()
      expect(identical(left, known),
             paste(c(path, sheet, left), collapse = "\n"))
    }
  }
})

test_that("a password may be a function, the bytes may be a raw vector, and every reader takes it", {
  path <- encrypted("protected_sha512.xlsx")
  expected <- read_xlsx(path, password = "this is a test")
  expect_identical(read_xlsx(path, password = function() "this is a test"), expected)
  expect_identical(read_xls(readBin(path, raw(), file.size(path)), password = "this is a test"), expected)
  expect_identical(read_xlsx_sheets(path, password = "this is a test")[[1]], expected)
  # A password given for a workbook that needs none is not used.
  example <- system.file("extdata", "example.xlsx", package = "quon")
  expect_identical(read_xlsx(example, password = "unused"), read_xlsx(example))
})

test_that("a missing or wrong password says so, and no message shows the password", {
  path <- encrypted("protected_sha512.xlsx")
  # Made at run time, so that the test's own code on the stack does not
  # hold the text.
  secret <- paste0("s3cr", "et-", 6 * 7)
  expect_error(read_excel(path), sprintf(
    "'%s' is password-protected: give its password as `password` (a string, or a function that returns one, such as askpass::askpass)",
    path), fixed = TRUE)
  for (reader in list(read_xlsx, read_xlsx_sheets, excel_sheets)) {
    calls <- NULL
    message <- tryCatch(withCallingHandlers(reader(path, password = secret),
                                            error = function(e) calls <<- sys.calls()),
                        error = conditionMessage)
    expect_identical(message, sprintf("'%s' is password-protected, and the password given does not open it", path))
    # The calls on the stack when the error is raised, as traceback() would
    # show them, hold the password's name, never its value.
    expect_false(any(grepl(secret, vapply(calls, function(call) paste(deparse(call), collapse = " "), ""),
                           fixed = TRUE)))
  }
  expect_error(read_xlsx(path, password = c("a", "b")), "`password` must be NULL, a single string, or a function",
               fixed = TRUE)
  expect_error(read_xlsx(path, password = NA_character_), "`password` must be NULL", fixed = TRUE)
  expect_error(read_xlsx(path, password = function() stop(secret)),
               "`password`: the function given did not return a password.", fixed = TRUE)
  failure <- tryCatch(read_xlsx(path, password = function() stop(secret)), error = conditionMessage)
  expect_false(grepl(secret, failure, fixed = TRUE))
})

test_that("a damaged encrypted workbook ends in a clean error naming the damage", {
  path <- encrypted("protected_sha512.xlsx")
  bytes <- readBin(path, raw(), file.size(path))
  # The encrypted package's bytes change: the integrity check fails before
  # anything is decrypted. Cut short, the compound file itself is damaged.
  flipped <- bytes
  tail_byte <- length(bytes) - 600L
  flipped[tail_byte] <- xor(flipped[tail_byte], as.raw(0xFF))
  for (damaged in list(flipped, bytes[seq_len(length(bytes) %/% 2)])) {
    message <- tryCatch({
      read_xlsx(damaged, password = "this is a test")
      NA_character_
    }, error = conditionMessage)
    expect_match(message, "^'raw vector' is (a password-protected workbook, but )?damaged")
  }
})

test_that("a password in the \"bytes\" encoding gets a message naming the argument, not its value", {
  secret <- paste0("s", "\xe9", "cret-", 6 * 7)
  Encoding(secret) <- "bytes"
  example <- system.file("extdata", "example.xlsx", package = "quon")
  expected <- paste0("`password` is a string in the \"bytes\" encoding, which cannot be read as text; ",
                     "give it in UTF-8 or the session's encoding.")
  readers <- list(read_xlsx = read_xlsx, read_xlsx_sheets = read_xlsx_sheets, xlsx_sheets = xlsx_sheets,
                  xlsx_names = xlsx_names, xlsx_tables = xlsx_tables)
  for (reader in names(readers)) {
    message <- tryCatch(readers[[reader]](example, password = secret), error = conditionMessage)
    expect_identical(message, expected, label = reader)
    expect_identical(tryCatch(readers[[reader]](example, password = function() secret), error = conditionMessage),
                     expected, label = paste(reader, "(a function)"))
  }
})

# A workbook with a defined name and a table, written here: the same
# package plain and encrypted (helper-encrypted.R). With `lost_sheet`, the
# first sheet's relationship points at a part the package does not hold.
named_workbook <- function(lost_sheet = FALSE) {
  workbook <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ',
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>',
    '<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Notes" sheetId="2" r:id="rId2"/></sheets>',
    '<definedNames><definedName name="Prices">Data!$B$1:$C$3</definedName></definedNames></workbook>'
  )
  rows <- c(row_xml(1, cell_xml("A1", "item", t = "str"), cell_xml("B1", "price", t = "str"), cell_xml("C1", "ok", t = "str")),
            row_xml(2, cell_xml("A2", "pen", t = "str"), cell_xml("B2", 1.5), cell_xml("C2", 1, t = "b")),
            row_xml(3, cell_xml("A3", "ink", t = "str"), cell_xml("B3", 7), cell_xml("C3", 0, t = "b")))
  sheet_rels <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" ',
    'Target="../tables/table1.xml"/></Relationships>'
  )
  table <- paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Stock" ',
    'displayName="Stock" ref="A1:B3"><tableColumns count="2"><tableColumn id="1" name="what"/>',
    '<tableColumn id="2" name="cost"/></tableColumns></table>'
  )
  extra <- list("xl/worksheets/_rels/sheet1.xml.rels" = sheet_rels, "xl/tables/table1.xml" = table)
  if (lost_sheet) extra[["xl/_rels/workbook.xml.rels"]] <- relationships_xml(c("worksheets/lost.xml", "worksheets/sheet2.xml"))
  path <- write_xlsx(list(Data = sheet_xml(rows), Notes = sheet_xml(row_xml(1, cell_xml("A1", 9)))), workbook = workbook,
                     extra = extra)
  list(plain = path, encrypted = write_encrypted_xlsx(file_bytes(path), "pw"))
}

test_that("a named range of an encrypted workbook reads as in the plain workbook, and errors name the file", {
  skip_without_encryption_writer()
  book <- named_workbook()
  for (range in c("Prices", "Stock")) {
    expect_identical(read_xlsx(book$encrypted, range = range, password = "pw"), read_xlsx(book$plain, range = range),
                     info = range)
  }
  expect_identical(read_xlsx(book$encrypted, range = "Prices", password = function() "pw")$price, c(1.5, 7))
  expect_error(read_xlsx(book$encrypted, range = "Prices"), sprintf("'%s' is password-protected: give its password",
                                                                    book$encrypted), fixed = TRUE)
  expect_error(read_xlsx(book$encrypted, range = "Missing", password = "pw"),
               sprintf("`range` \"Missing\" is neither a cell range nor a name in '%s'", book$encrypted), fixed = TRUE)
  # The read takes the decrypted package, and still names the file, or
  # the raw vector, that it came from.
  damaged <- named_workbook(lost_sheet = TRUE)$encrypted
  for (path in list(damaged, file_bytes(damaged))) {
    name <- if (is.raw(path)) "raw vector" else path
    expect_error(read_xlsx(path, range = "Prices", password = "pw"),
                 sprintf("'%s' is damaged: part 'xl/worksheets/lost.xml' of sheet 'Data' is missing from the archive",
                         name), fixed = TRUE)
  }
})

# With QUON_TIMING set, every decryption is a phase of its own, which a
# child R process prints: a read of a named range decrypts the package
# once, where it used to decrypt it to find the name and again to read.
test_that("a read of an encrypted workbook decrypts it once, whatever its range", {
  skip_without_encryption_writer()
  book <- named_workbook()
  decryptions <- function(range) {
    code <- sprintf(".libPaths(%s); invisible(quon::read_xlsx(%s, range = %s, password = 'pw'))",
                    paste(deparse(.libPaths()), collapse = ""), deparse(book$encrypted), deparse(range))
    err <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = FALSE,
                                    stderr = TRUE, env = "QUON_TIMING=1"))
    sum(grepl("^quon timing: decrypt ", err))
  }
  for (range in c("Prices", "Stock", "Data!B1:C3")) expect_identical(decryptions(range), 1L, info = range)
})
