#!/usr/bin/env bash
# `make test` as CI runs it, measured: clones the repository into a temporary folder, runs `make test`
# there and prints its table of phases and the wall time from the clone to the end.
#
#   bench/test-time.sh cold [REPOSITORY [REVISION]]   with an empty compiler cache of its own: what a
#                                                    fresh machine (packages aside) pays
#   bench/test-time.sh warm [REPOSITORY [REVISION]]   with the machine's compiler cache, as a second
#                                                    clone on the same machine (CI's) finds it
#
# Default: this checkout, at its HEAD. The Debian packages are installed on the way when missing
# (the deps phase), as on a fresh machine. Set KEEP=1 to keep the clone and its log.
set -euo pipefail
mode=${1:-}
[ "$mode" = cold ] || [ "$mode" = warm ] || { sed -n '2,12p' "$0"; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
repo=${2:-$here}
rev=${3:-$(git -C "$repo" rev-parse HEAD)}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-test-time.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT

if [ "$mode" = cold ]; then
    # A cache of its own, empty: nothing this machine compiled before is found.
    export CCACHE_DIR=$work/ccache
fi

start=$(date +%s)
git clone --quiet --no-local "$repo" "$work/vantor"
git -C "$work/vantor" checkout --quiet "$rev"
status=0
(cd "$work/vantor" && make test) > "$work/make-test.log" 2>&1 || status=$?
end=$(date +%s)

# The table is the log's last lines, from its heading on.
sed -n '/^make test: the time of each phase/,$p' "$work/make-test.log"
echo
echo "revision:        $(git -C "$work/vantor" log -1 --format='%h %s' | cut -c1-80)"
echo "machine:         $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "compiler cache:  $mode$( [ "$mode" = cold ] && echo " (empty, $CCACHE_DIR)" || true)"
grep -E '^[0-9]+% tests passed|tests passed, ' "$work/make-test.log" | sed 's/^/ctest:           /' || true
printf 'clone to end:    %d:%02d\n' $(( (end - start) / 60 )) $(( (end - start) % 60 ))
echo "make test exit status $status"
[ "$status" = 0 ] || { echo "the log's end:"; tail -n 40 "$work/make-test.log"; }
exit "$status"
