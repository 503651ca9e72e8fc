#!/bin/sh
# Runs the whole R test suite under valgrind's memcheck (slow: most of an
# hour). Errors in quon's code make it fail; the summary is the last lines.
set -e
mkdir -p build/valgrind/lib
# A private copy of the installed package, so that reinstalling meanwhile
# does not pull the library out from under the run.
rm -rf build/valgrind/lib/quon
cp -r "$(Rscript -e 'cat(find.package("quon"))')" build/valgrind/lib/
R_LIBS="$(pwd)/build/valgrind/lib" R -d "valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes --num-callers=30 \
  --log-file=build/valgrind/memcheck.log" --vanilla -f tools/run-tests.R > build/valgrind/tests.log 2>&1 \
  && status=0 || status=$?
tail -n 3 build/valgrind/tests.log
grep -E "ERROR SUMMARY" build/valgrind/memcheck.log | tail -n 1
exit $status
