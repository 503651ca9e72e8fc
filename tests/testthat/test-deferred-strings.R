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
mixed_cells <- function() {
  list(sst(0), sst(1), sst(0), inl("<t> inline </t>"), num("0.1"), num("12345678901234567"), dated("45000"),
       bool("1"), bool("0"), err(), sst(2), NULL, sst(3), txt("caf\u00e9"), num("-0.5"), sst(4), sst(1))
}
mixed_rows <- function() {
  grid_rows(
    A = c(list(txt("head")), mixed_cells()),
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
  # So are subsets of any indices R resolves, none of them kept.
  expect_identical(x[c(0, 2, NA, 40)], plain[c(0, 2, NA, 40)])
  expect_identical(x[-1], plain[-1])
  expect_identical(x[c(TRUE, FALSE)], plain[c(TRUE, FALSE)])
  expect_identical(x[2.9], plain[2.9])
  expect_identical(deferral_state(x), "1")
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
  # Half a column is index work.
  expect_identical(deferral_state(head(out$id, n / 2)), "0")
  expect_identical(deferral_state(out$id), "0")
  expect_identical(out$id, sprintf("ID-%06d", seq_len(n)))
  expect_identical(out, with_deferral("never", quon::read_xlsx(path)))
  expect_identical(out$measure[c(50, 7)], c("n/a", "1"))
  expect_identical(out[n:1, ], with_deferral("never", quon::read_xlsx(path))[n:1, ])
  short <- quon::read_xlsx(path, n_max = 100)
  expect_true(all(vapply(short, deferral_state, "") == "plain"))

  old <- options(quon.deferred_strings = FALSE)
  on.exit(options(old), add = TRUE)
  expect_true(all(vapply(quon::read_xlsx(path), deferral_state, "") == "plain"))
  options(quon.deferred_strings = "yes")
  expect_error(quon::read_xlsx(path), "option 'quon.deferred_strings' must be TRUE or FALSE")
})

# A sheet of many short columns makes as many strings as one tall column:
# there, a column is deferred from a few hundred new strings. 400 rows of
# 1,000 columns hold 266,800 texts; 30 columns of them hold 8,000, and each
# column is too short alone.
test_that("a wide sheet's short columns of distinct texts are deferred, a narrow one's are not", {
  unset <- Sys.getenv("QUON_DEFERRED_STRINGS", unset = NA)
  Sys.unsetenv("QUON_DEFERRED_STRINGS")
  on.exit(if (!is.na(unset)) Sys.setenv(QUON_DEFERRED_STRINGS = unset))
  wide <- wide_sheet(400L, 1000L)
  out <- quon::read_xlsx(wide, col_names = FALSE, .name_repair = "minimal")
  states <- vapply(out, deferral_state, "")
  expect_identical(unname(states), rep(c("0", "0", "plain"), length.out = 1000L))
  expect_identical(out[[1000]][400], "r400c1000")
  expect_identical(out, with_deferral("never", quon::read_xlsx(wide, col_names = FALSE, .name_repair = "minimal")))
  narrow <- quon::read_xlsx(wide_sheet(400L, 30L), col_names = FALSE, .name_repair = "minimal")
  expect_true(all(vapply(narrow, deferral_state, "") == "plain"))
  expect_identical(narrow[[29]][1:2], c("r1c29", "r2c29"))
})

# A column of every kind of cell, tall enough that its subsets stay
# deferred (a subset of a few dozen elements is made at once): the mixed
# cells twelve times over, 204 rows.
tall_mixed <- function() {
  path <- sheet_file(grid_rows(A = c(list(txt("head")), rep(mixed_cells(), 12))), strings = mixed_strings)
  list(path = path, plain = with_deferral("never", quon:::read_native(path))[[1]],
       read = function() with_deferral("always", quon:::read_native(path))[[1]])
}

test_that("subsets stay deferred and read as the plain vector's, whatever the indices", {
  fixture <- tall_mixed()
  plain <- fixture$plain
  n <- length(plain)
  expect_identical(n, 204L)
  set.seed(31)
  # Each index vector, and whether its subset stays deferred (more than a
  # few elements).
  cases <- list(
    integer = list(1:150, TRUE),
    double = list(as.double(3:120), TRUE),
    fractions = list(seq(1.5, 100.5, by = 1), TRUE),
    with_na = list(c(NA, 1:100, NA), TRUE),
    double_na = list(c(NA_real_, NaN, Inf, 1:100), TRUE),
    # An index beyond the largest integer keeps them all doubles, fractions
    # and all, as R hands them over.
    beyond_integers = list(c(seq(0.5, 100.5, by = 1), NA, NaN, -Inf, 3e9), TRUE),
    out_of_range = list(c(1:100, n + 1L, n + 50L), TRUE),
    repeated = list(rep(c(3L, 12L), 50), TRUE),
    reversed = list(n:1, TRUE),
    shuffled = list(sample(n), TRUE),
    zeros = list(c(0L, 1:100, 0L), TRUE),
    negative = list(-(1:10), TRUE),
    negative_double = list(-c(2, 4.5), TRUE),
    logical = list(c(TRUE, FALSE, NA), TRUE),
    empty = list(integer(), FALSE),
    few = list(c(5, 1, 5, 40), FALSE),
    few_na = list(c(0, 2, NA, 400), FALSE),
    null = list(NULL, FALSE)
  )
  x <- fixture$read()
  for (name in names(cases)) {
    i <- cases[[name]][[1]]
    sub <- x[i]
    expect_identical(deferral_state(sub) == "0", cases[[name]][[2]], label = name)
    expect_identical(sub, plain[i], label = name)
  }
  expect_identical(head(x, 150), head(plain, 150))
  expect_identical(rev(x), rev(plain))
  expect_identical(x[order(nchar(plain), na.last = NA)], plain[order(nchar(plain), na.last = NA)])
  # Names are R's business, kept as on any vector.
  named <- x
  names(named) <- sprintf("r%d", seq_len(n))
  plain_named <- plain
  names(plain_named) <- names(named)
  for (i in list(100:1, c(sprintf("r%d", 1:80), "nowhere"))) {
    expect_identical(deferral_state(named[i]), "0")
    expect_identical(named[i], plain_named[i])
  }
  # Row subsets of a data frame subset each deferred column.
  frame <- as.data.frame(list(a = x, b = seq_len(n)))
  rows <- frame[order(-frame$b), ]
  expect_identical(deferral_state(rows$a), "0")
  expect_identical(rows$a, rev(plain))
  expect_identical(frame[frame$b %% 2 == 0, "a"], plain[c(FALSE, TRUE)])
  # None of it made a string of the vector subset.
  expect_identical(deferral_state(x), "0")
  expect_identical(x, plain)
})

test_that("tibble slices stay deferred where vctrs hands them to the vector", {
  # vctrs 0.5 slices a character vector through its data pointer, which
  # makes every string; 0.7.3 hands ALTREP vectors to their own subsetting.
  skip_if_not_installed("vctrs", "0.7.3")
  fixture <- tall_mixed()
  read <- with_deferral("always", quon::read_xlsx(fixture$path))
  rows <- read[c(seq(200, 2, by = -2), NA), ]
  expect_identical(deferral_state(rows$head), "0")
  expect_identical(rows, with_deferral("never", quon::read_xlsx(fixture$path))[c(seq(200, 2, by = -2), NA), ])
  expect_identical(deferral_state(read$head), "0")
})

test_that("a subset of a subset reads the column's rows, and takes over the strings held", {
  fixture <- tall_mixed()
  plain <- fixture$plain
  n <- length(plain)
  x <- fixture$read()
  s <- x[c(NA, n:1)]
  ss <- s[seq(1, n + 1, by = 2)]
  expect_match(capture.output(.Internal(inspect(ss)))[1], "0 of 103 made, a subset of a column of 204", fixed = TRUE)
  expect_identical(ss, c(NA, rev(plain))[seq(1, n + 1, by = 2)])
  expect_identical(s[[1]], NA_character_)

  # Strings made, or set by assignment, before the subset is taken are its
  # strings too; those not held are made from the column's texts. (A fresh
  # subset, referred to once, is assigned to in place.)
  s <- x[1:150]
  invisible(s[[3]])
  s[4] <- "set"
  expect_identical(deferral_state(s), "2")
  ss <- s[c(NA, 1:100)]
  expect_identical(deferral_state(ss), "2")
  expected <- plain[1:100]
  expected[4] <- "set"
  expect_identical(ss, c(NA, expected))
  ss[1] <- "filled"
  ss[[2]] <- NA
  expect_identical(ss[1:90], c("filled", NA, plain[2:3], "set", plain[5:89]))
  # A subset whose every string is held already is a plain vector.
  for (i in 1:70) invisible(s[[i]])
  expect_identical(deferral_state(s[70:1]), "plain")
  expect_identical(s[70:1], rev(c(plain[1:3], "set", plain[5:70])))
})

test_that("a subset and the vector it came from change, and are collected, apart", {
  fixture <- tall_mixed()
  plain <- fixture$plain
  n <- length(plain)

  # Fresh subsets, referred to once, are assigned to in place.
  x <- fixture$read()
  s <- x[1:150]
  t <- s[150:1]
  s[150] <- "in s"
  t[2] <- "in t"
  expect_identical(deferral_state(s), "1")
  expect_identical(deferral_state(t), "1")
  expect_identical(s[149:150], c(plain[149], "in s"))
  expect_identical(t[1:2], c(plain[150], "in t"))
  expect_identical(deferral_state(x), "0")
  x[2] <- "in x"
  expect_identical(x[1:3], c(plain[1], "in x", plain[3]))
  expect_identical(s, c(plain[1:149], "in s"))
  expect_identical(t, c(plain[150], "in t", plain[148:1]))

  # The column made whole (its use of the texts given up) leaves its
  # subsets reading them; the last of them made whole frees them.
  x <- fixture$read()
  s <- x[n:1]
  t <- x[seq(2, n, by = 2)]
  invisible(sort(x))
  expect_identical(deferral_state(x), "all")
  expect_identical(deferral_state(s), "0")
  expect_identical(s, rev(plain))
  expect_identical(deferral_state(s), "all")
  expect_identical(t[[102]], plain[[204]])
  expect_identical(t, plain[seq(2, n, by = 2)])
  expect_identical(deferral_state(x[1:100]), "plain")

  # The column collected while its subsets live.
  keep <- function() {
    x <- fixture$read()
    list(x[n:1], x[c(rep(5L, 80), NA)][-1])
  }
  kept <- keep()
  for (i in 1:20) invisible(keep())
  gc(full = TRUE)
  gc(full = TRUE)
  expect_identical(kept[[1]], rev(plain))
  expect_identical(kept[[2]], c(rep(plain[5], 79), NA))
})

test_that("a subset is saved as a plain character vector", {
  fixture <- tall_mixed()
  x <- fixture$read()
  i <- c(NA, 150:1)
  expected <- fixture$plain[i]
  for (version in 2:3) {
    bytes <- serialize(x[i], NULL, version = version)
    expect_identical(bytes, serialize(expected, NULL, version = version))
    expect_false(length(grepRaw("deferred_strings", bytes)) > 0)
  }
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(list(x[i][-1]), file)
  loaded <- readRDS(file)
  expect_identical(loaded, list(expected[-1]))
  expect_identical(deferral_state(loaded[[1]]), "plain")
})
