# Column types as users give them: one type for every column, one per
# column, or by column name. Types by position become the native codes
# here; types by name become a function that the native read calls once a
# sheet's header is known, since the names are the sheet's own: a read of
# the header first would open and parse the sheet twice.

col_type_codes <- c(guess = 0L, skip = 1L, blank = 1L, logical = 2L, numeric = 3L,
                    date = 4L, text = 5L, list = 6L)

# Type names to codes; length 1 is recycled by the reader. `width` is the
# number of columns a range fixes (NA when the range leaves them open).
# Named types give the function of types_by_name() instead.
check_col_types <- function(col_types, width, .name_repair = "unique") {
  if (is.null(col_types) || length(col_types) == 0L) return(NULL)
  if (!is.character(col_types) || anyNA(col_types)) {
    stop("`col_types` must be NULL or a character vector of type names.", call. = FALSE)
  }
  unknown <- setdiff(col_types, names(col_type_codes))
  if (length(unknown)) {
    stop(sprintf("`col_types` has unknown type%s %s; use %s.", if (length(unknown) > 1) "s" else "",
                 paste0("\"", unknown, "\"", collapse = ", "),
                 paste0("\"", setdiff(names(col_type_codes), "blank"), "\"", collapse = ", ")), call. = FALSE)
  }
  # Names that are all empty (as setNames(x, rep("", n)) leaves them) name
  # nothing: the types go by position, as they did before names counted.
  wanted <- names(col_types)
  if (!is.null(wanted) && any(!is.na(wanted) & nzchar(wanted))) return(types_by_name(col_types, .name_repair))
  n <- length(col_types)
  if (n > 1L && ((!is.na(width) && n != width) || n > max_sheet_cols)) {
    stop(sprintf("`col_types` has length %d but %s; give one type, or one per column.", n,
                 if (!is.na(width)) sprintf("`range` spans %d column%s", width, if (width == 1) "" else "s")
                 else "a sheet has at most 16384 columns"), call. = FALSE)
  }
  unname(col_type_codes[col_types])
}

# The function the native read calls with a sheet's column names before
# repair (its header cells, empty where it has none, or the names given in
# `col_names`) and how its messages name the sheet ("the sheet", "sheet
# 'March'"); it returns one type code per column of the range.
types_by_name <- function(col_types, .name_repair) {
  wanted <- names(col_types)
  if (anyNA(wanted) || !all(nzchar(wanted))) {
    stop("`col_types` names some types and not others: name every type, as in ",
         "c(amount = \"text\", note = \"skip\"), or none.", call. = FALSE)
  }
  twice <- unique(wanted[duplicated(wanted)])
  if (length(twice)) {
    stop(sprintf("`col_types` names %s more than once.", quoted_list(twice)), call. = FALSE)
  }
  codes <- unname(col_type_codes[col_types])
  function(header, sheet) codes_by_name(wanted, codes, header, .name_repair, sheet)
}

# A name is first looked for among the names the columns get from
# .name_repair when every column is read (so "...3" is the third column of
# an empty header, and "x...2" the second "x"), then among the names as
# written, where it may set several columns ("x" both of a header "x", "x").
# A column that both find takes the type of the repaired name.
codes_by_name <- function(wanted, codes, header, .name_repair, sheet) {
  repaired <- quiet_repair(header, .name_repair)
  out <- rep(col_type_codes[["guess"]], length(header))
  by_repaired <- lapply(wanted, function(name) which(repaired == name))
  by_header <- lapply(wanted, function(name) which(header == name))
  found <- lengths(by_repaired) > 0L | lengths(by_header) > 0L
  if (!all(found)) {
    missing <- wanted[!found]
    stop(sprintf("`col_types` names %s that %s does not have: %s; %s.",
                 if (length(missing) == 1L) "a column" else "columns", sheet, quoted_list(missing),
                 columns_phrase(if (is.null(repaired)) header else repaired)), call. = FALSE)
  }
  for (i in which(lengths(by_repaired) == 0L)) out[by_header[[i]]] <- codes[i]
  for (i in which(lengths(by_repaired) > 0L)) out[by_repaired[[i]]] <- codes[i]
  out
}

# The names repair makes of `names`, without its messages (the result's own
# repair tells of them); NULL where repair fails (as "check_unique" does on
# duplicates), which the result's repair then reports.
quiet_repair <- function(names, .name_repair) {
  columns <- rep(list(logical()), length(names))
  names(columns) <- names
  tryCatch(suppressMessages(repair_names(names, columns, .name_repair)), error = function(e) NULL)
}

quoted_list <- function(x) paste(encodeString(x, quote = "\""), collapse = ", ")

# The sheet's column names for a message, as many as fit in a few hundred
# characters: R cuts messages at 1000 bytes.
columns_phrase <- function(names) {
  if (!length(names)) return("it has no columns")
  shown <- encodeString(names, quote = "\"")
  fits <- max(1L, sum(cumsum(nchar(shown, type = "bytes") + 2L) <= 500L))
  listed <- paste(shown[seq_len(fits)], collapse = ", ")
  if (fits < length(shown)) listed <- sprintf("%s and %d more", listed, length(shown) - fits)
  sprintf("its column%s %s", if (length(names) == 1L) " is" else "s are", listed)
}
