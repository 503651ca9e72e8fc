#!/bin/sh
# make windows: builds the library for Windows with Debian's mingw-w64
# (the compiler family of Rtools) and runs the native tests under wine.
#
# - The library, api/ included, compiles against R's headers and links
#   into quon.dll against an import library of the R.dll functions it
#   calls, so that a symbol Windows lacks shows here, not on CRAN.
# - zlib is the inflater, as with Rtools (Debian's libz-mingw-w64-dev).
# - libzip is built from Debian's own source package (apt-get source, from
#   the deb-src entry tools/install-deps.sh adds), statically and without
#   its optional compressors and encryption, which quon does not use.
# - OpenSSL's libcrypto is not built for this check: the cores build
#   without decryption, as they do where a system lacks libcrypto, and the
#   decryption's own test runs in that form. Its calls are the same on
#   every platform.
# - googletest is compiled from Debian's sources (/usr/src/googletest).
#
# Everything it builds goes to build/windows; the libraries are kept there
# for the next run. Ends with "N passed, N failed".
set -e

root=$(pwd)
out="$root/build/windows"
host=x86_64-w64-mingw32
CXX="${host}-g++-posix"
CC="${host}-gcc-posix"
deps="$out/deps"
mkdir -p "$out" "$deps/lib" "$deps/include"

for tool in "$CXX" "$CC" wine cmake; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make windows needs $tool (WINDOWS=1 tools/install-deps.sh installs it)" >&2; exit 1; }
done
[ -f "/usr/$host/lib/libz.a" ] || { echo "make windows needs libz-mingw-w64-dev" >&2; exit 1; }

# libzip, from Debian's source package of the version Debian ships.
if [ ! -f "$deps/lib/libzip.a" ]; then
  echo "windows: building libzip from Debian's source package"
  rm -rf "$out/libzip-src" && mkdir -p "$out/libzip-src"
  (cd "$out/libzip-src" && apt-get source -qq libzip >/dev/null 2>&1) ||
    { echo "apt-get source libzip failed: the deb-src entry is missing (WINDOWS=1 tools/install-deps.sh adds it)" >&2; exit 1; }
  source_dir=$(find "$out/libzip-src" -mindepth 1 -maxdepth 1 -type d -name 'libzip-*' | head -n 1)
  cmake -S "$source_dir" -B "$out/libzip-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$CC" -DCMAKE_RC_COMPILER="${host}-windres" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$host" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DZLIB_LIBRARY="/usr/$host/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$host/include" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_OSSFUZZ=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DCMAKE_INSTALL_PREFIX="$deps" >"$out/libzip.log" 2>&1 ||
    { cat "$out/libzip.log"; exit 1; }
  cmake --build "$out/libzip-build" -j 4 >>"$out/libzip.log" 2>&1 || { cat "$out/libzip.log"; exit 1; }
  cmake --install "$out/libzip-build" >>"$out/libzip.log" 2>&1 || { cat "$out/libzip.log"; exit 1; }
  # cmake installs into lib or lib64 as it sees fit.
  [ -f "$deps/lib/libzip.a" ] || cp "$deps"/lib*/libzip.a "$deps/lib/"
fi

# googletest.
if [ ! -f "$deps/lib/libgtest.a" ]; then
  echo "windows: building googletest"
  gtest=/usr/src/googletest/googletest
  [ -d "$gtest" ] || { echo "make windows needs Debian's googletest sources (package googletest)" >&2; exit 1; }
  "$CXX" -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest-all.o"
  "$CXX" -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o"
  ${host}-ar rcs "$deps/lib/libgtest.a" "$out/gtest-all.o"
  ${host}-ar rcs "$deps/lib/libgtest_main.a" "$out/gtest_main.o"
  cp -r "$gtest/include/gtest" "$deps/include/"
fi

WINDOWS_LIBS="-L$deps/lib -lzip -lz -lbcrypt -ladvapi32"
# Rtools builds against Windows' UCRT, whose strtod and printf round
# correctly; Debian's mingw-w64 targets the older MSVCRT, whose do not, and
# its own conforming ones take their place here.
flags="-std=gnu++17 -Wall -Wextra -Werror -D__USE_MINGW_ANSI_STDIO=1 -DQUON_INFLATE_ZLIB -I$root/src -I$deps/include"

# The library with R's side, against R's headers, linked into a DLL.
echo "windows: compiling the library"
r_include=$(R RHOME)/include
[ -f "$r_include/Rinternals.h" ] || r_include=/usr/share/R/include
"$CXX" $flags -O2 -I"$r_include" -c "$root/src/quon.cpp" -o "$out/quon.o"
# An import library of R.dll: the functions and data of R's API that the
# object calls, as R's own library on this machine exports them.
libr=$(R RHOME)/lib/libR.so
if [ -f "$libr" ]; then
  {
    echo "LIBRARY R.dll"
    echo "EXPORTS"
    ${host}-nm -u "$out/quon.o" | awk '{print $2}' | sed 's/^__imp_//' | sort -u > "$out/wanted.txt"
    nm -D --defined-only "$libr" | awk '{print $3, $2}' | sort -u > "$out/exported.txt"
    join "$out/wanted.txt" "$out/exported.txt" | awk '{ if ($2 ~ /[BDR]/) print $1 " DATA"; else print $1 }'
  } > "$out/R.def"
  ${host}-dlltool -d "$out/R.def" -l "$out/libR.dll.a" -D R.dll
  # R's own build on Windows exports what the object defines globally, by a
  # def file; here as there, that must be the entry points alone.
  # (The C++ library's templates instantiated here, and mingw-w64's
  # printf family, which its stdio.h defines as C++ functions, are the
  # system's names, not quon's.)
  ${host}-nm -g --defined-only "$out/quon.o" | awk '$2 == "T" {print $3}' |
    grep -vE '^_Z(N|NK)?St|^_ZN9__gnu_cxx|^_Z[0-9]+v?[sfn]*printf' > "$out/globals.txt" || true
  others=$(grep -vE '^(R_init_quon|C_[A-Za-z0-9_]+)$' "$out/globals.txt" || true)
  [ -z "$others" ] || { echo "windows: the object defines more than the entry points: $others" >&2; exit 1; }
  { echo "EXPORTS"; cat "$out/globals.txt"; } > "$out/quon.def"
  "$CXX" -shared -o "$out/quon.dll" "$out/quon.def" "$out/quon.o" $WINDOWS_LIBS "$out/libR.dll.a" \
    -static-libgcc -static-libstdc++ -Wl,-Bstatic -lpthread -Wl,-Bdynamic
  echo "windows: quon.dll links, exporting $(($(wc -l <"$out/quon.def") - 1)) entry points"
else
  echo "windows: R's shared library not found; the library compiles, the DLL is not linked"
fi

# The native tests, each a static executable that wine runs.
echo "windows: compiling the native tests"
tests="runtime_test markup_test number_test parse_test store_test workbook_test cfb_test xls_test xlsb_test xlsb_slices_test formula_test inflate_test crypto_test odf_crypto_test"
for test in $tests; do
  "$CXX" $flags -O1 -Wno-unused-function -o "$out/$test.exe" "$root/tests/native/$test.cpp" \
    -lgtest -lgtest_main $WINDOWS_LIBS -static -lpthread
done

# wine's prefix maps drive Z: to / by a link: inside the repository, a
# tool that copies the tree (R CMD build does) would copy the whole file
# system. It lives in a temporary folder for the run.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quon-wine.XXXXXX")
export WINEPREFIX
trap 'rm -rf "$WINEPREFIX"' EXIT
export WINEDEBUG=-all
wineboot -i >/dev/null 2>&1 || true
set --
for test in $tests; do set -- "$@" "$out/$test.exe"; done
counts=$(RUNNER=wine sh "$root/tools/gtest-tally.sh" "$@" | tail -n 1)
set -- $counts
echo "$1 passed, $2 failed"
[ "$2" -eq 0 ]
