#!/bin/sh
# Installs what building and testing quon needs, where it is missing:
# libzip, ISA-L, zlib and OpenSSL's libcrypto with their headers,
# pkg-config, googletest, clang and libc++, python3, python3-cryptography
# (with which tools/mutation/ods.py encrypts its OpenDocument fixtures) and
# openxlsx (Debian packages), and the R packages
# the tests and benchmarks use (CRAN): testthat, tibble and readxl (the
# oracle of the conformance test), cellranger, processx, withr and digest
# (whose SHA-512 and AES write the tests' encrypted workbooks), mirai (the
# test of reading files on daemons); and
# readxl's reference release for the tests (below).
# Usage: tools/install-deps.sh [extra R packages...]
# (make bench names readxl, openxlsx, openxlsx2 and readODS, the other
# readers it times; openxlsx2 reads .xlsb too, readODS reads .ods.)
# EXTRA_DEBS names further Debian packages to make sure of (the benchmark
# needs python3-xlsxwriter, python3-xlwt and time). WINDOWS=1 adds what
# `make windows` needs: mingw-w64, zlib built for it, wine, cmake,
# googletest's sources, and Debian's source packages (a deb-src entry) to
# build libzip from.
set -e

SUDO=""
if [ "$(id -u)" != "0" ] && command -v sudo >/dev/null 2>&1; then SUDO="sudo"; fi

missing=""
pkg-config --version >/dev/null 2>&1 || missing="$missing pkg-config"
pkg-config --exists libisal 2>/dev/null || missing="$missing libisal-dev"
pkg-config --exists zlib 2>/dev/null || missing="$missing zlib1g-dev"
pkg-config --exists libzip 2>/dev/null || missing="$missing libzip-dev"
pkg-config --exists libcrypto 2>/dev/null || missing="$missing libssl-dev"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
# clang with LLVM's C++ library, macOS's toolchain, builds the native tests
# too, against a googletest compiled from its sources.
command -v clang++ >/dev/null 2>&1 || missing="$missing clang"
if command -v dpkg >/dev/null 2>&1 && ! dpkg -s libc++-dev >/dev/null 2>&1; then missing="$missing libc++-dev libc++abi-dev"; fi
[ -d /usr/src/googletest/googletest ] || missing="$missing googletest"
command -v make >/dev/null 2>&1 || missing="$missing make"
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
# python3-cryptography writes the encrypted OpenDocument packages of the native
# tests and fixtures (tools/write-encrypted-ods.py, tools/mutation/ods.py);
# without it those tests skip.
if command -v dpkg >/dev/null 2>&1; then
  dpkg -s python3-cryptography >/dev/null 2>&1 || missing="$missing python3-cryptography"
elif ! python3 -c 'import cryptography' >/dev/null 2>&1; then
  missing="$missing python3-cryptography"
fi
# openxlsx is the oracle of the tests of defined names, tables and merged
# cells; Debian's build installs in seconds where CRAN's compiles for minutes.
if command -v dpkg >/dev/null 2>&1 && ! Rscript -e 'q(status = !requireNamespace("openxlsx", quietly = TRUE))' >/dev/null 2>&1; then
  missing="$missing r-cran-openxlsx"
fi
windows_debs=""
need_sources=no
if [ "${WINDOWS:-}" = 1 ]; then
  windows_debs="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 cmake googletest dpkg-dev"
  if command -v apt-get >/dev/null 2>&1 && ! apt-get source --print-uris -qq libzip >/dev/null 2>&1; then
    need_sources=yes
  fi
fi
for deb in ${EXTRA_DEBS:-} $windows_debs; do
  dpkg -s "$deb" >/dev/null 2>&1 || missing="$missing $deb"
done

if [ "$need_sources" = yes ]; then
  # Source packages from the same release as the system's binary ones.
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "adding Debian's source packages ($codename) to apt's sources"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$codename" | $SUDO tee /etc/apt/sources.list.d/quon-deb-src.sources >/dev/null
  $SUDO apt-get update -qq
fi

if [ -n "$missing" ]; then
  if command -v apt-get >/dev/null 2>&1; then
    echo "installing Debian packages:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
  else
    echo "please install:$missing (Debian names; libzip, ISA-L, zlib and libcrypto with headers)" >&2
    exit 1
  fi
fi

Rscript -e '
  wanted <- c("testthat", "tibble", "readxl", "cellranger", "processx", "withr", "digest", "mirai", commandArgs(TRUE))
  missing <- setdiff(wanted, rownames(installed.packages()))
  if (length(missing)) {
    message("installing R packages: ", paste(missing, collapse = ", "))
    install.packages(missing, repos = "https://cloud.r-project.org", quiet = TRUE)
  }
  still <- setdiff(wanted, rownames(installed.packages()))
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
' "$@"

# The tests compare quon with one readxl release, the reference (CRAN's
# release when they were written). Where the installed readxl is another
# one (Debian's r-cran-readxl is 1.4.2), the reference is installed into a
# library of the tests' own, build/readxl-<version>, which `make test` puts
# first on R's library path. Without it those comparisons skip.
Rscript -e '
  reference <- "1.6.0"
  lib <- file.path("build", paste0("readxl-", reference))
  repos <- "https://cloud.r-project.org"
  # readxl 1.6.0 reads password-protected workbooks with rlang functions
  # from rlang 1.1.0 on, though its DESCRIPTION asks for no version: an
  # older rlang (Debian 12 has 1.0.6) gets a newer one beside the reference.
  rlang_ok <- function() {
    tryCatch(packageVersion("rlang", lib.loc = c(lib, .libPaths())) >= "1.1.0", error = function(e) FALSE)
  }
  if (!rlang_ok()) {
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    message("installing rlang into ", lib, " for readxl ", reference)
    utils::install.packages("rlang", lib = lib, repos = repos, quiet = TRUE)
  }
  installed <- tryCatch(as.character(packageVersion("readxl")), error = function(e) "")
  if (identical(installed, reference)) quit(status = 0)
  if (identical(tryCatch(as.character(packageVersion("readxl", lib.loc = lib)), error = function(e) ""), reference))
    quit(status = 0)
  message("installing readxl ", reference, " (the tests'"'"' reference) into ", lib, "; readxl ",
          if (nzchar(installed)) installed else "(none)", " is installed")
  # What building readxl needs beyond what it imports.
  needed <- setdiff(c("cellranger", "tibble", "cpp11", "progress"), rownames(installed.packages()))
  if (length(needed)) install.packages(needed, repos = repos, quiet = TRUE)
  dir.create(lib, recursive = TRUE, showWarnings = FALSE)
  tarball <- paste0("readxl_", reference, ".tar.gz")
  for (url in c(file.path(repos, "src/contrib", tarball), file.path(repos, "src/contrib/Archive/readxl", tarball))) {
    file <- file.path(tempdir(), tarball)
    if (!inherits(try(utils::download.file(url, file, quiet = TRUE, mode = "wb"), silent = TRUE), "try-error")) {
      utils::install.packages(file, lib = lib, repos = NULL, type = "source", quiet = TRUE)
      break
    }
  }
  got <- tryCatch(as.character(packageVersion("readxl", lib.loc = lib)), error = function(e) "")
  if (!identical(got, reference))
    message("could not install readxl ", reference, "; the comparisons with readxl will skip")
'

# The tests of xlsx_formats() compare it with one tidyxl release, 1.0.10
# (CRAN's when they were written), run as an oracle only. It is installed
# into a library of the tests' own, build/tidyxl-<version>, with piton,
# which it is built with; `make test` puts the library on R's path.
# Without it those comparisons skip.
Rscript -e '
  reference <- "1.0.10"
  lib <- file.path("build", paste0("tidyxl-", reference))
  repos <- "https://cloud.r-project.org"
  version <- function(where) tryCatch(as.character(packageVersion("tidyxl", lib.loc = where)), error = function(e) "")
  if (identical(version(c(lib, .libPaths())), reference)) quit(status = 0)
  message("installing tidyxl ", reference, " (the tests'"'"' reference for xlsx_formats()) into ", lib)
  dir.create(lib, recursive = TRUE, showWarnings = FALSE)
  needed <- setdiff(c("Rcpp", "piton"), rownames(installed.packages(lib.loc = c(lib, .libPaths()))))
  if (length(needed)) install.packages(needed, lib = lib, repos = repos, quiet = TRUE)
  tarball <- paste0("tidyxl_", reference, ".tar.gz")
  for (url in c(file.path(repos, "src/contrib", tarball), file.path(repos, "src/contrib/Archive/tidyxl", tarball))) {
    file <- file.path(tempdir(), tarball)
    if (!inherits(try(utils::download.file(url, file, quiet = TRUE, mode = "wb"), silent = TRUE), "try-error")) {
      # piton, where it was installed here, is found by the build.
      .libPaths(c(lib, .libPaths()))
      utils::install.packages(file, lib = lib, repos = NULL, type = "source", quiet = TRUE)
      break
    }
  }
  if (!identical(version(lib), reference))
    message("could not install tidyxl ", reference, "; the comparisons with tidyxl will skip")
'
