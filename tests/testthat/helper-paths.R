# The corpus of real workbooks (saved by spreadsheet applications and
# other writers, damaged and hostile ones among them) is found through
# QUON_CORPUS, else in ../shared/corpus beside the repository. Tests that
# need it skip where it is absent, as in R CMD check, which runs the tests
# from a copy elsewhere; every such skip gives the same reason, so that the
# tally names it once.
corpus_root <- function() {
  set <- Sys.getenv("QUON_CORPUS")
  if (nzchar(set)) return(normalizePath(set, mustWork = FALSE))
  root <- normalizePath(test_path("..", ".."), mustWork = FALSE)
  file.path(dirname(root), "shared", "corpus")
}

corpus_dir <- function(...) {
  root <- corpus_root()
  if (!dir.exists(root)) skip(paste0("the corpus is absent (set QUON_CORPUS, or put it at ", root, ")"))
  path <- file.path(root, ...)
  if (!file.exists(path)) skip(paste("not found in the corpus:", path))
  path
}

# The password a corpus file's name has in `passwords` (NULL for none), and
# every sheet of the file read with it, or the error the read ends with.
corpus_password <- function(file, passwords) {
  name <- basename(file)
  if (name %in% names(passwords)) passwords[[name]] else NULL
}

read_corpus_sheets <- function(file, password) {
  tryCatch(suppressWarnings(read_xlsx_sheets(file, password = password, .name_repair = "minimal")),
           error = function(e) e)
}
