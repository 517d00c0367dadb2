#!/usr/bin/env bash
# Times the phases of `make test` and prints them as one table, so a slow run says where its time went.
#   phase-time.sh run LOG NAME COMMAND...   runs COMMAND, appends "NAME SECONDS RESULT" to LOG; on a
#                                           failure prints the table so far and exits with the status
#   phase-time.sh table LOG                 prints the table of every phase in LOG and the total
set -u

table() {
    local log=$1
    [ -f "$log" ] || return 0
    echo
    echo "make test: the time of each phase"
    awk '{ printf "  %-18s %3d:%02d  %s\n", $1, int($2 / 60), $2 % 60, $3; total += $2 }
         END { printf "  %-18s %3d:%02d\n", "total", int(total / 60), total % 60 }' "$log" | tr '_' ' '
}

case "${1:-}" in
run)
    log=$2 name=$3
    shift 3
    mkdir -p "$(dirname "$log")"
    start=$(date +%s)
    "$@"
    status=$?
    result=ok
    [ "$status" -eq 0 ] || result=FAILED
    echo "${name// /_} $(( $(date +%s) - start )) $result" >> "$log"
    if [ "$status" -ne 0 ]; then
        table "$log"
        exit "$status"
    fi
    ;;
table)
    table "$2"
    ;;
*)
    echo "usage: $0 run LOG NAME COMMAND... | table LOG" >&2
    exit 2
    ;;
esac
