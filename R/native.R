# Thin wrappers over the native entry points. The user-facing functions
# build their arguments; tests call these directly.

# The nine window integers: zero-based first row and column, exclusive
# end row and column (negative: no bound), which ends of the rows and of the
# columns are fixed (1 the first, 2 the last, TRUE both), the largest number
# of data rows and the number of data rows that guess column types
# (negative: no limit), and the read's flags (read_flags()).
native_window <- function(first_row = 0L, end_row = -1L, first_col = 0L, end_col = -1L,
                          fixed_rows = FALSE, fixed_cols = FALSE, max_rows = -1L, guess_rows = -1L,
                          progress = FALSE, fill_merged = FALSE, skip_hidden_rows = FALSE,
                          skip_hidden_cols = FALSE) {
  ends <- function(x) if (isTRUE(x)) 3L else as.integer(x)
  as.integer(c(first_row, end_row, first_col, end_col, ends(fixed_rows), ends(fixed_cols), max_rows, guess_rows,
               read_flags(progress, fill_merged, skip_hidden_rows, skip_hidden_cols)))
}

# The ninth window integer: 1 when a long read shows progress, plus 2 when
# merged cells are filled, 4 when hidden rows and 8 when hidden columns
# are left out.
read_flags <- function(progress, fill_merged, skip_hidden_rows = FALSE, skip_hidden_cols = FALSE) {
  as.integer(progress) + 2L * as.integer(fill_merged) + 4L * as.integer(skip_hidden_rows) +
    8L * as.integer(skip_hidden_cols)
}

read_native <- function(path, sheet = 1L, col_names = TRUE, trim_ws = TRUE,
                        window = native_window(), col_types = NULL, na = "", all = FALSE) {
  path <- check_path(path)
  if (all) {
    .Call(C_read_xlsx_all, path, sheet, col_names, trim_ws, window, col_types, na, NULL)
  } else {
    .Call(C_read_xlsx, path, sheet, col_names, trim_ws, window, col_types, na, NULL)
  }
}
