# Writes small .xlsx packages byte by byte (base R only), so that a test can
# choose exactly how each entry is stored: deflated or stored, with a wrong
# CRC-32 or size, an unknown method, a trailing data descriptor, or a name in
# other letter case.

# CRC-32 (reflected polynomial 0xEDB88320) as a signed 32-bit bit pattern.
xlsx_crc_table <- local({
  poly <- -306674912L # 0xEDB88320 as a signed bit pattern
  vapply(0:255, function(i) {
    c <- i
    for (k in 1:8) {
      c <- if (bitwAnd(c, 1L) == 1L) bitwXor(bitwShiftR(c, 1L), poly) else bitwShiftR(c, 1L)
    }
    c
  }, integer(1))
})

crc32_of <- function(bytes) {
  crc <- -1L
  for (b in as.integer(bytes)) {
    crc <- bitwXor(bitwShiftR(crc, 8L), xlsx_crc_table[bitwAnd(bitwXor(crc, b), 255L) + 1L])
  }
  bitwNot(crc)
}

le16 <- function(x) writeBin(as.integer(x), raw(), size = 2, endian = "little")

# Unsigned 32-bit little-endian from an integer bit pattern or a double.
le32 <- function(x) {
  if (is.integer(x)) return(writeBin(x, raw(), size = 4, endian = "little"))
  x <- as.numeric(x)
  as.raw(c(x %% 256, (x %/% 256) %% 256, (x %/% 65536) %% 256, (x %/% 16777216) %% 256))
}

# A raw vector of 8 bytes passes through, so that sizes near 2^64 (which a
# double cannot hold exactly) can be written.
le64 <- function(x) {
  if (is.raw(x)) return(x)
  c(le32(as.numeric(x) %% 4294967296), le32(as.numeric(x) %/% 4294967296))
}

as_bytes <- function(data) {
  if (is.raw(data)) data else charToRaw(enc2utf8(paste(data, collapse = "")))
}

# Raw DEFLATE: memCompress gives the zlib wrapper (2-byte header, Adler-32).
deflate_raw <- function(bytes) {
  z <- memCompress(bytes, "gzip")
  z[3:(length(z) - 4L)]
}

# Large entries go through R's gzip connection, whose C code gives the raw
# DEFLATE stream and its CRC-32 (the gzip trailer) in one pass: the byte loop
# of crc32_of would take minutes over tens of megabytes. R writes the
# 10-byte header without optional fields.
gzip_pieces <- function(bytes) {
  file <- tempfile()
  on.exit(unlink(file))
  con <- gzfile(file, "wb")
  writeBin(bytes, con)
  close(con)
  z <- readBin(file, raw(), file.size(file))
  n <- length(z)
  stopifnot(z[4] == as.raw(0))
  list(payload = z[11:(n - 8L)], crc = readBin(z[(n - 7L):(n - 4L)], "integer", size = 4, endian = "little"))
}

# One ZIP entry. `method` 8 deflates, 0 stores, anything else stores the bytes
# under that method number. `crc` and `size` override the recorded CRC-32 and
# uncompressed size; `descriptor` writes them after the data instead of in the
# local header; `zip64_size` records the uncompressed size in a ZIP64 extra
# field of the central directory.
zip_entry <- function(name, data, method = 8L, crc = NULL, size = NULL,
                      descriptor = FALSE, zip64_size = NULL) {
  bytes <- as_bytes(data)
  large <- if (length(bytes) > 65536) gzip_pieces(bytes)
  payload <- if (method != 8L) bytes else if (!is.null(large)) large$payload else deflate_raw(bytes)
  list(
    name = name, payload = payload, method = as.integer(method),
    crc = if (!is.null(crc)) crc else if (!is.null(large)) large$crc else crc32_of(bytes),
    size = if (is.null(size)) length(bytes) else size,
    descriptor = descriptor, zip64_size = zip64_size
  )
}

# Writes entries (from zip_entry) as a ZIP archive and returns the path.
write_zip <- function(entries, path = tempfile(fileext = ".xlsx")) {
  locals <- list()
  centrals <- list()
  offset <- 0
  for (e in entries) {
    name <- charToRaw(enc2utf8(e$name))
    flags <- 0x0800L + if (e$descriptor) 0x0008L else 0L
    sizes <- c(le32(e$crc), le32(length(e$payload)), le32(e$size))
    local_sizes <- if (e$descriptor) raw(12) else sizes
    local <- c(
      le32(0x04034b50), le16(20), le16(flags), le16(e$method), le16(0), le16(0x21),
      local_sizes, le16(length(name)), le16(0), name, e$payload,
      if (e$descriptor) c(le32(0x08074b50), sizes)
    )
    extra <- raw(0)
    central_sizes <- sizes
    if (!is.null(e$zip64_size)) {
      extra <- c(le16(1), le16(8), le64(e$zip64_size))
      central_sizes <- c(le32(e$crc), le32(length(e$payload)), le32(4294967295))
    }
    central <- c(
      le32(0x02014b50), le16(45), le16(20), le16(flags), le16(e$method), le16(0), le16(0x21),
      central_sizes, le16(length(name)), le16(length(extra)), le16(0), le16(0), le16(0),
      le32(0), le32(offset), name, extra
    )
    locals[[length(locals) + 1L]] <- local
    centrals[[length(centrals) + 1L]] <- central
    offset <- offset + length(local)
  }
  directory <- unlist(centrals)
  end <- c(
    le32(0x06054b50), le16(0), le16(0), le16(length(entries)), le16(length(entries)),
    le32(length(directory)), le32(offset), le16(0)
  )
  writeBin(c(unlist(locals), directory, end), path)
  path
}

xml_escape <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  gsub("\"", "&quot;", x, fixed = TRUE)
}

workbook_xml <- function(sheets = "Sheet1", date1904 = FALSE, escape = TRUE) {
  names <- if (escape) xml_escape(sheets) else sheets
  rows <- sprintf('<sheet name="%s" sheetId="%d" r:id="rId%d"/>', names, seq_along(sheets), seq_along(sheets))
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ',
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">',
    if (date1904) '<workbookPr date1904="1"/>' else "<workbookPr/>",
    "<sheets>", paste(rows, collapse = ""), "</sheets></workbook>"
  )
}

# Worksheet relationships rId1.. for the targets, then (as writers add
# them) relationships to the shared strings and styles parts when present.
relationships_xml <- function(targets, shared_strings = FALSE, styles = FALSE) {
  type <- "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
  rows <- sprintf('<Relationship Id="rId%d" Type="%sworksheet" Target="%s"/>', seq_along(targets), type, targets)
  n <- length(targets)
  if (styles) rows <- c(rows, sprintf('<Relationship Id="rId%d" Type="%sstyles" Target="styles.xml"/>', n + 1, type))
  if (shared_strings) {
    rows <- c(rows, sprintf('<Relationship Id="rId%d" Type="%ssharedStrings" Target="sharedStrings.xml"/>',
                            n + 1 + styles, type))
  }
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    paste(rows, collapse = ""), "</Relationships>"
  )
}

content_types_xml <- function() {
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
    '<Default Extension="xml" ContentType="application/xml"/></Types>'
  )
}

root_relationships_xml <- function() {
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">',
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>',
    "</Relationships>"
  )
}

# A whole package from part texts. `parts` maps part names to texts (or raw
# vectors); `options` maps part names to extra arguments of zip_entry (for
# example list(method = 0L) or list(crc = 1L)); `names` renames entries as
# they are written to the archive.
write_xlsx_parts <- function(parts, options = list(), path = tempfile(fileext = ".xlsx")) {
  entries <- lapply(names(parts), function(name) {
    args <- c(list(name = name, data = parts[[name]]), options[[name]])
    do.call(zip_entry, args)
  })
  write_zip(entries, path)
}

# A workbook whose sheets are given as worksheet XML texts, named by sheet.
write_xlsx <- function(sheets = list(Sheet1 = sheet_xml()), shared_strings = NULL,
                       styles = NULL, date1904 = FALSE, workbook = NULL,
                       options = list(), extra = list(), path = tempfile(fileext = ".xlsx")) {
  n <- length(sheets)
  targets <- sprintf("worksheets/sheet%d.xml", seq_len(n))
  parts <- list(
    "[Content_Types].xml" = content_types_xml(),
    "_rels/.rels" = root_relationships_xml(),
    "xl/workbook.xml" = if (is.null(workbook)) workbook_xml(names(sheets), date1904) else workbook,
    "xl/_rels/workbook.xml.rels" = relationships_xml(targets, !is.null(shared_strings), !is.null(styles))
  )
  if (!is.null(shared_strings)) parts[["xl/sharedStrings.xml"]] <- shared_strings
  if (!is.null(styles)) parts[["xl/styles.xml"]] <- styles
  for (i in seq_len(n)) parts[[paste0("xl/", targets[i])]] <- sheets[[i]]
  parts[names(extra)] <- extra
  write_xlsx_parts(parts, options, path)
}

# Worksheet XML from the inner markup of its sheetData element; `merged`
# are the refs of merged areas ("A1:B2"), written after it.
sheet_xml <- function(rows = "", dimension = NULL, merged = NULL) {
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">',
    if (!is.null(dimension)) sprintf('<dimension ref="%s"/>', dimension),
    "<sheetData>", paste(rows, collapse = ""), "</sheetData>",
    if (length(merged)) sprintf('<mergeCells count="%d">%s</mergeCells>', length(merged),
                                paste0('<mergeCell ref="', merged, '"/>', collapse = "")),
    "</worksheet>"
  )
}

# One cell element. `v` is the value text, `t` the type attribute, `s` the
# style index, `f` a formula text, `is` the inner markup of an inline string.
cell_xml <- function(ref = NULL, v = NULL, t = NULL, s = NULL, f = NULL, is = NULL) {
  attrs <- paste0(
    "",
    if (!is.null(ref)) sprintf(' r="%s"', ref),
    if (!is.null(s)) sprintf(' s="%s"', s),
    if (!is.null(t)) sprintf(' t="%s"', t)
  )
  inner <- paste0(
    "",
    if (!is.null(f)) sprintf("<f>%s</f>", f),
    if (!is.null(v)) sprintf("<v>%s</v>", v),
    if (!is.null(is)) sprintf("<is>%s</is>", is)
  )
  if (nzchar(inner)) sprintf("<c%s>%s</c>", attrs, inner) else sprintf("<c%s/>", attrs)
}

row_xml <- function(r = NULL, ...) {
  cells <- paste0(c(...), collapse = "")
  sprintf("<row%s>%s</row>", if (is.null(r)) "" else sprintf(' r="%s"', r), cells)
}

shared_strings_xml <- function(strings, escape = TRUE) {
  items <- if (escape) sprintf("<si><t>%s</t></si>", xml_escape(strings)) else strings
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="',
    length(strings), '" uniqueCount="', length(strings), '">',
    paste(items, collapse = ""), "</sst>"
  )
}

# Styles whose cellXfs use the given number format ids in order; `formats`
# maps custom ids (164 and up) to format codes.
styles_xml <- function(xf_formats = c(0, 14), formats = character()) {
  num_fmts <- if (length(formats)) {
    paste0(
      '<numFmts count="', length(formats), '">',
      paste(sprintf('<numFmt numFmtId="%s" formatCode="%s"/>', names(formats), xml_escape(formats)), collapse = ""),
      "</numFmts>"
    )
  } else ""
  xfs <- sprintf('<xf numFmtId="%s" fontId="0" fillId="0" borderId="0" xfId="0"/>', xf_formats)
  paste0(
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
    '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">', num_fmts,
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>',
    '<cellXfs count="', length(xfs), '">', paste(xfs, collapse = ""), "</cellXfs></styleSheet>"
  )
}

# A large entry written piece by piece: pieces(write) calls write(text or
# bytes) as often as it likes. R's gzip connection deflates it and gives
# its CRC-32 (the gzip trailer) without the entry ever being held whole, so
# that a test can make a part of hundreds of megabytes that compresses to
# almost nothing.
zip_entry_streamed <- function(name, pieces, level = 1L) {
  file <- tempfile()
  on.exit(unlink(file))
  con <- gzfile(file, "wb", compression = level)
  size <- 0
  pieces(function(data) {
    bytes <- as_bytes(data)
    writeBin(bytes, con)
    size <<- size + length(bytes)
  })
  close(con)
  z <- readBin(file, raw(), file.size(file))
  n <- length(z)
  stopifnot(z[4] == as.raw(0), size < 4294967295)
  list(name = name, payload = z[11:(n - 8L)], method = 8L,
       crc = readBin(z[(n - 7L):(n - 4L)], "integer", size = 4, endian = "little"),
       size = size, descriptor = FALSE, zip64_size = NULL)
}

# A one-sheet workbook whose worksheet part is written by pieces(write),
# and its shared strings part, if any, by strings(write).
write_xlsx_streamed <- function(pieces, strings = NULL, path = tempfile(fileext = ".xlsx")) {
  parts <- list(
    "[Content_Types].xml" = content_types_xml(),
    "_rels/.rels" = root_relationships_xml(),
    "xl/workbook.xml" = workbook_xml("S"),
    "xl/_rels/workbook.xml.rels" = relationships_xml("worksheets/sheet1.xml", !is.null(strings))
  )
  entries <- lapply(names(parts), function(name) zip_entry(name, parts[[name]]))
  if (!is.null(strings)) entries <- c(entries, list(zip_entry_streamed("xl/sharedStrings.xml", strings)))
  write_zip(c(entries, list(zip_entry_streamed("xl/worksheets/sheet1.xml", pieces))), path)
}

# A wide sheet (1,000 x 1,000 by default), two columns in three distinct
# shared strings and the third numbers, no header.
wide_sheet <- function(rows = 1000L, cols = 1000L) {
  texts <- which(seq_len(cols) %% 3L != 0L)
  n_text <- length(texts)
  strings <- function(write) {
    write(sprintf('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">',
                  rows * n_text, rows * n_text))
    for (r in seq_len(rows)) write(paste0("<si><t>r", r, "c", texts, "</t></si>", collapse = ""))
    write("</sst>")
  }
  is_text <- seq_len(cols) %% 3L != 0L
  pieces <- function(write) {
    write(paste0('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
                 '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'))
    for (r in seq_len(rows)) {
      v <- character(cols)
      v[is_text] <- paste0('<c t="s"><v>', (r - 1L) * n_text + seq_len(n_text) - 1L, "</v></c>")
      v[!is_text] <- paste0("<c><v>", r, ".25</v></c>")
      write(paste0('<row r="', r, '">', paste(v, collapse = ""), "</row>"))
    }
    write("</sheetData></worksheet>")
  }
  write_xlsx_streamed(pieces, strings)
}
