#!/bin/bash
# A replay that no longer matches must stop at the first difference and say where:
#   divergence-test.sh VANTOR       (under Wine: VANTOR_RUN and VANTOR_PORTS, see replayer.sh)
# 1. One byte of the Kestrel firmware changed: the replay stops at the session line that carries that
#    byte, at its offset, expecting the recorded byte and receiving the changed one, in the download
#    step. The line and offset are found here independently: the session's host bytes are decoded
#    by this script and searched for the bytes around the changed one.
# 2. The scanner's answer to the first wake-up removed from the session (it answered one try
#    later than recorded): vantor gives up on that try and closes the line where the session has it
#    ask for the identity.
set -u
vantor=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Replays SESSION against `vantor flash -m Kestrel --user-mode FIRMWARE`; the replayer's report goes to
# $work/report.
. "$here/replayer.sh"
replay() {
    local session=$1 firmware=$2
    start_replayer "$session" 50 || fail "the replayer did not start: $(cat "$work/report")"
    $run "$vantor" flash -p "$host_port" -m Kestrel --user-mode "$(vantor_path "$firmware")" >"$work/flash.out" 2>&1
    flash_status=$?
    wait $replayer
    replay_status=$?
}

expect_report() {
    local what=$1 text=$2
    echo "$what: $(cat "$work/report")"
    grep -qF -- "$text" "$work/report" || fail "$what: the report lacks '$text': $(cat "$work/report")"
}

# 1. One byte of the firmware.
cp "$here/kestrel.script" "$work/kestrel.script"
python3 - "$here/kestrel.mot" "$work/kestrel.mot" "$work/kestrel.script" >"$work/expected" <<'PY'
import sys
src, dst, session = sys.argv[1:]
# Change byte 0x510 of the image (mid-record, so the bytes around it are in the same record), keeping
# the record's checksum right.
lines = open(src).read().splitlines()
at = 0x510
for i, l in enumerate(lines):
    if not l.startswith("S1"):
        continue
    count, addr = int(l[2:4], 16), int(l[4:8], 16)
    data = bytearray.fromhex(l[8:-2])
    if addr <= at < addr + len(data):
        window = bytes(data[at - addr - 8: at - addr + 8])
        original = data[at - addr]
        data[at - addr] ^= 0x5A
        changed = data[at - addr]
        s = count + (addr >> 8) + (addr & 0xFF) + sum(data)
        lines[i] = "S1%02X%04X%s%02X" % (count, addr, data.hex().upper(), (~s) & 0xFF)
        break
open(dst, "w").write("\n".join(lines) + "\n")
# The session's host bytes, decoded here: '^`' is '^', '^' + c is c - 64.
def decode(text):
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c == 0x5E:
            i += 1
            out.append(0x5E if text[i] == 0x60 else (text[i] - 64) & 0xFF)
        else:
            out.append(c)
        i += 1
    return out
stream, where = bytearray(), []
for number, raw in enumerate(open(session, "rb").read().split(b"\n"), 1):
    if raw[:2] == b"w ":
        data = decode(raw.split(b" ", 2)[2])
        where += [(number, k) for k in range(len(data))]
        stream += data
first = stream.find(window)
assert first >= 0 and stream.find(window, first + 1) < 0, "the window is not unique in the session"
line, offset = where[first + 8]
print(f"line {line}, offset {offset} of its data")
print("expected 0x%X" % original)
print("received 0x%X" % changed)
PY
[ -s "$work/expected" ] || fail "one byte changed: the expected place could not be worked out"
replay "$work/kestrel.script" "$work/kestrel.mot"
[ "$replay_status" -eq 1 ] || fail "one byte changed: the replay exited with $replay_status"
[ "$flash_status" -ne 0 ] || fail "one byte changed: the flash reported success"
expect_report "one byte changed" "the host's bytes differ from the session at kestrel.script $(sed -n 1p "$work/expected")"
expect_report "one byte changed" ": $(sed -n 2p "$work/expected")"
expect_report "one byte changed" ", $(sed -n 3p "$work/expected")"
expect_report "one byte changed" 'the control was in the step "Downloading new software"'

# 2. The first answer to the wake-up word removed: one more try than recorded.
python3 - "$here/kestrel.script" "$work/kestrel.script" >"$work/expected" <<'PY'
import sys
src, dst = sys.argv[1:]
lines = open(src, "rb").read().split(b"\n")
# The first answer after the host's wake-up word (its last letter, "H"), and the host's next line.
h = next(i for i, l in enumerate(lines) if l.startswith(b"w ") and l.endswith(b" H"))
answer = next(i for i in range(h, len(lines)) if lines[i].startswith(b"r "))
following = next(i for i in range(answer, len(lines)) if lines[i].startswith(b"w "))
# Numbered from 1 once the answer before it is gone.
print(f"line {following}, offset 0 of its data")
del lines[answer]
open(dst, "wb").write(b"\n".join(lines))
PY
[ -s "$work/expected" ] || fail "one try more: the expected place could not be worked out"
cp "$here/kestrel.mot" "$work/kestrel.mot"
replay "$work/kestrel.script" "$work/kestrel.mot"
[ "$replay_status" -eq 1 ] || fail "one try more: the replay exited with $replay_status"
expect_report "one try more" "at kestrel.script $(sed -n 1p "$work/expected")"
expect_report "one try more" "expected 0x49"
expect_report "one try more" 'the control was in the step "Scanner in Flash Mode"'

[ $failures -eq 0 ] && echo "divergence reports name the line, the offset, the bytes and the step"
exit $((failures > 0))
