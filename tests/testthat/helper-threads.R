# Reads with a chosen thread count and chunk size, and the check that every
# thread count and every way of cutting the sheet into chunks gives what one
# thread gives. QUON_THREADS forces the parallel paths on small fixtures;
# QUON_CHUNK_BYTES cuts them into small chunks (inflated on a worker thread
# when there are two).

with_threads <- function(n, expr) {
  old <- Sys.getenv("QUON_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QUON_THREADS") else Sys.setenv(QUON_THREADS = old))
  Sys.setenv(QUON_THREADS = n)
  force(expr)
}

with_chunks <- function(bytes, expr) {
  if (is.na(bytes)) return(force(expr))
  old <- Sys.getenv("QUON_CHUNK_BYTES", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QUON_CHUNK_BYTES") else Sys.setenv(QUON_CHUNK_BYTES = old))
  Sys.setenv(QUON_CHUNK_BYTES = bytes)
  force(expr)
}

# The result (or the error message), with the messages of any warnings.
read_with <- function(threads, path, ..., chunk = NA) {
  warnings <- character()
  value <- with_chunks(chunk, with_threads(threads, withCallingHandlers(
    tryCatch(quon:::read_native(path, ...), error = conditionMessage),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )))
  if (length(warnings)) attr(value, "warnings") <- warnings
  value
}

# Reads with one thread and with several, in the default chunks and in
# small ones; every result must be identical.
expect_same_in_parallel <- function(path, ..., info = NULL) {
  serial <- read_with(1, path, ...)
  setups <- list(c(2, NA), c(3, NA), c(8, NA), c(2, 16), c(1, 97), c(2, 1000))
  for (s in setups) {
    expect_identical(read_with(s[1], path, ..., chunk = s[2]), serial,
                     info = paste(info, s[1], "threads, chunks of", s[2]))
  }
  # A team that starts threads as it goes (and may end one), in slices
  # small enough for many windows.
  Sys.setenv(QUON_PARSE_GROWTH = "always")
  on.exit(Sys.unsetenv("QUON_PARSE_GROWTH"))
  for (chunk in c(16, 97)) {
    expect_identical(read_with(8, path, ..., chunk = chunk), serial,
                     info = paste(info, "a growing team, chunks of", chunk))
  }
  invisible(serial)
}
