#!/bin/bash
# Runs a build folder's ctest suite in two passes: first the processor-bound tests (unit tests, the
# fuzz targets' short runs) two at a time, then the real-time tests (label "integration": simulated
# scanners on pseudo-terminals, the manual's examples, the installed tree), which mostly wait on their
# lines, several at a time. Kept apart, no processor-bound test can make a real-time one miss a
# deadline, and the real-time pass takes about its longest test's time instead of the sum of them all.
# On a failure, why each failed test failed comes last (tests/ctest-failures.sh).
# Usage: run-suite.sh BUILD_DIR [CTEST_OPTION...]
build=$1
shift
here=$(dirname "$0")
ctest --test-dir "$build" --output-on-failure --timeout 300 -LE integration -j2 "$@" &&
  ctest --test-dir "$build" --output-on-failure --timeout 300 -L integration -j"${VANTOR_REALTIME_JOBS:-4}" "$@" ||
  { "$here/ctest-failures.sh" "$build"; exit 1; }
