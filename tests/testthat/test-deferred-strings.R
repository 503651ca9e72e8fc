# Character columns whose strings are made on first use. QUON_DEFERRED_STRINGS
# (always, never) overrides the rule for these tests, so that small fixtures
# take the deferred path; the results must be the same either way.

with_deferral <- function(mode, expr) {
  old <- Sys.getenv("QUON_DEFERRED_STRINGS", unset = NA)
  Sys.setenv(QUON_DEFERRED_STRINGS = mode)
  on.exit(if (is.na(old)) Sys.unsetenv("QUON_DEFERRED_STRINGS") else Sys.setenv(QUON_DEFERRED_STRINGS = old))
  force(expr)
}

# "plain", or how many of a deferred vector's strings are made ("all" once
# every one is).
deferral_state <- function(x) {
  line <- capture.output(.Internal(inspect(x)))[1]
  if (!grepl("quon deferred strings", line, fixed = TRUE)) return("plain")
  if (grepl("all [0-9]+ made", line)) return("all")
  sub(".*strings, ([0-9]+) of .*", "\\1", line)
}

# Every kind of cell a character column can hold: repeated and padded
# shared strings, inline and formula strings, whole, fractional and huge
# numbers, dates, booleans, errors, an NA text, an empty shared string,
# texts beyond ASCII and gaps.
mixed_rows <- function() {
  grid_rows(
    A = list(txt("head"), sst(0), sst(1), sst(0), inl("<t> inline </t>"), num("0.1"), num("12345678901234567"),
             dated("45000"), bool("1"), bool("0"), err(), sst(2), NULL, sst(3), txt("caf\u00e9"), num("-0.5"),
             sst(4), sst(1)),
    B = list(txt("other"), num("1"), sst(0), NULL, sst(1), sst(1), sst(0), num("2"), sst(0), sst(1), sst(0),
             sst(1), sst(0), sst(1), sst(0), sst(1), sst(0), sst(1))
  )
}
mixed_strings <- c(si("alpha"), si("  padded  "), si("NA"), si(""), si("\u00e9t\u00e9"))

test_that("a deferred column reads as the column filled at once, whatever the arguments", {
  path <- sheet_file(mixed_rows(), strings = mixed_strings)
  cases <- list(
    list(),
    list(col_names = FALSE),
    list(trim_ws = FALSE, na = c("NA", "alpha")),
    list(col_types = c("text", "text")),
    list(col_types = c("text", "numeric")),
    list(skip = 3L, n_max = 6L),
    list(range = "A5:B12", col_names = FALSE),
    list(col_types = c("text", "skip"))
  )
  for (args in cases) {
    eager <- with_deferral("never", suppressMessages(suppressWarnings(do.call(quon::read_xlsx, c(list(path), args)))))
    deferred <- with_deferral("always", suppressMessages(suppressWarnings(do.call(quon::read_xlsx, c(list(path), args)))))
    label <- deparse(args)
    text_columns <- vapply(deferred, is.character, TRUE)
    expect_true(any(text_columns), label = label)
    expect_true(all(vapply(deferred[text_columns], deferral_state, "") == "0"), label = label)
    expect_true(all(vapply(eager, deferral_state, "") == "plain"), label = label)
    expect_identical(deferred, eager, label = label)
  }
})

test_that("the whole sheet list and .xls sheets defer the same way", {
  path <- sheet_file(mixed_rows(), strings = mixed_strings)
  expect_identical(with_deferral("always", quon::read_xlsx_sheets(path)),
                   with_deferral("never", quon::read_xlsx_sheets(path)))
  xls <- write_xls(list(S = list(xls_text(1, 1, "h"), xls_text(2, 1, "a"), xls_label(3, 1, " b "),
                                  xls_number(4, 1, 2.5), xls_bool(5, 1, TRUE), xls_text(6, 1, "a"))))
  deferred <- with_deferral("always", quon::read_xls(xls))
  expect_identical(deferral_state(deferred[[1]]), "0")
  expect_identical(deferred, with_deferral("never", quon::read_xls(xls)))
})

test_that("a deferred vector behaves as any character vector", {
  path <- sheet_file(mixed_rows(), strings = mixed_strings)
  plain <- with_deferral("never", quon:::read_native(path))[[1]]
  read <- function() with_deferral("always", quon:::read_native(path))[[1]]

  # Single elements and small subsets are made alone, and kept.
  x <- read()
  expect_identical(x[2], plain[2])
  expect_identical(x[c(5, 1, 5)], plain[c(5, 1, 5)])
  expect_identical(deferral_state(x), "0")
  expect_identical(x[[3]], plain[[3]])
  expect_identical(deferral_state(x), "1")
  # Subsets R treats specially go through R's own subsetting.
  expect_identical(x[c(0, 2, NA, 40)], plain[c(0, 2, NA, 40)])
  expect_identical(x[-1], plain[-1])
  expect_identical(x[c(TRUE, FALSE)], plain[c(TRUE, FALSE)])
  expect_identical(x[2.9], plain[2.9])
  # Whole-vector functions make every string, then the texts are freed.
  x <- read()
  expect_identical(sort(x, na.last = TRUE), sort(plain, na.last = TRUE))
  expect_identical(deferral_state(x), "all")
  expect_identical(x, plain)
  x <- read()
  expect_identical(paste(x), paste(plain))
  expect_identical(nchar(x, type = "bytes"), nchar(plain, type = "bytes"))
  expect_identical(x == "alpha", plain == "alpha")
  expect_identical(unique(read()), unique(plain))
  expect_identical(match("alpha", read()), match("alpha", plain))

  # Modifying a copy leaves the original alone; modifying in place works
  # before and after the strings are made.
  x <- read()
  y <- x
  y[2] <- "changed"
  expect_identical(x, plain)
  expect_identical(y[2], "changed")
  expect_identical(y[-2], plain[-2])
  x <- read()
  x[3] <- "set"
  x[[4]] <- NA
  expected <- plain
  expected[3] <- "set"
  expected[[4]] <- NA
  expect_identical(x, expected)
  x <- read()
  invisible(x[])
  x[1] <- "again"
  expected <- plain
  expected[1] <- "again"
  expect_identical(x, expected)
})

test_that("a deferred vector is saved as a plain character vector", {
  path <- sheet_file(mixed_rows(), strings = mixed_strings)
  plain <- with_deferral("never", quon:::read_native(path))
  deferred <- with_deferral("always", quon:::read_native(path))
  for (version in 2:3) {
    bytes <- serialize(deferred, NULL, version = version)
    expect_identical(bytes, serialize(plain, NULL, version = version))
    expect_false(length(grepRaw("deferred_strings", bytes)) > 0)
  }
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(with_deferral("always", quon:::read_native(path)), file)
  loaded <- readRDS(file)
  expect_identical(loaded, plain)
  expect_identical(deferral_state(loaded[[1]]), "plain")
})

test_that("garbage collection frees deferred vectors, and keeps those still in use", {
  path <- sheet_file(mixed_rows(), strings = mixed_strings)
  plain <- with_deferral("never", quon:::read_native(path))[[1]]
  keep <- with_deferral("always", quon:::read_native(path))[[1]]
  partly <- with_deferral("always", quon:::read_native(path))[[1]]
  invisible(partly[[2]])
  for (i in 1:50) invisible(with_deferral("always", quon:::read_native(path))[[1]][[i %% 17 + 1]])
  gc(full = TRUE)
  gc(full = TRUE)
  expect_identical(keep, plain)
  expect_identical(partly, plain)
})

test_that("tall columns of distinct texts are deferred by default, repeated texts and short columns are not", {
  n <- 5000L
  rows <- grid_rows(
    A = c(list(txt("id")), lapply(seq_len(n), function(i) sst(i - 1L))),
    B = c(list(txt("category")), lapply(seq_len(n), function(i) sst(n + i %% 7L))),
    C = c(list(txt("measure")), lapply(seq_len(n), function(i) if (i %% 50L == 0L) txt("n/a") else num(i / 7)))
  )
  strings <- c(si(sprintf("ID-%06d", seq_len(n))), si(sprintf("category %d", 0:6)))
  path <- sheet_file(rows, strings = strings)
  withr_unset <- Sys.getenv("QUON_DEFERRED_STRINGS", unset = NA)
  Sys.unsetenv("QUON_DEFERRED_STRINGS")
  on.exit(if (!is.na(withr_unset)) Sys.setenv(QUON_DEFERRED_STRINGS = withr_unset))
  out <- quon::read_xlsx(path)
  expect_identical(vapply(out, deferral_state, "", USE.NAMES = TRUE), c(id = "0", category = "plain", measure = "0"))
  expect_identical(out$id, sprintf("ID-%06d", seq_len(n)))
  expect_identical(out, with_deferral("never", quon::read_xlsx(path)))
  expect_identical(out$measure[c(50, 7)], c("n/a", "1"))
  short <- quon::read_xlsx(path, n_max = 100)
  expect_true(all(vapply(short, deferral_state, "") == "plain"))

  old <- options(quon.deferred_strings = FALSE)
  on.exit(options(old), add = TRUE)
  expect_true(all(vapply(quon::read_xlsx(path), deferral_state, "") == "plain"))
  options(quon.deferred_strings = "yes")
  expect_error(quon::read_xlsx(path), "option 'quon.deferred_strings' must be TRUE or FALSE")
})
