#!/usr/bin/env bash
# Times the phases of `make test` and prints them as one table, so a slow run says where its time went.
#   phase-time.sh begin LOG                 starts the clock of the whole run (and forgets an old LOG)
#   phase-time.sh run LOG NAME COMMAND...   runs COMMAND, appends "NAME SECONDS RESULT" to LOG; on a
#                                           failure prints the table so far and exits with the status
#   phase-time.sh start LOG NAME [--after NAME2] COMMAND...
#                                           runs COMMAND in the background at the lowest priority (once
#                                           the background phase NAME2 has ended well), its output kept
#                                           apart, so that it takes only the processor time that the
#                                           phases in the foreground leave
#   phase-time.sh wait LOG NAME             waits for a background phase, prints its output and
#                                           records it like `run`
#   phase-time.sh table LOG                 prints the table of every phase in LOG and the total
set -u

table() {
    local log=$1
    [ -f "$log" ] || return 0
    echo
    echo "make test: the time of each phase"
    awk '{ note = ""; for (i = 4; i <= NF; i++) note = note " " $i
           printf "  %-18s %3d:%02d  %s%s\n", $1, int($2 / 60), $2 % 60, $3, note }' "$log" | tr '_' ' '
    if [ -f "$log.begin" ]; then
        local total=$(( $(date +%s) - $(cat "$log.begin") ))
        printf '  %-18s %3d:%02d\n' "total" $((total / 60)) $((total % 60))
    fi
}

# After a failure nothing started in the background goes on.
stop_background() {
    local pid
    for f in "$1".*.pid; do
        [ -f "$f" ] || continue
        pid=$(cat "$f")
        kill -TERM -- "-$pid" 2>/dev/null
    done
}

record() {  # LOG NAME SECONDS STATUS [NOTE]
    local result=ok
    [ "$4" -eq 0 ] || result=FAILED
    echo "${2// /_} $3 $result ${5:-}" >> "$1"
}

case "${1:-}" in
begin)
    log=$2
    mkdir -p "$(dirname "$log")"
    rm -f "$log" "$log".*
    date +%s > "$log.begin"
    ;;
run)
    log=$2 name=$3
    shift 3
    start=$(date +%s)
    "$@"
    status=$?
    record "$log" "$name" $(( $(date +%s) - start )) "$status"
    if [ "$status" -ne 0 ]; then
        stop_background "$log"
        table "$log"
        exit "$status"
    fi
    ;;
start)
    log=$2 name=$3
    shift 3
    bg="$log.${name// /_}"
    rm -f "$bg.status"
    echo "$name: started in the background at the lowest priority$( [ "${1:-}" = --after ] && echo ", after $2") (its output follows when it ends)"
    # in a session of its own, so that a failed run can stop it with everything it started
    setsid "$0" _background "$log" "$name" "$@" < /dev/null > /dev/null 2>&1 &
    echo $! > "$bg.pid"
    ;;
_background)
    log=$2 name=$3
    shift 3
    bg="$log.${name// /_}"
    # a phase that needs an earlier background phase waits for it, and does not start when it failed
    if [ "${1:-}" = "--after" ]; then
        after="$log.${2// /_}"
        shift 2
        while [ ! -f "$after.status" ]; do sleep 2; done
        if [ "$(cat "$after.status")" != 0 ]; then
            echo "not started: ${after##*.} failed" > "$bg.out"; echo 0 > "$bg.seconds"; echo 1 > "$bg.status"
            exit 1
        fi
    fi
    start=$(date +%s)
    nice -n 19 "$@" > "$bg.out" 2>&1
    status=$?
    echo $(( $(date +%s) - start )) > "$bg.seconds"
    echo "$status" > "$bg.status"
    ;;
wait)
    log=$2 name=$3
    bg="$log.${name// /_}"
    while [ ! -f "$bg.status" ]; do sleep 2; done
    echo "--- $name (in the background) ---"
    cat "$bg.out"
    status=$(cat "$bg.status")
    record "$log" "$name" "$(cat "$bg.seconds")" "$status" "(in_the_background)"
    if [ "$status" -ne 0 ]; then
        stop_background "$log"
        table "$log"
        exit "$status"
    fi
    ;;
table)
    table "$2"
    ;;
*)
    echo "usage: $0 begin LOG | run LOG NAME COMMAND... | start LOG NAME COMMAND... | wait LOG NAME | table LOG" >&2
    exit 2
    ;;
esac
