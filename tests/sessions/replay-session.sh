#!/bin/bash
# Replays one recorded session against vantor and requires the flash to reach its end:
#   replay-session.sh vantor|umockdev VANTOR SESSION [SPEED]
# "vantor" plays it with `vantor simulate --replay` on a pseudo-terminal (pauses divided by SPEED,
# default 50); "umockdev" with umockdev-run on an emulated /dev/ttyUSB0, at the recorded pace. Under
# Wine, "vantor" plays it with vantor.exe on a COM port pair (VANTOR_RUN, VANTOR_PORTS: replayer.sh).
# The command, model, options and firmware come from the session's header; the firmware lies beside
# the session and must have the SHA-256 the header names, and so does a boot-loader file that the
# options name (--boot-file NAME).
set -u
mode=$1 vantor=$2 session=$3 speed=${4:-50}
here=$(cd "$(dirname "$session")" && pwd)
header() { sed -n "s/^# vantor: $1 //p" "$session" | head -n1; }
fail() { echo "FAIL ($(basename "$session"), $mode): $*" >&2; exit 1; }

command=$(header command) model=$(header model) file=$(header file) digest=$(header sha256)
options=$(header options) result=$(header result)
[ -n "$command" ] || fail "the session has no '# vantor: command' header"
[ "$result" = success ] || fail "the session did not record a successful run (result: '$result')"
args=("$command")
[ "$command" != silabs ] && args+=(-m "$model")
# shellcheck disable=SC2206  # the options are words as they were given on the command line
args+=($options)
if [ -n "$file" ]; then
    firmware="$here/$file"
    [ -f "$firmware" ] || fail "its firmware $file is not beside it"
    actual=$(sha256sum "$firmware" | cut -d' ' -f1)
    [ "$actual" = "$digest" ] || fail "$file has SHA-256 $actual, the session was recorded with $digest"
    args+=("$firmware")
fi

# A boot-loader file the options name lies beside the session too.
boot_at=
for i in "${!args[@]}"; do
    if [ "${args[$i]}" = --boot-file ] && [ $((i + 1)) -lt ${#args[@]} ]; then
        boot_at=$((i + 1))
        [ -f "$here/${args[$boot_at]}" ] || fail "its boot-loader file ${args[$boot_at]} is not beside it"
        args[$boot_at]="$here/${args[$boot_at]}"
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $mode in
vantor)
    . "$(dirname "$0")/replayer.sh"
    start_replayer "$session" "$speed" || fail "the replayer did not start: $(cat "$work/report")"
    [ -n "$file" ] && args[${#args[@]}-1]=$(vantor_path "$firmware")
    [ -n "$boot_at" ] && args[$boot_at]=$(vantor_path "${args[$boot_at]}")
    $run "$vantor" "${args[@]}" -p "$host_port" >"$work/run.out" 2>&1
    status=$?
    wait $replayer
    replayed=$?
    [ $replayed -eq 0 ] || fail "the replay failed: $(cat "$work/report")"
    ;;
umockdev)
    umockdev-run -d "$here/ttyUSB0.umockdev" -s "/dev/ttyUSB0=$session" -- \
        "$vantor" "${args[@]}" -p /dev/ttyUSB0 >"$work/run.out" 2>&1
    status=$?
    ;;
*) fail "mode is vantor or umockdev, not $mode" ;;
esac
[ $status -eq 0 ] && grep -q "Result: success" "$work/run.out" || {
    cat "$work/run.out" >&2
    fail "vantor ${args[*]} exited with $status"
}
echo "$(basename "$session") replayed through $mode: vantor $command ran to its end"
