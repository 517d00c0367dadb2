#!/usr/bin/env bash
# The newcomer's first ten minutes, measured: clones the repository into a temporary folder, runs
# `make demo` there as a fresh checkout would (no compiler cache), and prints how long it took from
# the clone to the demo's first flash (the line "Downloading software to scanner..."), and to its end.
# The Debian packages are expected to be installed already (make demo would install what is missing).
#
#   bench/demo-time.sh [REPOSITORY [REVISION]]      default: this checkout, at its HEAD
#
# Set KEEP=1 to keep the clone. Uses -j2, like the Makefile.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
repo=${1:-$here}
rev=${2:-$(git -C "$repo" rev-parse HEAD)}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-demo-time.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT

# A fresh machine has no compiler cache: whatever this shell set up for one is left out.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

start=$(date +%s.%N)
git clone --quiet --no-local "$repo" "$work/vantor"
git -C "$work/vantor" checkout --quiet "$rev"
cloned=$(date +%s.%N)

first=""
log=$work/make-demo.log
# Each line of make demo's output with the seconds since the clone started, read as it comes.
while IFS= read -r line; do
    now=$(date +%s.%N)
    printf '%s\n' "$line" >> "$log"
    if [ -z "$first" ] && [ "$line" = "Downloading software to scanner..." ]; then
        first=$now
    fi
done < <(cd "$work/vantor" && bash -c 'make demo; s=$?; times > ../cpu-times; exit $s' 2>&1
          echo "make demo exit status $?")
end=$(date +%s.%N)

status=$(tail -n 1 "$log")
tail -n 8 "$log" | sed 's/^/  | /'
echo
echo "revision:             $(git -C "$work/vantor" log -1 --format='%h %s' | cut -c1-80)"
echo "machine:              $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "targets built:        $(grep -c '^\[[0-9]*/[0-9]*\]' "$log" || true) build steps"
awk -v a="$start" -v b="$cloned" 'BEGIN { printf "clone:                %6.1f s\n", b - a }'
if [ -n "$first" ]; then
    awk -v a="$start" -v b="$first" 'BEGIN { printf "to the first flash:   %6.1f s  (clone to \"Downloading software to scanner...\")\n", b - a }'
else
    echo "to the first flash:   never (the demo did not reach its flash; see the log above)"
fi
awk -v a="$start" -v b="$end" 'BEGIN { printf "to the demo'"'"'s end:    %6.1f s\n", b - a }'
# The processor time of make demo and everything it started (the build's compilers above all): on a
# shared or busy machine the wall times above stretch, this does not; divided by the cores it is
# what the build would take on an idle machine of this kind.
# (the second line of bash's `times`: the processes it started and waited for, and theirs)
read -r user sys < <(tail -n 1 "$work/cpu-times" | sed 's/m/ /g; s/s//g' | awk '{ print $1 * 60 + $2, $3 * 60 + $4 }')
awk -v u="$user" -v s="$sys" -v n="$(nproc)" 'BEGIN {
    printf "processor time:       %6.1f s  (user %.1f + system %.1f); / %d cores = %.1f s\n", u + s, u, s, n, (u + s) / n }'
echo "$status"
[ -n "$first" ] && [ "$status" = "make demo exit status 0" ]
