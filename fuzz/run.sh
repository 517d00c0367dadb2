#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time and prints, per target, how many inputs
# it ran and what it found.
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Each target grows its working corpus in BUILD_DIR/fuzz-corpus/<target> (seeded from
# fuzz/corpus/<target> and replaying fuzz/regressions/<target>); an input that breaks a promise is
# written to BUILD_DIR/fuzz-findings/<target>-crash-... (or leak-, timeout-, oom-). Keep such an input
# in fuzz/regressions/<target>/ once its fault is fixed.
set -uo pipefail
build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
src=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz_*; do targets+=("${f##*/fuzz_}"); done
fi
mkdir -p "$build/fuzz-findings" "$build/fuzz-logs"
# The targets write every input to a file; memory-backed files make them several times faster.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
status=0
printf '%-14s %12s %8s  %s\n' target executions seconds result
for t in "${targets[@]}"; do
  dirs=("$build/fuzz-corpus/$t")
  mkdir -p "${dirs[0]}"
  for d in corpus regressions; do [ -d "$src/$d/$t" ] && dirs+=("$src/$d/$t"); done
  log="$build/fuzz-logs/$t.log"
  start=$(date +%s)
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-findings/$t-" "${dirs[@]}" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  result=ok
  if [ $rc -ne 0 ]; then
    result="FOUND: $(grep -m1 -E 'ERROR:|invariant broken|runtime error' "$log" | cut -c1-120) (log: $log)"
    status=1
  fi
  printf '%-14s %12s %8s  %s\n' "$t" "${runs:-?}" "$(( $(date +%s) - start ))" "$result"
done
exit $status
