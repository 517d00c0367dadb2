# Sourced by the replay scripts: `vantor simulate --replay` started as the scanner, on a
# pseudo-terminal here or, under Wine, on one end of a COM port pair whose other end the host opens.
#   VANTOR_RUN    the program that runs vantor (Wine's loader for vantor.exe); empty: run it directly
#   VANTOR_PORTS  under Wine, "REPLAYER HOST": the two COM ports of the pair (e.g. "COM22 COM23")
# Needs $vantor and $work. Sets $host_port (the port the host flashes through) and $replayer (the pid).
run=${VANTOR_RUN:-}

# A path as vantor sees it: Wine's Z: drive for vantor.exe.
vantor_path() { if [ -n "$run" ]; then local p=$1; echo "Z:${p//\//\\}"; else echo "$1"; fi; }

# start_replayer SESSION SPEED: its stdout in $work/replay.out, its report (stderr) in $work/report.
# Returns once it is waiting for the host, or fails when it did not start.
start_replayer() {
    local session=$1 speed=$2 link
    if [ -n "${VANTOR_PORTS:-}" ]; then
        read -r link host_port <<< "$VANTOR_PORTS"
    else
        link=$work/port host_port=$work/port
        rm -f "$link"
    fi
    : > "$work/replay.out"
    $run "$vantor" simulate --replay "$(vantor_path "$session")" --link "$link" --replay-speed "$speed" \
        >"$work/replay.out" 2>"$work/report" &
    replayer=$!
    for _ in $(seq 300); do
        grep -q '^Replaying' "$work/replay.out" && return 0
        kill -0 "$replayer" 2>/dev/null || break
        sleep 0.05
    done
    return 1
}
