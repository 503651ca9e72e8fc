# quon_example() and the workbooks it names. Every help page and article
# reads these files, so each must be shipped, found by name, readable sheet
# by sheet, and hold what man/quon_example.Rd says it holds.

test_that("quon_example() lists the documented examples, sorted, and gives each one's path", {
  examples <- quon_example()
  # The names man/quon_example.Rd describes: a file that the build leaves
  # out, or one added without a line in that table, fails here.
  expect_identical(examples, c("deliveries-1904.xlsx", "deliveries.xlsx", "example.xlsx",
                               "harvest.xlsx", "inventory.xls", "sales.xlsx"))
  folder <- normalizePath(system.file("extdata", package = "quon"))
  for (name in examples) {
    path <- quon_example(name)
    expect_true(file.exists(path), label = name)
    expect_identical(basename(path), name)
    expect_identical(normalizePath(dirname(path)), folder)
  }
})

test_that("a name that is no example is an error that lists the examples", {
  # Case and folders matter: only a listed name is an example, also on a
  # file system that ignores case or where the name leads out of extdata.
  for (name in c("orders.xlsx", "EXAMPLE.XLSX", "../DESCRIPTION", "extdata/example.xlsx", "")) {
    error <- expect_error(quon_example(name), class = "simpleError")
    expect_match(conditionMessage(error), sprintf("`path` \"%s\" is not an example workbook", name), fixed = TRUE)
    expect_match(conditionMessage(error), paste0("\"", quon_example(), "\"", collapse = ", "), fixed = TRUE)
    expect_null(conditionCall(error))
  }
  for (path in list(1, c("example.xlsx", "sales.xlsx"), NA_character_, character(), TRUE)) {
    expect_error(quon_example(path), "`path` must be NULL (to list the examples) or the name of one example",
                 fixed = TRUE)
  }
})

test_that("every sheet of every example reads without a warning", {
  for (name in quon_example()) {
    path <- quon_example(name)
    sheets <- suppressMessages(expect_no_warning(read_xlsx_sheets(path)))
    expect_identical(names(sheets), xlsx_sheets(path), label = name)
    for (sheet in names(sheets)) {
      expect_s3_class(sheets[[sheet]], "tbl_df")
      expect_gt(ncol(sheets[[sheet]]), 0)
    }
  }
})

test_that("the 1900 and 1904 workbooks hold other numbers for the same dates and read alike", {
  d1900 <- quon_example("deliveries.xlsx")
  d1904 <- quon_example("deliveries-1904.xlsx")
  # The cells themselves differ by the 1462 days between the systems'
  # origins; without that the comparison below would prove nothing.
  serials <- function(path) {
    suppressWarnings(read_xlsx(path, range = "C2:D11", col_names = c("due", "delivered"), col_types = "numeric"))
  }
  difference <- serials(d1900) - serials(d1904)
  expect_identical(difference$due, rep(1462, 10))
  expect_identical(difference$delivered, c(rep(1462, 9), NA))

  expect_identical(read_xlsx_sheets(d1904), read_xlsx_sheets(d1900))
  deliveries <- read_xlsx(d1904)
  expect_identical(deliveries$due[c(1, 10)], as.POSIXct(c("2025-04-14", "2025-05-01"), tz = "UTC"))
  expect_identical(deliveries$delivered[c(1, 7, 10)],
                   as.POSIXct(c("2025-04-14 06:40", "2025-04-24 07:45", NA), tz = "UTC"))
  holidays <- read_xlsx(d1904, sheet = "Holidays")
  expect_identical(format(holidays$date[holidays$holiday == "Easter Monday"]), "2025-04-21")
})

test_that("harvest.xlsx needs skip, n_max and col_names, and its merged header fills", {
  path <- quon_example("harvest.xlsx")
  columns <- c("plot", "variety", "sown", "rep1", "rep2", "rep3", "spacer", "protein", "moisture")
  plots <- read_xlsx(path, skip = 5, n_max = 12, col_names = columns)
  expect_identical(dim(plots), c(12L, 9L))
  expect_identical(plots$plot, as.numeric(101:112))
  expect_identical(plots$sown[1], as.POSIXct("2024-10-07", tz = "UTC"))
  expect_identical(which(is.na(plots$rep3)), 7L)
  expect_true(all(is.na(plots$spacer)))
  # A range says the same as skip and n_max.
  expect_identical(read_xlsx(path, range = "A6:I17", col_names = columns), plots)

  # Without n_max the footnotes below the data become rows, and make the
  # plot column text.
  unbounded <- read_xlsx(path, skip = 5, col_names = columns)
  expect_identical(nrow(unbounded), 15L)
  expect_type(unbounded$plot, "character")
  expect_match(unbounded$plot[15], "^Plot 107, rep 3")

  # The two header rows: merged groups over columns, names merged down.
  header <- read_xlsx(path, range = "A4:I5", col_names = FALSE, fill_merged = TRUE, .name_repair = "minimal")
  expect_identical(unname(unlist(header[1, ])),
                   c("plot", "variety", "sown", rep("Grain yield (t/ha)", 3), NA, rep("Grain quality", 2)))
  expect_identical(unname(unlist(header[2, ])),
                   c("plot", "variety", "sown", "rep 1", "rep 2", "rep 3", NA, "protein (%)", "moisture (%)"))
})

test_that("inventory.xls reads its sheets' dates, numbers, texts and empty cells", {
  path <- quon_example("inventory.xls")
  sheets <- read_xlsx_sheets(path)
  expect_identical(names(sheets), c("Stock", "Suppliers", "Counts"))
  stock <- sheets$Stock
  expect_identical(vapply(stock, function(column) class(column)[1], ""),
                   c(code = "character", item = "character", supplier = "character", unit_cost = "numeric",
                     on_hand = "numeric", last_counted = "POSIXct", discontinued = "logical"))
  expect_identical(stock$code[is.na(stock$unit_cost)], "FX-1120")
  expect_identical(stock$code[stock$discontinued], c("FX-1120", "PT-0507"))
  expect_identical(stock$unit_cost[4], 17.95)
  expect_identical(stock$last_counted[8], as.POSIXct("2003-02-28", tz = "UTC"))
  suppliers <- sheets$Suppliers
  expect_identical(suppliers$supplier[2], "M\u00fcller Beschl\u00e4ge GmbH")
  expect_identical(suppliers$supplier[is.na(suppliers$contact)], "Aire Valley Paints")
  expect_identical(sheets$Counts$expected - sheets$Counts$counted, c(1, 0, 8, 0, 0, 1, 0, -4))
})

test_that("each example reads as readxl 1.6.0 reads it", {
  skip_unless_readxl_reference()
  # Every sheet as it is, but two that hold numbers in text columns, which
  # readxl shows with float noise ("9.109999999999999") where quon shows
  # the shortest text of the number (see the article coming from readxl):
  # those are read as their help page reads them.
  yields <- c("plot", "variety", "sown", "rep1", "rep2", "rep3", "spacer", "protein", "moisture")
  special <- list(
    "harvest.xlsx/Yields" = list(
      list(skip = 5, n_max = 12, col_names = yields),
      list(range = "A6:I17", col_names = yields, col_types = c(rep("guess", 6), "skip", "guess", "guess")),
      list(range = "A4:I5", col_names = FALSE)
    ),
    "sales.xlsx/Report" = list(list(skip = 1), list(range = "A3:B6", col_names = FALSE))
  )
  for (name in quon_example()) {
    path <- quon_example(name)
    for (sheet in xlsx_sheets(path)) {
      reads <- special[[paste0(name, "/", sheet)]]
      for (args in if (is.null(reads)) list(list()) else reads) {
        args <- c(list(path, sheet = sheet, guess_max = 1000), args)
        ours <- suppressMessages(do.call(quon::read_excel, args))
        theirs <- suppressMessages(do.call(readxl::read_excel, args))
        expect_identical(ours, theirs, label = paste(name, sheet, deparse(args[-1])))
      }
    }
  }
})
