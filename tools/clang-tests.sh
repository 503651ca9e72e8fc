#!/bin/sh
# macOS's toolchain, here: the native tests built with clang++ and LLVM's
# C++ library (libc++), zlib as the inflater, with libcrypto and without,
# every warning an error; then run. googletest is compiled from Debian's
# sources against libc++, as the system's build is against libstdc++.
# Prints "passed failed skipped" as its last line for tools/run-tests.R.
set -e
root=$(pwd)
out="$root/build/clang"
mkdir -p "$out/gtest"
if ! command -v clang++ >/dev/null 2>&1 || [ ! -d /usr/src/googletest/googletest ] ||
   ! printf '#include <vector>\nint main() { return std::vector<int>(1)[0]; }\n' |
     clang++ -x c++ -stdlib=libc++ - -o "$out/probe" >/dev/null 2>&1; then
  echo "clang++, libc++ or googletest's sources are missing (tools/install-deps.sh installs them)" >&2
  echo "0 1 0"
  exit 0
fi
CLANG="clang++ -stdlib=libc++"
if [ ! -f "$out/gtest/libgtest.a" ]; then
  gtest=/usr/src/googletest/googletest
  $CLANG -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest/gtest-all.o"
  $CLANG -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest_main.cc" -o "$out/gtest/gtest_main.o"
  ar rcs "$out/gtest/libgtest.a" "$out/gtest/gtest-all.o"
  ar rcs "$out/gtest/libgtest_main.a" "$out/gtest/gtest_main.o"
fi
make -s -C tests/native BUILD="$out/tests" CXX=clang++ INFLATE=ZLIB CXXFLAGS_EXTRA="-stdlib=libc++" \
  GTEST_LIBS="-L$out/gtest -lgtest -lgtest_main" >&2 || { echo "0 1 0"; exit 0; }
sh tools/gtest-tally.sh "$out"/tests/*_test
