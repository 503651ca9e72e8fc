# Only the package's entry points leave its shared library: every other name
# of the library is internal to it, so that no other library loaded into the
# session can bind to one of them, nor they to its.
test_that("the shared library defines no global name but R_init_quon and the C_ entry points", {
  skip_on_os(c("windows", "mac", "solaris"))
  nm <- Sys.which("nm")
  if (!nzchar(nm)) skip("nm is not installed")
  library <- getLoadedDLLs()[["quon"]][["path"]]
  lines <- system2(nm, c("-D", "--defined-only", shQuote(library)), stdout = TRUE)
  fields <- strsplit(trimws(lines), " +")
  type <- vapply(fields, function(f) f[length(f) - 1L], "")
  name <- vapply(fields, function(f) f[length(f)], "")
  # Weak definitions are the C++ library's templates instantiated here,
  # which the dynamic linker merges with any other copy of the same.
  strong <- name[type %in% c("T", "D", "B", "R", "G", "S")]
  expect_true("R_init_quon" %in% strong)
  expect_identical(strong[!grepl("^(R_init_quon|C_[A-Za-z0-9_]+)$", strong)], character())
})
