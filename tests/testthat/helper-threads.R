# Reads with a chosen thread count, and the check that every thread count
# gives what one thread gives. QUON_THREADS forces the parallel paths on
# small fixtures.

with_threads <- function(n, expr) {
  old <- Sys.getenv("QUON_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("QUON_THREADS") else Sys.setenv(QUON_THREADS = old))
  Sys.setenv(QUON_THREADS = n)
  force(expr)
}

# The result (or the error message), with the messages of any warnings.
read_with <- function(threads, path, ...) {
  warnings <- character()
  value <- with_threads(threads, withCallingHandlers(
    tryCatch(quon:::read_native(path, ...), error = conditionMessage),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  ))
  if (length(warnings)) attr(value, "warnings") <- warnings
  value
}

# Reads with one thread and with several; every result must be identical.
expect_same_in_parallel <- function(path, ..., info = NULL) {
  serial <- read_with(1, path, ...)
  for (threads in c(2, 3, 8)) {
    expect_identical(read_with(threads, path, ...), serial, info = paste(info, threads, "threads"))
  }
  invisible(serial)
}
