# Legacy .xls workbooks written here byte by byte: BIFF8 records (MS-XLS)
# in a compound file (MS-CFB), so that a test holds exactly the records it
# is about. Cells are given as records made by the xls_* functions below;
# write_xls() gathers the texts into the shared-string table, lays out the
# sheets and wraps the stream in a container.

xls_u16 <- function(x) writeBin(as.integer(x), raw(), size = 2, endian = "little")
xls_u32 <- function(x) {
  x <- as.numeric(x)
  writeBin(as.integer(ifelse(x >= 2^31, x - 2^32, x)), raw(), size = 4, endian = "little")
}
xls_f64 <- function(x) writeBin(as.double(x), raw(), size = 8, endian = "little")
xls_record <- function(type, data = raw()) c(xls_u16(type), xls_u16(length(data)), data)

# A BIFF8 string: compressed (one byte a character) where every character
# is Latin-1, else UTF-16LE; `count_size` is 1 or 2 bytes for the count.
xls_string <- function(text, count_size = 2) {
  code_points <- utf8ToInt(enc2utf8(text))
  wide <- any(code_points > 255)
  bytes <- if (wide) iconv(text, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]] else as.raw(code_points)
  count <- if (count_size == 1) as.raw(length(code_points)) else xls_u16(length(code_points))
  c(count, as.raw(if (wide) 1 else 0), bytes)
}

xls_cell <- function(row, col, style = 0) c(xls_u16(row - 1), xls_u16(col - 1), xls_u16(style))

# Cells, by 1-based row and column. Styles: 0 general, 1 a date (built-in
# format 14), 2 a date and time (a custom format).
xls_number <- function(row, col, value, style = 0) xls_record(0x0203, c(xls_cell(row, col, style), xls_f64(value)))
xls_rk <- function(row, col, integer, style = 0) {
  xls_record(0x027E, c(xls_cell(row, col, style), xls_u32((integer * 4 + 2) %% 2^32)))
}
xls_text <- function(row, col, text) structure(list(row = row, col = col, text = text), class = "xls_shared")
xls_label <- function(row, col, text) xls_record(0x0204, c(xls_cell(row, col), xls_string(text)))
xls_bool <- function(row, col, value) xls_record(0x0205, c(xls_cell(row, col), as.raw(value), as.raw(0)))
xls_error <- function(row, col, code = 0x07) xls_record(0x0205, c(xls_cell(row, col), as.raw(code), as.raw(1)))
xls_blank <- function(row, col, style = 0) xls_record(0x0201, xls_cell(row, col, style))
# A FORMULA record, by default as BIFF5 and later number it; `type` 0x0406
# is the number BIFF3 and BIFF4 gave it, which some writers still use.
xls_formula <- function(row, col, result, style = 0, type = 0x0006) {
  xls_record(type, c(xls_cell(row, col, style), result, xls_u16(0), xls_u32(0), xls_u16(3),
                     as.raw(c(0x1e, 0x01, 0x00))))
}
xls_formula_number <- function(row, col, value, style = 0, type = 0x0006) {
  xls_formula(row, col, xls_f64(value), style, type)
}
xls_formula_text <- function(row, col, text, type = 0x0006) {
  c(xls_formula(row, col, as.raw(c(0, 0, 0, 0, 0, 0, 0xff, 0xff)), type = type), xls_record(0x0207, xls_string(text)))
}
xls_formula_bool <- function(row, col, value, type = 0x0006) {
  xls_formula(row, col, as.raw(c(1, 0, as.integer(value), 0, 0, 0, 0xff, 0xff)), type = type)
}

# The workbook: `sheets` a named list of lists of cells. `globals_extra`
# and `stream_only` shape damaged or unusual files.
xls_stream <- function(sheets, date1904 = FALSE, globals_extra = raw()) {
  texts <- unique(unlist(lapply(sheets, function(cells) {
    vapply(Filter(function(x) inherits(x, "xls_shared"), cells), function(x) enc2utf8(x$text), "")
  })))
  sst <- if (length(texts)) {
    xls_record(0x00FC, c(xls_u32(length(texts)), xls_u32(length(texts)), unlist(lapply(texts, xls_string))))
  } else raw()
  bof <- function(kind) xls_record(0x0809, c(xls_u16(0x0600), xls_u16(kind), raw(12)))
  eof <- xls_record(0x000A)
  xf <- function(format) xls_record(0x00E0, c(xls_u16(0), xls_u16(format), raw(16)))
  styles <- c(xls_record(0x041E, c(xls_u16(164), xls_string("yyyy-mm-dd hh:mm:ss"))), xf(0), xf(14), xf(164))
  head <- c(bof(0x0005), xls_record(0x0042, xls_u16(1200)), xls_record(0x0022, xls_u16(as.integer(date1904))),
            styles, globals_extra)
  bodies <- lapply(sheets, function(cells) {
    records <- lapply(cells, function(x) {
      if (!inherits(x, "xls_shared")) return(x)
      xls_record(0x00FD, c(xls_cell(x$row, x$col), xls_u32(match(enc2utf8(x$text), texts) - 1)))
    })
    c(bof(0x0010), unlist(records), eof)
  })
  names_data <- lapply(names(sheets), function(name) c(xls_u32(0), raw(2), xls_string(name, count_size = 1)))
  globals_size <- length(head) + sum(4 + lengths(names_data)) + length(sst) + length(eof)
  offsets <- globals_size + cumsum(c(0, lengths(bodies)))[seq_along(bodies)]
  sheet_records <- unlist(lapply(seq_along(names_data), function(i) {
    data <- names_data[[i]]
    data[1:4] <- xls_u32(offsets[i])
    xls_record(0x0085, data)
  }))
  c(head, sheet_records, sst, eof, unlist(bodies))
}

# A compound file's header (version 3, 512-byte sectors): its FAT's
# sectors (the first ones), its directory's first sector and its mini
# FAT's, if any.
xls_cfb_header <- function(fat_sectors, directory, mini_fat = NULL) {
  c(as.raw(c(0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1)), raw(16), xls_u16(0x3E), xls_u16(3),
    xls_u16(0xFFFE), xls_u16(9), xls_u16(6), raw(6), xls_u32(0), xls_u32(fat_sectors), xls_u32(directory),
    xls_u32(0), xls_u32(4096), xls_u32(if (is.null(mini_fat)) 2^32 - 2 else mini_fat),
    xls_u32(if (is.null(mini_fat)) 0 else 1), xls_u32(2^32 - 2), xls_u32(0),
    writeBin(c(seq_len(fat_sectors) - 1L, rep(-1L, 109 - fat_sectors)), raw(), size = 4, endian = "little"))
}
# A directory entry: the root (type 5, whose child is entry 1) or a stream
# (type 2), its first sector and its size.
xls_cfb_entry <- function(name, type, child, start, size) {
  utf16 <- c(iconv(name, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]], raw(2))
  c(utf16, raw(64 - length(utf16)), xls_u16(length(utf16)), as.raw(type), as.raw(1), xls_u32(2^32 - 1),
    xls_u32(2^32 - 1), xls_u32(child), raw(16), xls_u32(0), raw(16), xls_u32(start), xls_u32(size), xls_u32(0))
}
xls_cfb_sectors <- function(x) writeBin(as.integer(x), raw(), size = 4, endian = "little")

# A compound file (version 3, 512-byte sectors) holding `stream` as
# "Workbook": FAT sectors first, then the directory, then the stream, which
# is padded to the 4096 bytes below which a stream would live in the mini
# stream.
xls_container <- function(stream, stream_name = "Workbook") {
  if (length(stream) < 4096) stream <- c(stream, raw(4096 - length(stream)))
  stream_sectors <- ceiling(length(stream) / 512)
  fat_sectors <- 1
  while (fat_sectors * 128 < fat_sectors + 1 + stream_sectors) fat_sectors <- fat_sectors + 1
  directory <- fat_sectors
  first <- fat_sectors + 1
  fat <- rep(-1L, fat_sectors * 128)
  fat[seq_len(fat_sectors)] <- -3L  # FAT sectors
  fat[directory + 1] <- -2L
  chain <- first + seq_len(stream_sectors) - 1
  fat[chain + 1] <- c(chain[-1], -2L)
  entries <- c(xls_cfb_entry("Root Entry", 5, 1, 2^32 - 2, 0),
               xls_cfb_entry(stream_name, 2, 2^32 - 1, first, length(stream)), raw(256))
  body <- c(xls_cfb_sectors(fat), entries, stream, raw(stream_sectors * 512 - length(stream)))
  c(xls_cfb_header(fat_sectors, directory), body)
}

# The same with a stream of less than 4096 bytes kept as it is, in the mini
# stream: 64-byte mini sectors inside the root entry's chain, which comes
# last (sector 0 the FAT, 1 the directory, 2 the mini FAT). `padded =
# FALSE` ends the file with the stream's last byte, without the padding of
# its mini sector and of the last sector, as some writers leave it.
xls_mini_container <- function(stream, stream_name = "Workbook", padded = TRUE) {
  stopifnot(length(stream) < 4096)
  minis <- ceiling(length(stream) / 64)
  mini_stream <- c(stream, raw(minis * 64 - length(stream)))
  sectors <- ceiling(length(mini_stream) / 512)
  chain <- 2 + seq_len(sectors)
  fat <- rep(-1L, 128)
  fat[1:3] <- c(-3L, -2L, -2L)
  fat[chain + 1] <- c(chain[-1], -2L)
  mini_fat <- rep(-1L, 128)
  mini_fat[seq_len(minis)] <- c(seq_len(minis - 1), -2L)
  entries <- c(xls_cfb_entry("Root Entry", 5, 1, chain[1], length(mini_stream)),
               xls_cfb_entry(stream_name, 2, 2^32 - 1, 0, length(stream)), raw(256))
  file <- c(xls_cfb_header(1, 1, mini_fat = 2), xls_cfb_sectors(fat), entries, xls_cfb_sectors(mini_fat),
            mini_stream, raw(sectors * 512 - length(mini_stream)))
  if (padded) file else file[seq_len(512 * 4 + length(stream))]
}

# Where the first record of `type` starts in a stream (1-based), or NA.
xls_find_record <- function(stream, type) {
  at <- 1L
  while (at + 3L <= length(stream)) {
    header <- readBin(stream[at:(at + 3L)], "integer", n = 2, size = 2, signed = FALSE, endian = "little")
    if (header[1] == type) return(at)
    at <- at + 4L + header[2]
  }
  NA_integer_
}

write_xls <- function(sheets, date1904 = FALSE, globals_extra = raw(), container = TRUE,
                      path = tempfile(fileext = ".xls")) {
  stream <- xls_stream(sheets, date1904, globals_extra)
  writeBin(if (container) xls_container(stream) else stream, path)
  path
}

# A BIFF5/7 workbook (Excel 5 and 95), whose texts are bytes in the code
# page its CODEPAGE record names: `sheets` a list of sheets, each a list of
# `name` (raw bytes) and `cells` (records; xls5_label for a text). Its
# stream is "Book", as those versions named it.
xls5_label <- function(row, col, bytes) xls_record(0x0204, c(xls_cell(row, col), xls_u16(length(bytes)), bytes))
xls5_stream <- function(sheets, code_page = 1252) {
  bof <- function(kind) xls_record(0x0809, c(xls_u16(0x0500), xls_u16(kind), raw(4)))
  eof <- xls_record(0x000A)
  head <- c(bof(0x0005), xls_record(0x0042, xls_u16(code_page)))
  bodies <- lapply(sheets, function(sheet) c(bof(0x0010), unlist(sheet$cells), eof))
  # BOUNDSHEET: the sheet's offset, its visibility and kind, a byte count
  # and the name's bytes.
  sizes <- vapply(sheets, function(sheet) 4 + 7 + length(sheet$name), 0)
  offsets <- length(head) + sum(sizes) + length(eof) + cumsum(c(0, lengths(bodies)))[seq_along(bodies)]
  sheet_records <- unlist(lapply(seq_along(sheets), function(i) {
    name <- sheets[[i]]$name
    xls_record(0x0085, c(xls_u32(offsets[i]), raw(2), as.raw(length(name)), name))
  }))
  c(head, sheet_records, eof, unlist(bodies))
}
write_xls5 <- function(sheets, code_page = 1252, path = tempfile(fileext = ".xls")) {
  writeBin(xls_container(xls5_stream(sheets, code_page), stream_name = "Book"), path)
  path
}

# A workbook of `n` sheet entries, named "S000001" on, that all point at one
# worksheet (a shared-string cell over a number), beside a table of
# `strings` strings ("s00000" on; the cell uses the last): a workbook made large by its
# lists, for the tests of their cost. Built a field at a time, as columns
# of a matrix of bytes, so that the helper itself is quick.
xls_fixed_records <- function(type, fields) {
  data <- do.call(rbind, fields)
  rbind(matrix(c(xls_u16(type), xls_u16(nrow(data))), 4, ncol(data)), data)
}
xls_u32_columns <- function(x) matrix(xls_u32(x), nrow = 4)
write_xls_many_sheets <- function(n, strings = 1, path = tempfile(fileext = ".xls")) {
  bof <- function(kind) xls_record(0x0809, c(xls_u16(0x0600), xls_u16(kind), raw(12)))
  eof <- xls_record(0x000A)
  head <- c(bof(0x0005), xls_record(0x0042, xls_u16(1200)))
  # Strings of 9 bytes each (count, flags, six characters), 913 to a
  # record of at most 8224 bytes: none is split by a record boundary.
  texts <- matrix(charToRaw(paste(sprintf("s%05d", seq_len(strings) - 1), collapse = "")), nrow = 6)
  items <- as.vector(rbind(matrix(c(xls_u16(6), as.raw(0)), 3, strings), texts))
  per_record <- 913 * 9
  pieces <- split(items, (seq_along(items) - 1) %/% per_record)
  sst <- c(xls_record(0x00FC, c(xls_u32(strings), xls_u32(strings), pieces[[1]])),
           unlist(lapply(pieces[-1], function(piece) xls_record(0x003C, piece))))
  names <- matrix(charToRaw(paste(sprintf("S%06d", seq_len(n)), collapse = "")), nrow = 7)
  offset <- length(head) + 19 * n + length(sst) + length(eof)
  sheets <- xls_fixed_records(0x0085, list(xls_u32_columns(rep(offset, n)), matrix(as.raw(c(0, 0, 7, 0)), 4, n), names))
  body <- c(bof(0x0010), xls_record(0x00FD, c(xls_cell(1, 1), xls_u32(strings - 1))), xls_number(2, 1, 1), eof)
  writeBin(xls_container(c(head, as.vector(sheets), sst, eof, body)), path)
  path
}

# A compound file (version 3) holding each of `streams` (a named list of
# raw vectors) under its name, beside no storage: streams below 4096 bytes
# in the mini stream (64-byte mini sectors), the others in sectors of
# their own. The root's children are chained through their right
# siblings, in the order the directory's tree keeps names (shorter first,
# then by their capitals).
cfb_container <- function(streams) {
  streams <- streams[order(nchar(names(streams)), toupper(names(streams)))]
  sizes <- vapply(streams, length, 0)
  pad <- function(x, n) c(x, raw((n - length(x) %% n) %% n))
  mini <- raw()
  mini_fat <- integer()
  starts <- numeric(length(streams))
  for (i in which(sizes < 4096)) {
    count <- ceiling(sizes[i] / 64)
    first <- length(mini) / 64
    starts[i] <- first
    mini_fat <- c(mini_fat, c(first + seq_len(count - 1), -2L))
    mini <- c(mini, pad(streams[[i]], 64))
  }
  dir_sectors <- ceiling((length(streams) + 1) / 4)
  mini_fat_sectors <- ceiling(length(mini_fat) / 128)
  mini_sectors <- ceiling(length(mini) / 512)
  big_sectors <- ceiling(sizes / 512) * (sizes >= 4096)
  others <- dir_sectors + mini_fat_sectors + mini_sectors + sum(big_sectors)
  fat_sectors <- 1
  while (fat_sectors * 128 < fat_sectors + others) fat_sectors <- fat_sectors + 1
  fat <- rep(-1L, fat_sectors * 128)
  fat[seq_len(fat_sectors)] <- -3L
  next_sector <- fat_sectors
  chain <- function(count) {
    if (count == 0) return(2^32 - 2)
    first <- next_sector
    sectors <- first + seq_len(count) - 1
    fat[sectors + 1] <<- as.integer(c(sectors[-1], -2L))
    next_sector <<- next_sector + count
    first
  }
  directory <- chain(dir_sectors)
  first_mini_fat <- chain(mini_fat_sectors)
  mini_stream <- chain(mini_sectors)
  for (i in which(sizes >= 4096)) starts[i] <- chain(big_sectors[i])
  header <- c(as.raw(c(0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1)), raw(16), xls_u16(0x3E), xls_u16(3),
              xls_u16(0xFFFE), xls_u16(9), xls_u16(6), raw(6), xls_u32(0), xls_u32(fat_sectors), xls_u32(directory),
              xls_u32(0), xls_u32(4096), xls_u32(first_mini_fat), xls_u32(mini_fat_sectors), xls_u32(2^32 - 2),
              xls_u32(0),
              writeBin(c(seq_len(fat_sectors) - 1L, rep(-1L, 109 - fat_sectors)), raw(), size = 4, endian = "little"))
  entry <- function(name, type, right, child, start, size) {
    utf16 <- c(iconv(name, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]], raw(2))
    c(utf16, raw(64 - length(utf16)), xls_u16(length(utf16)), as.raw(type), as.raw(1), xls_u32(2^32 - 1),
      xls_u32(right), xls_u32(child), raw(16), xls_u32(0), raw(16), xls_u32(start), xls_u32(size), xls_u32(0))
  }
  n <- length(streams)
  entries <- c(entry("Root Entry", 5, 2^32 - 1, if (n) 1 else 2^32 - 1, if (length(mini)) mini_stream else 2^32 - 2,
                     length(mini)),
               unlist(lapply(seq_len(n), function(i) {
                 entry(names(streams)[i], 2, if (i < n) i + 1 else 2^32 - 1, 2^32 - 1, starts[i], sizes[i])
               })))
  entries <- c(entries, rep(c(raw(64), xls_u16(0), as.raw(0), as.raw(0), rep(as.raw(0xFF), 12), raw(48)),
                            dir_sectors * 4 - n - 1))
  big <- unlist(lapply(which(sizes >= 4096), function(i) pad(streams[[i]], 512)))
  c(header, writeBin(fat, raw(), size = 4, endian = "little"), entries,
    writeBin(c(as.integer(mini_fat), rep(-1L, mini_fat_sectors * 128 - length(mini_fat))), raw(), size = 4,
             endian = "little"),
    pad(mini, 512), big)
}

# The records of the globals that define cell formats, for xlsx_formats():
# BIFF8's unless `biff` is 5, whose texts are a count byte and bytes in
# Windows-1252. Colours are palette indices (icv); a FONT's 0x7FFF is its
# automatic colour.
xls5_string <- function(text) {
  bytes <- iconv(text, "UTF-8", "CP1252", toRaw = TRUE)[[1]]
  c(as.raw(length(bytes)), bytes)
}
xls_font <- function(name = "Arial", size = 10, bold = FALSE, italic = FALSE, strike = FALSE, color = 0x7FFF,
                     script = 0, underline = 0, family = 0, biff = 8) {
  name_bytes <- if (biff == 8) xls_string(name, count_size = 1) else xls5_string(name)
  xls_record(0x0031, c(xls_u16(round(size * 20)), xls_u16(italic * 2 + strike * 8), xls_u16(color),
                       xls_u16(if (bold) 700 else 400), xls_u16(script), as.raw(c(underline, family, 0, 0)),
                       name_bytes))
}

# An XF: a cell format (its style `parent`, an XF's place in the list) or
# a style; `applied` the used-attribute bits (number format, font,
# alignment, border, fill, protection from bit 0); each edge its line's
# style and colour; `diagonals` 1 down, 2 up.
xls_xf <- function(font = 0, format = 0, style = FALSE, parent = 0, locked = TRUE, hidden = FALSE, horizontal = 0,
                   vertical = 2, wrap = FALSE, justify_last = FALSE, rotation = 0, indent = 0, shrink = FALSE,
                   reading_order = 0, applied = 0, left = c(0, 0), right = c(0, 0), top = c(0, 0), bottom = c(0, 0),
                   diagonal = c(0, 0), diagonals = 0, pattern = 0, fore = 64, back = 65, orientation = 0, biff = 8) {
  flags <- locked + hidden * 2 + style * 4 + (if (style) 0xFFF else parent) * 16
  alignment <- as.raw(horizontal + wrap * 8 + vertical * 16 + justify_last * 128)
  if (biff == 5) {
    area <- fore + back * 128 + pattern * 2^16 + bottom[1] * 2^22 + bottom[2] * 2^25
    edges <- top[1] + left[1] * 8 + right[1] * 64 + top[2] * 2^9 + left[2] * 2^16 + right[2] * 2^23
    return(xls_record(0x00E0, c(xls_u16(font), xls_u16(format), xls_u16(flags), alignment,
                                as.raw(orientation + applied * 4), xls_u32(area), xls_u32(edges))))
  }
  edges <- left[1] + right[1] * 16 + top[1] * 256 + bottom[1] * 4096 + left[2] * 2^16 + right[2] * 2^23 +
    diagonals * 2^30
  more <- top[2] + bottom[2] * 2^7 + diagonal[2] * 2^14 + diagonal[1] * 2^21 + pattern * 2^26
  xls_record(0x00E0, c(xls_u16(font), xls_u16(format), xls_u16(flags), alignment, as.raw(rotation),
                       as.raw(indent + shrink * 16 + reading_order * 64), as.raw(applied * 4), xls_u32(edges),
                       xls_u32(more), xls_u16(fore + back * 128)))
}

xls_number_format <- function(id, code) xls_record(0x041E, c(xls_u16(id), xls_string(code)))

# STYLE: a built-in style by its number (and outline level), or one named.
xls_style <- function(xf, name = NULL, builtin = NULL, level = 0xFF, biff = 8) {
  if (!is.null(builtin)) return(xls_record(0x0293, c(xls_u16(xf + 0x8000), as.raw(c(builtin, level)))))
  xls_record(0x0293, c(xls_u16(xf), if (biff == 8) xls_string(name) else xls5_string(name)))
}

# The header of the records Excel 2007 added (FrtHeader): the type again
# and 10 bytes of flags and reserved bytes.
xls_future_header <- function(type) c(xls_u16(type), raw(10))
xls_utf16 <- function(text) iconv(text, "UTF-8", "UTF-16LE", toRaw = TRUE)[[1]]

# STYLEEXT: flags, a category, the built-in number and level, the name (a
# count of UTF-16 units), and no properties.
xls_style_ext <- function(name, builtin = 0, level = 0xFF) {
  xls_record(0x0892, c(xls_future_header(0x0892), as.raw(c(1, 0, builtin, level)), xls_u16(nchar(name)),
                       xls_utf16(name), raw(4)))
}

# PALETTE: colours as six hexadecimal digits, from entry 8 on.
xls_palette <- function(colors) {
  xls_record(0x0092, c(xls_u16(length(colors)), unlist(lapply(colors, function(hex) {
    c(as.raw(strtoi(substring(hex, c(1, 3, 5), c(2, 4, 6)), 16L)), as.raw(0))
  }))))
}

# XFEXT for the XF `xf`: its properties, each made by xls_ext_color or
# xls_ext_prop (type and data).
xls_ext_prop <- function(type, data) c(xls_u16(type), xls_u16(length(data) + 4), data)
# A FullColorExt: "indexed", "rgb" (AARRGGBB), "theme" or "auto" with its
# value, and a tint (a signed fraction of 32767).
xls_full_color <- function(kind, value = 0, tint = 0) {
  code <- c(auto = 0, indexed = 1, rgb = 2, theme = 3, none = 4)[[kind]]
  bytes <- if (kind == "rgb") as.raw(strtoi(substring(value, c(3, 5, 7, 1), c(4, 6, 8, 2)), 16L)) else xls_u32(value)
  c(xls_u16(code), writeBin(as.integer(tint), raw(), size = 2, endian = "little"), bytes, raw(8))
}
xls_ext_color <- function(type, kind, value = 0, tint = 0) xls_ext_prop(type, xls_full_color(kind, value, tint))
xls_xfext <- function(xf, props) {
  xls_record(0x087D, c(xls_future_header(0x087D), raw(2), xls_u16(xf), raw(2), xls_u16(length(props)),
                       unlist(props)))
}

# THEME: a version (124226, Excel 2007's default theme, with no package)
# and the bytes of a theme package, the part of them past `split` in a
# CONTINUEFRT12 record.
xls_theme <- function(package = raw(), version = if (length(package)) 0 else 124226, split = NULL) {
  if (is.null(split) || split >= length(package)) {
    return(xls_record(0x0896, c(xls_future_header(0x0896), xls_u32(version), package)))
  }
  c(xls_record(0x0896, c(xls_future_header(0x0896), xls_u32(version), package[seq_len(split)])),
    xls_record(0x087F, c(xls_future_header(0x087F), package[-seq_len(split)])))
}

# A workbook of one empty sheet whose globals hold `records` (BIFF8 in a
# "Workbook" stream, or BIFF5 in a "Book" stream).
xls_formats_stream <- function(records, biff = 8) {
  bof <- function(kind) {
    if (biff == 8) xls_record(0x0809, c(xls_u16(0x0600), xls_u16(kind), raw(12)))
    else xls_record(0x0809, c(xls_u16(0x0500), xls_u16(kind), raw(4)))
  }
  eof <- xls_record(0x000A)
  head <- c(bof(0x0005), xls_record(0x0042, xls_u16(if (biff == 8) 1200 else 1252)), unlist(records))
  name <- if (biff == 8) xls_string("S", count_size = 1) else c(as.raw(1), charToRaw("S"))
  offset <- length(head) + 4 + 6 + length(name) + length(eof)
  c(head, xls_record(0x0085, c(xls_u32(offset), raw(2), name)), eof, bof(0x0010), eof)
}
write_xls_formats <- function(records, biff = 8, path = tempfile(fileext = ".xls")) {
  writeBin(xls_container(xls_formats_stream(records, biff), stream_name = if (biff == 8) "Workbook" else "Book"),
           path)
  path
}
