#!/usr/bin/env bash
# Times the phases of `make test` and prints them as one table, so a slow run says where its time went.
#   phase-time.sh begin LOG                 starts the clock of the whole run (and forgets an old LOG)
#   phase-time.sh run LOG NAME COMMAND...   runs COMMAND, appends "NAME SECONDS RESULT" to LOG; on a
#                                           failure prints the table so far and exits with the status
#   phase-time.sh start LOG NAME COMMAND... runs COMMAND in the background at the lowest priority, its
#                                           output kept apart, so that it takes only the processor time
#                                           that the phases in the foreground leave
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
        table "$log"
        exit "$status"
    fi
    ;;
start)
    log=$2 name=$3
    shift 3
    bg="$log.${name// /_}"
    rm -f "$bg.status"
    echo "$name: started in the background at the lowest priority (its output follows when it ends)"
    ( start=$(date +%s)
      nice -n 19 "$@" > "$bg.out" 2>&1
      status=$?
      echo $(( $(date +%s) - start )) > "$bg.seconds"
      echo "$status" > "$bg.status" ) < /dev/null > /dev/null 2>&1 &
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
