# Workbooks that are not files: the bytes in a raw vector, and URLs, which
# are downloaded to a temporary file that goes away after the read.

example_path <- function() system.file("extdata", "example.xlsx", package = "quon")
bytes_of <- function(path) readBin(path, raw(), file.size(path))

test_that("a raw vector reads as the file it came from", {
  path <- example_path()
  bytes <- bytes_of(path)
  expect_identical(read_xlsx(bytes), read_xlsx(path))
  # Its dates read as text warn the same way.
  expect_identical(with_warnings(read_excel(bytes, sheet = 2, range = "A1:C4", col_types = "text")),
                   with_warnings(read_excel(path, sheet = 2, range = "A1:C4", col_types = "text")))
  expect_identical(read_xlsx_sheets(bytes), read_xlsx_sheets(path))
  expect_identical(xlsx_sheets(bytes), xlsx_sheets(path))
  expect_identical(excel_sheets(bytes), excel_sheets(path))

  # A sheet large enough to be streamed and parsed on several threads.
  rows <- vapply(1:3000, function(i) row_xml(i, cell_xml(paste0("A", i), i), cell_xml(paste0("B", i), "t", t = "str")), "")
  big <- write_xlsx(list(S = sheet_xml(rows)))
  expect_same_in_parallel(bytes_of(big), col_names = FALSE)
  expect_identical(read_with(2, bytes_of(big), chunk = 97), read_with(1, big))
})

test_that("a raw vector that is not a workbook fails as such a file would, naming the raw vector", {
  bytes <- bytes_of(example_path())
  ole2 <- as.raw(c(0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, rep(0, 600)))
  cases <- list(
    list(bytes = raw(), error = "'raw vector' is not an Excel workbook (xlsx, xlsb, xls or ods): it is empty"),
    list(bytes = bytes[1:100], error = "'raw vector' is damaged: it begins as a ZIP archive but its directory cannot be read"),
    list(bytes = charToRaw("not a zip archive at all, but long enough"),
         error = "'raw vector' is not an Excel workbook (xlsx, xlsb, xls or ods): it holds plain text (such as CSV), not a ZIP archive"),
    list(bytes = ole2, error = "'raw vector' is damaged: its OLE2 compound-file container cannot be read (the compound file's header is damaged)"),
    list(bytes = ole2[1:8], error = "'raw vector' is damaged: its OLE2 compound-file container cannot be read (the file ends inside its header)")
  )
  for (case in cases) {
    expect_error(read_xlsx(case$bytes), case$error, fixed = TRUE, info = case$error)
    expect_error(xlsx_sheets(case$bytes), case$error, fixed = TRUE, info = case$error)
  }
  expect_error(read_xlsx(bytes, sheet = "Nope"), "sheet 'Nope' not found in 'raw vector'; its sheets are", fixed = TRUE)
  damaged <- write_xlsx(options = list("xl/worksheets/sheet1.xml" = list(crc = 1L)))
  expect_error(read_xlsx(bytes_of(damaged)),
               "'raw vector' is damaged: CRC mismatch in part 'xl/worksheets/sheet1.xml' of sheet 'Sheet1'", fixed = TRUE)
  for (path in list(NA_character_, c("a", "b"), 1, list(bytes))) {
    expect_error(read_xlsx(path), "`path` must be a single string (a file or a URL) or a raw vector", fixed = TRUE)
  }
})

test_that("a file URL is downloaded, read and removed", {
  path <- example_path()
  url <- paste0("file://", normalizePath(path))
  before <- list.files(tempdir())
  expect_identical(read_xlsx(url, sheet = 2, n_max = 3), read_xlsx(path, sheet = 2, n_max = 3))
  expect_identical(read_excel(url), read_excel(path))
  expect_identical(read_xlsx_sheets(url), read_xlsx_sheets(path))
  expect_identical(xlsx_sheets(url), xlsx_sheets(path))
  # Arguments are evaluated where the caller wrote them.
  pick <- function(where, which) read_xlsx(where, sheet = which, col_types = "text")
  expect_identical(with_warnings(pick(url, 2)), with_warnings(read_xlsx(path, sheet = 2, col_types = "text")))
  # Errors of the read name the URL, and the download is removed after them too.
  expect_error(read_xlsx(url, sheet = "Nope"), sprintf("sheet 'Nope' not found in '%s'; its sheets are", url),
               fixed = TRUE)
  expect_error(read_xlsx(url, skip = -1), "`skip` must be a single non-negative whole number", fixed = TRUE)
  expect_error(read_xlsx(paste0(url, ".missing")), sprintf("cannot download '%s.missing': ", url), fixed = TRUE)
  expect_identical(setdiff(list.files(tempdir()), before), character())
})

test_that("an http URL is fetched from a server, and a failed download says why", {
  skip_if_not_installed("processx")
  python <- Sys.which("python3")
  skip_if(!nzchar(python), "python3 is not available")
  dir <- tempfile()
  dir.create(dir)
  file.copy(example_path(), file.path(dir, "book.xlsx"))
  port <- 20000L + sample.int(20000L, 1L)
  server <- processx::process$new(python, c("-m", "http.server", port, "--bind", "127.0.0.1", "--directory", dir),
                                  stdout = NULL, stderr = NULL)
  on.exit(server$kill(), add = TRUE)
  base <- sprintf("http://127.0.0.1:%d/", port)
  # A proxy set for the machine must not stand between the test and its server.
  withr::local_envvar(no_proxy = "127.0.0.1,localhost", NO_PROXY = "127.0.0.1,localhost")
  # Wait for the server to listen.
  for (i in 1:50) {
    up <- tryCatch(utils::download.file(base, tempfile(), quiet = TRUE) == 0, error = function(e) FALSE,
                   warning = function(w) FALSE)
    if (up) break
    Sys.sleep(0.1)
  }
  skip_if(!up, "the local server did not start")
  expect_identical(read_xlsx(paste0(base, "book.xlsx"), sheet = 2), read_xlsx(example_path(), sheet = 2))
  expect_identical(xlsx_sheets(paste0(base, "book.xlsx")), xlsx_sheets(example_path()))
  expect_error(read_xlsx(paste0(base, "none.xlsx")), sprintf("cannot download '%snone.xlsx': ", base), fixed = TRUE)
  server$kill()
  expect_error(read_xlsx(paste0(base, "book.xlsx")), sprintf("cannot download '%sbook.xlsx': ", base), fixed = TRUE)
})

test_that("a download interrupted halfway leaves no file behind", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  python <- Sys.which("python3")
  skip_if(!nzchar(python), "python3 is not available")
  # A server that sends the start of a large workbook, then nothing.
  server_script <- tempfile(fileext = ".py")
  writeLines(c(
    "import http.server, socketserver, sys, time",
    "class Stalling(http.server.BaseHTTPRequestHandler):",
    "    def do_GET(self):",
    "        ready = self.path == '/ready'",
    "        self.send_response(200)",
    "        self.send_header('Content-Length', '0' if ready else '10000000')",
    "        self.end_headers()",
    "        if ready:",
    "            return",
    "        self.wfile.write(b'PK' + bytes(200000))",
    "        self.wfile.flush()",
    "        time.sleep(120)",
    "    def log_message(self, *args):",
    "        pass",
    "socketserver.ThreadingTCPServer.daemon_threads = True",
    "socketserver.ThreadingTCPServer(('127.0.0.1', int(sys.argv[1])), Stalling).serve_forever()"
  ), server_script)
  port <- 20000L + sample.int(20000L, 1L)
  server <- processx::process$new(python, c(server_script, port), stdout = NULL, stderr = NULL)
  on.exit(server$kill(), add = TRUE)
  no_proxy <- c(no_proxy = "127.0.0.1,localhost", NO_PROXY = "127.0.0.1,localhost")
  withr::local_envvar(no_proxy)
  for (i in 1:50) {
    up <- tryCatch(utils::download.file(sprintf("http://127.0.0.1:%d/ready", port), tempfile(), quiet = TRUE) == 0,
                   error = function(e) FALSE, warning = function(w) FALSE)
    if (up) break
    Sys.sleep(0.1)
  }
  skip_if(!up, "the local server did not start")

  # The child says where its temporary files go, then reads the URL; it is
  # interrupted once the partial download is there.
  where <- tempfile()
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    sprintf("writeLines(tempdir(), %s)", deparse(where)),
    sprintf("r <- tryCatch(quon::read_xlsx('http://127.0.0.1:%d/book.xlsx'), interrupt = function(c) 'interrupted')", port),
    "cat(r, length(list.files(tempdir(), pattern = '[.]xlsx$')), '\\n')"
  ), script)
  child <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                                 env = c("current", no_proxy), stdout = "|", stderr = "|")
  deadline <- Sys.time() + 60
  partial <- character()
  while (!length(partial) && child$is_alive() && Sys.time() < deadline) {
    if (file.exists(where)) partial <- list.files(readLines(where), pattern = "[.]xlsx$", full.names = TRUE)
    Sys.sleep(0.05)
  }
  expect_length(partial, 1L)
  child$interrupt()
  child$wait(30000)
  if (child$is_alive()) child$kill()
  # The child's own count: its temporary folder goes when it ends.
  expect_identical(trimws(child$read_all_output()), "interrupted 0", info = child$read_all_error())
})
