#!/bin/bash
# Records a session against vantor's own simulator, the way the sessions here were made:
#   record-from-simulator.sh VANTOR SESSION "SIMULATE OPTIONS" COMMAND ARGS...
# for example
#   record-from-simulator.sh build/vantor kestrel.script "-m Kestrel --id 000A" flash -m Kestrel kestrel.mot
# The command gets -p (the simulated port) and --record SESSION added; its exit status is returned.
set -u
vantor=$1 session=$2 simulate=$3
shift 3
command=$1
shift
dir=$(mktemp -d)
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT
# shellcheck disable=SC2086  # the simulate options are words
"$vantor" simulate $simulate --link "$dir/scanner" --once >"$dir/simulate.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$dir/scanner" ] && break; sleep 0.05; done
"$vantor" "$command" -p "$dir/scanner" --record "$session" "$@"
