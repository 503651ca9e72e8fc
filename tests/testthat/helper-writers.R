# Excel binary workbooks (.xlsb) and OpenDocument spreadsheets (.ods,
# .fods) for the tests, written by the project's fixture writers
# (tools/mutation/xlsb.py and ods.py, checked against the corpus's real
# files and against other readers) from one plain description: see
# write_package() there. The tests that need them skip where python3 or
# the repository's tools are absent, as in R CMD check.
fixture_writer <- function(script) {
  python <- Sys.which("python3")
  if (!nzchar(python)) skip("python3 is not available to write the fixtures")
  writer <- normalizePath(test_path("..", "..", "tools", "mutation", script), mustWork = FALSE)
  if (!file.exists(writer)) skip(sprintf("the fixture writer (tools/mutation/%s) is absent", script))
  c(python, writer)
}

# A description as JSON. Named lists are objects, other lists and vectors
# of more than one element arrays, and one element a scalar unless it is
# wrapped in I() (an array of one).
as_json <- function(x) {
  if (is.null(x)) return("null")
  if (is.list(x)) {
    items <- vapply(x, as_json, "")
    if (!is.null(names(x))) return(paste0("{", paste0(json_string(names(x)), ":", items, collapse = ","), "}"))
    return(paste0("[", paste(items, collapse = ","), "]"))
  }
  values <- if (is.character(x)) json_string(x)
            else if (is.logical(x)) ifelse(is.na(x), "null", ifelse(x, "true", "false"))
            else ifelse(is.na(x), "null", formatC(x, digits = 17, format = "g"))
  if (length(x) == 1L && !inherits(x, "AsIs")) values else paste0("[", paste(values, collapse = ","), "]")
}

json_string <- function(x) {
  x <- enc2utf8(x)
  x <- gsub("\\", "\\\\", x, fixed = TRUE)
  x <- gsub("\"", "\\\"", x, fixed = TRUE)
  x <- gsub("\n", "\\n", x, fixed = TRUE)
  x <- gsub("\r", "\\r", x, fixed = TRUE)
  x <- gsub("\t", "\\t", x, fixed = TRUE)
  paste0("\"", x, "\"")
}

# Writes the described workbook and returns its path.
write_xlsb <- function(description, path = tempfile(fileext = ".xlsb")) write_fixture("xlsb.py", description, path)
write_ods <- function(description, path = tempfile(fileext = ".ods")) write_fixture("ods.py", description, path)

write_fixture <- function(script, description, path) {
  writer <- fixture_writer(script)
  json <- tempfile(fileext = ".json")
  on.exit(unlink(json))
  writeLines(as_json(description), json, useBytes = TRUE)
  out <- suppressWarnings(system2(writer[1], c(shQuote(writer[2]), shQuote(json), shQuote(path)), stdout = TRUE,
                                  stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop("the fixture writer failed: ", paste(out, collapse = "\n"))
  path
}

# One sheet's description: rows of cells, and any other fields of a sheet.
xlsb_sheet <- function(name, rows, ...) c(list(name = name, rows = rows), list(...))

# The .ods at `path` with its content.xml edited by `edit` (a function of
# its text): markup the writer does not make. Every other entry is copied
# as it is, mimetype first and stored.
edit_ods_content <- function(path, edit) {
  writer <- fixture_writer("ods.py")
  folder <- tempfile()
  on.exit(unlink(folder, recursive = TRUE))
  part <- utils::unzip(path, "content.xml", exdir = folder)
  xml <- readChar(part, file.size(part), useBytes = TRUE)
  Encoding(xml) <- "UTF-8"
  content <- tempfile(fileext = ".xml")
  writeChar(enc2utf8(edit(xml)), content, eos = NULL, useBytes = TRUE)
  out <- tempfile(fileext = ".ods")
  script <- paste(
    "import sys, zipfile",
    "source, part, target = sys.argv[1:4]",
    "with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, 'w') as new:",
    "    for info in old.infolist():",
    "        new.writestr(info, open(part, 'rb').read() if info.filename == 'content.xml' else old.read(info))",
    sep = "\n")
  status <- system2(writer[1], c("-c", shQuote(script), shQuote(path), shQuote(content), shQuote(out)))
  if (status != 0) stop("could not write the edited .ods")
  out
}
