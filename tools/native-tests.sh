#!/bin/sh
# Builds and runs the native test binaries; prints "passed failed skipped" as
# its last line for tools/run-tests.R to add to the tally.
set -e
make -s -C tests/native BUILD="$(pwd)/build/native" >&2
passed=0
failed=0
skipped=0
for test in build/native/*_test; do
  status=0
  out=$("$test" --gtest_brief=1 2>&1) || status=$?
  echo "$out" | grep -E "FAILED|Failure|error" >&2 || true
  p=$(echo "$out" | sed -n 's/.*PASSED  \] \([0-9]*\) test.*/\1/p')
  # Brief output names each failed test on a line of its own and prints no
  # failure total; a binary that fails without naming a test counts once.
  f=$(echo "$out" | grep -cE '^\[  FAILED  \] [A-Za-z0-9_]+\.[A-Za-z0-9_/]+ \(' || true)
  s=$(echo "$out" | sed -n 's/.*SKIPPED \] \([0-9]*\) test.*/\1/p')
  if [ "$status" -ne 0 ] && [ "${f:-0}" -eq 0 ]; then f=1; fi
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  skipped=$((skipped + ${s:-0}))
done
echo "$passed $failed $skipped"
