#!/bin/sh
# Builds quon with AddressSanitizer and UndefinedBehaviorSanitizer into a
# private library and runs the whole R test suite (and the native tests,
# built the same way) under them. R itself is not instrumented: the
# sanitizer runtimes are preloaded. Leak checking is off because R keeps
# much of its memory until exit by design.
set -e
out=build/sanitize
mkdir -p "$out/lib"
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cat > "$out/Makevars" <<MAKEVARS
CXX17FLAGS = $flags
LDFLAGS = -fsanitize=address,undefined
MAKEVARS
R_MAKEVARS_USER="$(pwd)/$out/Makevars" R CMD INSTALL --preclean --no-multiarch --no-test-load -l "$out/lib" . >"$out/install.log" 2>&1 \
  || { cat "$out/install.log"; exit 1; }
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
preload="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
make -s -C tests/native BUILD="$(pwd)/$out/native" CXXFLAGS_EXTRA="$flags" >/dev/null
for test in "$out"/native/*_test; do "$test" --gtest_brief=1 | tail -n 1; done
# readxl's reference release comes next on the library path, as in make test.
LD_PRELOAD="$preload" R_LIBS="$(pwd)/$out/lib:$(pwd)/build/readxl-1.6.0" Rscript tools/run-tests.R
