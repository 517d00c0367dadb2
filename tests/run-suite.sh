#!/bin/bash
# Runs a build folder's ctest suite in passes: first the processor-bound tests (unit tests, the fuzz
# targets' short runs) two at a time, then the real-time tests (label "integration": simulated
# scanners on pseudo-terminals, the manual's examples, the installed tree), which mostly wait on their
# lines, several at a time, and last, alone, the few real-time tests that start a station of many
# ports (sixteen port processes and sixteen simulated scanners at once are a machine's worth of
# deadlines by themselves). Kept apart, no processor-bound test can make a real-time one miss a
# deadline, and the real-time pass takes about a quarter of the sum of its tests.
# On a failure, why each failed test failed comes last (tests/ctest-failures.sh).
# Usage: run-suite.sh BUILD_DIR [CTEST_OPTION...]
build=$1
shift
here=$(dirname "$0")
alone=SixteenPorts
run() { ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"; }
run -LE integration -j2 "$@" &&
  run -L integration -E "$alone" -j"${VANTOR_REALTIME_JOBS:-4}" "$@" &&
  run -L integration -R "$alone" "$@" ||
  { "$here/ctest-failures.sh" "$build"; exit 1; }
