# Many workbooks read on mirai daemons, as the many-files article shows:
# each daemon is an R process of its own that reads on one thread, and
# what comes back (deferred character columns are sent as plain strings)
# is what a read in this session gives.
test_that("twenty workbooks read through two local daemons are those read here", {
  skip_if_not_installed("mirai")
  files <- vapply(seq_len(20), function(i) {
    n <- 200L + 37L * i
    rows <- grid_rows(
      A = c(list(txt("id")), lapply(seq_len(n), function(r) num(r))),
      B = c(list(txt("name")), lapply(seq_len(n), function(r) txt(sprintf("file %d row %d", i, r)))),
      C = c(list(txt("day")), lapply(seq_len(n), function(r) dated(40000 + r + i))),
      D = c(list(txt("flag")), lapply(seq_len(n), function(r) if (r %% 7L == 0L) NULL else bool(r %% 2L)))
    )
    sheet_file(rows)
  }, "")
  serial <- lapply(files, quon::read_xlsx)

  mirai::daemons(2)
  on.exit(mirai::daemons(0), add = TRUE)
  mirai::everywhere({
    .libPaths(libs)
    Sys.setenv(QUON_THREADS = "1")
  }, libs = .libPaths())
  parallel <- mirai::mirai_map(files, function(file) quon::read_xlsx(file))[]
  expect_identical(parallel, serial)
  threads <- mirai::mirai_map(1:2, function(i) Sys.getenv("QUON_THREADS"))[]
  expect_identical(unlist(threads), c("1", "1"))
})
