# Large columns come from an allocator of quon's own (on huge pages where
# the system has them). R must not be able to tell them from its own
# vectors: collected, saved, compared, copied and modified alike.

column_vector <- function(type, n) .Call(quon:::C_column_vector, type, n)

# The process's resident memory in MiB (Linux), or NA.
resident_mib <- function() {
  status <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  line <- grep("^VmRSS:", status, value = TRUE)
  if (length(line) != 1) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

test_that("large column vectors behave as R's own", {
  n <- 1e6 # 8 MB a double column: past the size from which the allocator maps its own memory
  plain <- list(double = seq_len(n) / 4, logical = seq_len(n) %% 3 == 0,
                character = sprintf("s%d", seq_len(n) %% 1000))
  for (type in names(plain)) {
    expected <- plain[[type]]
    x <- column_vector(type, n)
    expect_identical(x, expected, label = type)
    expect_identical(unserialize(serialize(x, NULL)), expected, label = type)
    file <- tempfile(fileext = ".rds")
    saveRDS(x, file)
    expect_identical(readRDS(file), expected, label = type)
    unlink(file)
    # A copy is independent; modification in place keeps the rest.
    y <- x
    y[2] <- y[5]
    expect_identical(x, expected, label = type)
    expect_identical(y[-2], expected[-2], label = type)
    x[[n]] <- x[[1]]
    x[3:4] <- x[1:2]
    expected[[n]] <- expected[[1]]
    expected[3:4] <- expected[1:2]
    expect_identical(x, expected, label = type)
    length(x) <- n + 1
    expect_identical(x[seq_len(n)], expected, label = type)
  }
  expect_identical(length(column_vector("double", 0)), 0L)
  expect_error(column_vector("list", 10), "logical, double or character")
})

test_that("collected column vectors give their memory back", {
  skip_if(is.na(resident_mib()), "resident memory is read from /proc, which this system lacks")
  gc(full = TRUE)
  before <- resident_mib()
  # 40 vectors of 80 MB each, touched and dropped: 3.2 GB if none came back.
  for (i in 1:40) {
    x <- column_vector("double", 1e7)
    x[] <- i
    rm(x)
  }
  gc(full = TRUE)
  expect_lt(resident_mib() - before, 400)
})
