# Column names as readxl makes them. readxl hands its names to tibble, which
# repairs them with vctrs and tells about every change through rlang and
# cli; that machinery costs milliseconds a call, most of a small read. The
# common options are done here on the names alone, with the same names and
# the same message (text and condition class); the others, and every
# failure, still go through tibble, so that they behave exactly as there.

# tibble's namespace must be loaded before a result is returned: its methods
# for `[`, `[[` and `$` are what make the result behave as a tibble, and a
# result that subset like a data frame until something printed it would
# change what scripts compute. It is loaded before the sheet is read: the
# many collections of a namespace load cost twice as much over a heap that
# already holds a large result.
load_tibble <- function() {
  if (!isNamespaceLoaded("tibble")) loadNamespace("tibble")
}

# The tibble of a sheet's columns, built directly: class and row names set
# on the list, no copy and no check. They are set one by one, in the order
# structure() would set them: structure() itself costs more than the rest
# of a small sheet's result, which a workbook of many sheets pays for each.
# `sheet` names the sheet in the messages of a read of several.
as_result <- function(columns, .name_repair, sheet = NULL) {
  load_tibble()
  names(columns) <- repair_names(names(columns), columns, .name_repair, sheet)
  rows <- if (length(columns)) length(columns[[1L]]) else 0L
  class(columns) <- tibble_class
  attr(columns, "row.names") <- .set_row_names(rows)
  columns
}
tibble_class <- c("tbl_df", "tbl", "data.frame")

repair_names <- function(names, columns, .name_repair, sheet = NULL) {
  if (is.character(.name_repair) && length(.name_repair) == 1L) {
    if (.name_repair == "minimal") return(minimal_names(names))
    if (.name_repair == "unique") {
      repaired <- unique_names(names, sheet = sheet)
      if (!is.null(repaired)) return(repaired)
    }
    if (.name_repair == "check_unique" && identical(unique_names(names, inform = FALSE), names)) return(names)
  }
  if (is.null(sheet)) return(names(tibble::as_tibble(columns, .name_repair = .name_repair)))
  # tibble's own message, told again with the sheet in front; and its
  # refusal (check_unique, or an error of the caller's function), raised
  # again so, with its classes kept.
  withCallingHandlers(
    names(tibble::as_tibble(columns, .name_repair = .name_repair)),
    rlib_message_name_repair = function(m) {
      inform_name_repair(paste0(sheet_prefix(sheet), conditionMessage(m)))
      invokeRestart("muffleMessage")
    },
    error = function(e) {
      e$message <- paste0(sheet_prefix(sheet), e$message)
      stop(e)
    }
  )
}

# How the messages of a read of several sheets start, as its warnings do.
sheet_prefix <- function(sheet) sprintf("sheet '%s': ", sheet)

minimal_names <- function(names) {
  names[is.na(names)] <- ""
  names
}

# vctrs' "unique": names of the forms "...", "..j" and "...j" (j a number
# other than 0; R reserves them) become empty; a suffix "...j" (or a run of
# them) after at least one other character is dropped, so that names stay
# put when repaired again; then every empty or duplicated name gets "...j",
# j its position.
unique_names <- function(names, inform = TRUE, sheet = NULL) {
  # The common case, names that are already unique, costs next to nothing.
  if (!anyNA(names) && all(nzchar(names)) && !anyDuplicated(names) && !any(grepl("..", names, fixed = TRUE))) {
    return(names)
  }
  old <- minimal_names(names)
  new <- old
  dotted <- startsWith(new, "..") & nchar(new, type = "bytes") >= 3L
  rest <- ifelse(startsWith(new, "..."), substring(new, 4L), substring(new, 3L))
  reserved <- dotted & (!nzchar(rest) | grepl("^[[:space:]]*[+-]?0*[1-9]", rest))
  new[reserved] <- ""
  new <- sub("(?s)^(.+?)(?:[.][.][.][0-9]+)+$", "\\1", new, perl = TRUE)
  suffix <- !nzchar(new) | duplicated(new) | duplicated(new, fromLast = TRUE)
  where <- which(suffix)
  new[where] <- paste0(new[where], "...", where)
  if (identical(new, old) || !inform) return(new)
  changed <- old != new
  # cli's markup treats white space and backticks in its own ways; names
  # holding them are left to tibble, which words their message through it.
  if (any(grepl("[`\t\n\r\f\v]|  ", c(old[changed], new[changed])))) return(NULL)
  inform_new_names(old[changed], new[changed], sheet)
  new
}

# The message of a repair, as rlang words it: "New names:" and a bullet for
# each changed name, in a condition of rlang's name-repair class; in a read
# of several sheets, after the sheet's name.
inform_new_names <- function(old, new, sheet = NULL) {
  if (identical(getOption("rlib_name_repair_verbosity"), "quiet")) return(invisible())
  bullet <- if (unicode_output()) "\u2022" else "*"
  text <- paste0(c("New names:", paste0(bullet, " `", old, "` -> `", new, "`")), collapse = "\n")
  if (!is.null(sheet)) text <- paste0(sheet_prefix(sheet), text)
  inform_name_repair(text)
}

inform_name_repair <- function(text) {
  condition <- structure(class = c("rlib_message_name_repair", "rlang_message", "message", "condition"),
                         list(message = text, call = NULL))
  withRestarts({
    signalCondition(condition)
    cat(text, "\n", sep = "", file = stderr())
  }, muffleMessage = function() NULL)
  invisible()
}

# cli's test for Unicode bullets.
unicode_output <- function() {
  option <- getOption("cli.unicode")
  if (!is.null(option)) return(isTRUE(option))
  l10n_info()$`UTF-8` &&
    !("knitr" %in% loadedNamespaces() && isTRUE(get("is_latex_output", asNamespace("knitr"))()))
}
