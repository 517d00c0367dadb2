#!/bin/bash
# After a ctest run that failed: why each failed test failed, in a few lines at the very end of the
# output, where a CI page that shows only the last lines still shows the cause.
# Usage: ctest-failures.sh BUILD_DIR
log=$1/Testing/Temporary/LastTest.log
failed=$1/Testing/Temporary/LastTestsFailed.log
[ -f "$failed" ] || exit 0
echo "== why the failed tests failed (from $log) =="
while IFS=: read -r _ name; do
    # The test's own output, between its "Testing:" heading and the end of its output.
    awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Testing: " && substr($0, index($0, ": ") + 2) == name { inside = 1; next }
        inside && /^<end of output>/ { exit }
        inside' "$log" |
        grep -E '^FAILED: |\[  FAILED  \]|Failure$|error:|wine client error|Expected|Which is|Value of|Actual' |
        grep -v '^\[  FAILED  \] [0-9]* tests\?, listed below' | tail -n 8 | sed "s|^|$name: |"
done < "$failed"
