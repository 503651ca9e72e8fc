#!/bin/sh
# Runs googletest binaries, through $RUNNER where it is set (wine, for the
# Windows build), and prints "passed failed skipped" as its last line for
# tools/run-tests.R; failures and each binary's counts go to stderr.
passed=0
failed=0
skipped=0
log=$(mktemp)
for test in "$@"; do
  status=0
  $RUNNER "$test" --gtest_brief=1 >"$log" 2>&1 || status=$?
  out=$(tr -d '\r' <"$log")
  echo "$out" | grep -E "FAILED|Failure|error" >&2 || true
  p=$(echo "$out" | sed -n 's/.*PASSED  \] \([0-9]*\) test.*/\1/p')
  # Brief output names each failed test on a line of its own and prints no
  # failure total; a binary that fails without naming a test counts once.
  f=$(echo "$out" | grep -cE '^\[  FAILED  \] [A-Za-z0-9_]+\.[A-Za-z0-9_/]+ \(' || true)
  s=$(echo "$out" | sed -n 's/.*SKIPPED \] \([0-9]*\) test.*/\1/p')
  if [ "$status" -ne 0 ] && [ "${f:-0}" -eq 0 ]; then f=1; fi
  echo "$(basename "$test"): ${p:-0} passed, ${f:-0} failed, ${s:-0} skipped" >&2
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  skipped=$((skipped + ${s:-0}))
done
rm -f "$log"
echo "$passed $failed $skipped"
