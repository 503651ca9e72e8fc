#!/bin/sh
# Builds and runs the native test binaries; prints "passed failed" as its last
# line for tools/run-tests.R to add to the tally.
set -e
make -s -C tests/native BUILD="$(pwd)/build/native" >&2
passed=0
failed=0
for test in build/native/*_test; do
  out=$("$test" --gtest_brief=1 2>&1) || true
  echo "$out" | grep -E "FAILED|Failure|error" >&2 || true
  p=$(echo "$out" | sed -n 's/.*PASSED  \] \([0-9]*\) test.*/\1/p')
  f=$(echo "$out" | sed -n 's/.*FAILED  \] \([0-9]*\) test.*/\1/p')
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
done
echo "$passed $failed"
