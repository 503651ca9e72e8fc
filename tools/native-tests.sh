#!/bin/sh
# Builds and runs the native test binaries; prints "passed failed skipped" as
# its last line for tools/run-tests.R to add to the tally.
set -e
make -s -C tests/native BUILD="$(pwd)/build/native" >&2
sh tools/gtest-tally.sh build/native/*_test
