# The user-facing readers (documented in man/read_xlsx.Rd and
# man/read_xlsx_sheets.Rd). Arguments are checked here, before the native
# code runs, with messages that name the argument; errors of the native
# reader (a damaged file, a sheet that does not exist) pass through as
# they are.

read_xlsx <- function(path, sheet = NULL, range = NULL, col_names = TRUE, col_types = NULL,
                      na = "", trim_ws = TRUE, skip = 0, n_max = Inf, guess_max = Inf,
                      progress = quon_progress(), .name_repair = "unique", password = NULL,
                      fill_merged = FALSE, skip_hidden_rows = FALSE, skip_hidden_cols = FALSE) {
  if (is_url(path)) return(read_from_url(path, match.call(), parent.frame()))
  path <- check_path(path)
  password <- check_password(password)
  sheet <- check_sheet(sheet)
  skip_hidden_rows <- check_flag(skip_hidden_rows, "skip_hidden_rows")
  skip_hidden_cols <- check_flag(skip_hidden_cols, "skip_hidden_cols")
  if (!is.null(range)) {
    parsed <- tryCatch(parse_range(range), error = function(e) e)
    if (inherits(parsed, "error")) {
      # Not a cell range: a table's or a defined name's, or no range at all.
      named <- named_range(range, parsed, path, password, sheet)
      parsed <- named$parsed
      sheet <- named$sheet
      if (!is.null(named$source)) path <- named$source
      if (isTRUE(col_names) && !is.null(named$col_names)) col_names <- named$col_names
    } else {
      sheet <- sheet_from_range(sheet, parsed$sheet)
    }
    window <- range_window(parsed)
    # Hidden columns left out narrow the range by as many as it hides,
    # which only the read finds out: it checks the lengths then.
    width <- if (anyNA(parsed$cols) || skip_hidden_cols) NA_real_ else parsed$cols[2] - parsed$cols[1] + 1
  } else {
    window <- skip_window(skip, n_max)
    width <- NA_real_
  }
  window[8L] <- guess_rows(guess_max)
  progress <- check_flag(progress, "progress")
  window[9L] <- read_flags(progress, check_flag(fill_merged, "fill_merged"), skip_hidden_rows, skip_hidden_cols)
  types <- check_col_types(col_types, width, .name_repair)
  load_tibble()
  columns <- with_progress(progress, .Call(
    C_read_xlsx, path, if (is.null(sheet)) 1L else sheet, check_col_names(col_names, width, types),
    check_flag(trim_ws, "trim_ws"), window, types, check_na(na), password
  ))
  as_result(columns, .name_repair)
}

# The names readxl users type, and the other formats'. Every reader tells
# the format from the file's first bytes and its package's workbook part or
# mimetype, whatever its name: an xlsx package (.xlsx, .xlsm, .xltx,
# .xltm), an Excel binary workbook (.xlsb), an OpenDocument spreadsheet
# (.ods), a legacy .xls workbook, or a password-protected one of them.
read_excel <- read_xlsx
read_xls <- read_xlsx
read_xlsb <- read_xlsx
read_ods <- read_xlsx

read_xlsx_sheets <- function(path, sheets = NULL, col_names = TRUE, col_types = NULL,
                             na = "", trim_ws = TRUE, skip = 0, n_max = Inf, guess_max = Inf,
                             progress = quon_progress(), .name_repair = "unique", password = NULL,
                             fill_merged = FALSE, skip_hidden_rows = FALSE, skip_hidden_cols = FALSE) {
  if (is_url(path)) return(read_from_url(path, match.call(), parent.frame()))
  path <- check_path(path)
  password <- check_password(password)
  sheets <- check_sheets(sheets)
  window <- skip_window(skip, n_max)
  window[8L] <- guess_rows(guess_max)
  progress <- check_flag(progress, "progress")
  window[9L] <- read_flags(progress, check_flag(fill_merged, "fill_merged"),
                           check_flag(skip_hidden_rows, "skip_hidden_rows"),
                           check_flag(skip_hidden_cols, "skip_hidden_cols"))
  load_tibble()
  result <- with_progress(progress, .Call(
    C_read_xlsx_all, path, sheets, check_col_names(col_names, NA_real_),
    check_flag(trim_ws, "trim_ws"), window,
    check_col_types(col_types, NA_real_, .name_repair), check_na(na), password
  ))
  # Each sheet's name-repair message names its sheet, as its warnings do.
  sheets <- names(result)
  for (i in seq_along(result)) result[[i]] <- as_result(result[[i]], .name_repair, sheets[[i]])
  result
}

# The format-neutral name of the same reader.
read_excel_sheets <- read_xlsx_sheets

is_whole_number <- function(x) is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x) && x == floor(x)

# One sheet, by name or by 1-based number (doubles accepted), or NULL.
check_sheet <- function(sheet) {
  if (is.null(sheet)) return(NULL)
  if (is.character(sheet) && length(sheet) == 1L && !is.na(sheet)) return(sheet)
  if (is_whole_number(sheet) && sheet >= 1 && sheet <= .Machine$integer.max) return(as.integer(sheet))
  stop("`sheet` must be a single sheet name or a sheet number (1 or more).", call. = FALSE)
}

check_sheets <- function(sheets) {
  if (is.null(sheets)) return(NULL)
  if (is.character(sheets) && !anyNA(sheets)) return(sheets)
  if (is.numeric(sheets) && !anyNA(sheets) && all(is.finite(sheets)) && all(sheets == floor(sheets)) &&
      all(sheets >= 1) && all(sheets <= .Machine$integer.max)) {
    return(as.integer(sheets))
  }
  stop("`sheets` must be NULL (every sheet), sheet names or sheet numbers (1 or more).", call. = FALSE)
}

# A sheet named in the range wins over `sheet`, with readxl's message
# (word for word, and a message rather than a warning: readxl users may
# match or muffle it) when both are given, even when they agree.
sheet_from_range <- function(sheet, range_sheet) {
  if (is.null(range_sheet)) return(sheet)
  if (!is.null(sheet)) message("Two values given for `sheet`. Using the `sheet` found in `range`:\n", range_sheet)
  range_sheet
}

check_count <- function(x, name, allow_inf = FALSE) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && x >= 0 &&
    ((allow_inf && is.infinite(x)) || (is.finite(x) && x == floor(x)))
  if (!ok) {
    stop(sprintf("`%s` must be a single non-negative whole number%s.", name,
                 if (allow_inf) " or Inf" else ""), call. = FALSE)
  }
  x
}

# Without a range: `skip` rows are skipped, then at most `n_max` data rows
# are read, from the first to the last stored row and column.
skip_window <- function(skip, n_max) {
  skip <- check_count(skip, "skip")
  n_max <- check_count(n_max, "n_max", allow_inf = TRUE)
  native_window(
    first_row = min(skip, max_sheet_rows),
    max_rows = if (n_max > .Machine$integer.max) -1 else n_max
  )
}

# Types are guessed from every data row unless `guess_max` limits them
# (negative: every row).
guess_rows <- function(guess_max) {
  guess_max <- check_count(guess_max, "guess_max", allow_inf = TRUE)
  if (guess_max > .Machine$integer.max) -1L else as.integer(guess_max)
}

# readxl's rule for its progress display: interactive sessions only, and not
# while a document is being knitted or a notebook chunk runs. readxl's own
# option turns it off too, so that scripts written for readxl keep quiet.
quon_progress <- function() {
  isTRUE(getOption("quon.show_progress", TRUE)) && isTRUE(getOption("readxl.show_progress", TRUE)) &&
    interactive() &&
    !isTRUE(getOption("knitr.in.progress")) && !isTRUE(getOption("rstudio.notebook.executing"))
}

# readxl's name for the same default (man/readxl_progress.Rd).
readxl_progress <- function() quon_progress()

# A read that may show the progress bar runs under a calling handler
# that takes the bar off the console before R shows any condition the
# read raises: R prints a warning (with options(warn = 1)), an error or an
# interrupt's newline before the read's own cleanup can clear the line.
with_progress <- function(progress, read) {
  if (!progress) return(read)
  withCallingHandlers(read, condition = function(c) .Call(C_clear_progress))
}

# Names are given one per column of the range, or one per column that
# `col_types` keeps. `types` are the checked type codes (or, for types by
# name, a function: then which columns are kept is known only to the read,
# and names are one per column).
check_col_names <- function(col_names, width, types = NULL) {
  if (is.logical(col_names) && length(col_names) == 1L && !is.na(col_names)) return(col_names)
  if (is.character(col_names)) {
    kept <- if (is.integer(types) && length(types) > 1L) sum(types != col_type_codes[["skip"]]) else width
    if (!is.na(width) && length(col_names) != width && length(col_names) != kept) {
      stop(sprintf("`col_names` has length %d but `range` spans %d column%s%s.", length(col_names), width,
                   if (width == 1) "" else "s",
                   if (kept != width) sprintf(" (%d not skipped)", kept) else ""), call. = FALSE)
    }
    return(col_names)
  }
  stop("`col_names` must be TRUE, FALSE or a character vector of names.", call. = FALSE)
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) stop(sprintf("`%s` must be TRUE or FALSE.", name), call. = FALSE)
  x
}

# A password is a string, or a function that returns one when asked (such
# as askpass::askpass, which prompts for it). Only a password-protected
# xlsx needs one; without it quon tries the spreadsheet application's
# default password, as the application does. The password is never part
# of a message: an error here names the argument, not its value.
check_password <- function(password) {
  if (is.function(password)) {
    password <- tryCatch(password(), error = function(e) {
      stop("`password`: the function given did not return a password.", call. = FALSE)
    })
  }
  if (is.null(password)) return(NULL)
  if (!is.character(password) || length(password) != 1L || is.na(password)) {
    stop("`password` must be NULL, a single string, or a function that returns one.", call. = FALSE)
  }
  # A string marked as bytes has no characters R can translate.
  if (Encoding(password) == "bytes") {
    stop("`password` is a string in the \"bytes\" encoding, which cannot be read as text; ",
         "give it in UTF-8 or the session's encoding.", call. = FALSE)
  }
  enc2utf8(password)
}

check_na <- function(na) {
  if (!is.character(na)) stop("`na` must be a character vector.", call. = FALSE)
  na
}
