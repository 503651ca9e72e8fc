# Tests that compare quon with readxl mirror one readxl release, the
# reference: 1.6.0, CRAN's release when they were written. Other releases
# read some files differently (readxl 1.4.2, Debian's, gives 0 x 0 for an
# empty range that 1.6.0 fills with NA), so a comparison with another one
# would fail a correct quon. `make test` installs the reference beside
# another readxl (tools/install-deps.sh); elsewhere these tests skip.
readxl_reference <- "1.6.0"

skip_unless_readxl_reference <- function() {
  skip_if_not_installed("readxl")
  installed <- as.character(utils::packageVersion("readxl"))
  if (!identical(installed, readxl_reference)) {
    skip(sprintf("compares with readxl %s; readxl %s is installed", readxl_reference, installed))
  }
}

# Whether the reference is the installed readxl, for a comparison that is
# one part of a test.
has_readxl_reference <- function() {
  requireNamespace("readxl", quietly = TRUE) && identical(as.character(utils::packageVersion("readxl")), readxl_reference)
}
