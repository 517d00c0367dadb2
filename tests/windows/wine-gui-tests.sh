#!/bin/bash
# The Windows windows under Wine on a real X server (Xvfb), driven by keyboard as a technician would:
#   1. vantor-gui.exe, prefilled with a COM port linked to the Linux `vantor simulate`, Verify and
#      Flash pressed with Alt+V and Alt+F: the simulated scanner's image equals the file; a screenshot
#      of the window mid-download is kept;
#   2. a file made for another scanner: the refusal's box (found by its title) and not one byte on the
#      line, Flash pressed anyway;
#   3. the window closed mid-flash: it asks, and after Yes the program ends once the control returns;
#   4. the C example host (examples/win32-host) embedding the control's window flashes the simulator.
# Usage: wine-gui-tests.sh WIN_BUILD_DIR LINUX_VANTOR
set -uo pipefail

win=$(cd "$1" && pwd)
linux_vantor=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
gui="$win/vantor-gui.exe"
example="$win/examples/win32-host/win32-host.exe"
. "$here/wine-prefix.sh" vantor-winegui

# Waits up to $2 seconds for a shown window whose title matches $1 (keys pressed at a window not yet
# shown may be lost); prints its id.
window() {
    local id
    for _ in $(seq $(($2 * 5 + 1))); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}
# Alt+letter to the window, as the mnemonics underline them.
# (Xvfb runs no window manager, so xdotool's focus queries complain; the keys arrive all the same.)
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1; xdotool key --window "$1" "$2" 2>/dev/null; }
# Presses Flash (Alt+F) until the window's title says it is flashing: Flash stays disabled until the
# verify has finished, which a busy machine may take a while to do.
start_flash() {
    for _ in $(seq 30); do
        press "$1" alt+f
        for _ in $(seq 10); do
            xdotool getwindowname "$1" 2>/dev/null | grep -q '^Flashing - ' && return 0
            sleep 0.2
        done
    done
    return 1
}
# Closes a window as its close box does (Alt+F4: the system's close command, WM_CLOSE).
close_window() { press "$1" alt+F4; }
# Starts the simulated Kestrel behind a link and gives Wine's COM port $2 its pseudo-terminal.
simulate() {
    "$linux_vantor" simulate -m Kestrel --link "$work/$1" --dump "$work/$1.bin" --once \
        --id 000A --base 50012 > "$work/$1.log" 2>&1 &
    sim=$!
    pids+=("$sim")
    for _ in $(seq 300); do [ -e "$work/$1" ] && break; sleep 0.1; done
    [ -e "$work/$1" ] || echo "the simulator for COM$2 did not start: $(cat "$work/$1.log")"
    ln -sf "$(readlink "$work/$1")" "$WINEPREFIX/dosdevices/com$2"
}
# Starts vantor-gui.exe prefilled with COM$1, model Kestrel and the file $2 (its output in $3):
# its process in $app; true once its main window shows, whose id is then in $main.
open_gui() {
    "$wine" "$gui" --port "$1" --model Kestrel --file "$(winpath "$2")" > "$3" 2>&1 &
    app=$!
    pids+=("$app")
    main=$(window '^Vantor firmware update [0-9.]+$' 60)
}
await() { for _ in $(seq $(($2 * 10))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }

t0=$(now)
# The X server: Xvfb picks a free display and says which.
exec {xfd}< <(Xvfb -displayfd 1 -screen 0 1280x900x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r -u "$xfd" xpid_line
pids+=("${xpid_line#pid }")
read -r -t 20 -u "$xfd" display || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$display
start_wine
echo "X server :$display and Wine prefix ready in $(since "$t0") s"

python3 "$here/sample_kestrel.py" 8192 "$work/sample.mot" "$work/sample.bin"

# 1. Verify and Flash by keyboard.
t=$(now)
simulate scanner 9
if ! open_gui 9 "$work/sample.mot" "$work/gui.log"; then
    fail "vantor-gui.exe showed no window"
else
    press "$main" alt+v
    start_flash "$main" || fail "Flash did not start after Verify (a box: $(window '^Vantor$' 0 >/dev/null && echo yes || echo no))"
    # The window while the scanner is being written, every two seconds: pictures for the README.
    mkdir -p "$win/screenshots"
    for i in $(seq 30); do
        sleep 2
        kill -0 "$sim" 2>/dev/null || break
        xwd -silent -id "$main" > "$work/shot.xwd" 2>/dev/null &&
            convert "xwd:$work/shot.xwd" "$win/screenshots/vantor-gui-win32-$i.png" 2>/dev/null
    done
    if ! await "$sim" 30; then
        fail "the simulated scanner was not flashed within a minute"
    elif ! cmp -s "$work/sample.bin" "$work/scanner.bin"; then
        fail "the image in the simulated Kestrel differs from the file"
    else
        echo "keyboard flash: the image in the scanner matches the file ($(stat -c %s "$work/scanner.bin") bytes)"
    fi
    if box=$(window '^Vantor$' 1); then fail "the flash ended with a box"; fi
    # Closing when idle ends the program.
    close_window "$main"
    await "$app" 30 || fail "vantor-gui.exe did not end when its window was closed"
    # The window recorded the flash where the command keeps its records (read back as CSV by Python).
    "$wine" "$win/vantor.exe" history --csv > "$work/history.csv" 2> "$work/history.log"
    want="ok win32 $(sha256sum "$work/sample.mot" | cut -d' ' -f1)"
    got=$(python3 -c '
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1], newline="")) if "9" in r["port"]]
print("|".join(r["result"] + " " + r["application"] + " " + r["file_sha256"] for r in rows))
' "$work/history.csv" 2>&1)
    if [ "$got" != "$want" ]; then
        cat "$work/history.csv" "$work/history.log"
        fail "the window's record of its flash: got '$got', expected '$want'"
    else
        echo "keyboard flash: recorded in %LOCALAPPDATA%\\Vantor\\history.db ($got)"
    fi
fi
echo "keyboard flash: $(since "$t") s"

# 2. A file for another scanner: refused in a box, nothing on the line.
t=$(now)
python3 - "$here" "$work/other.mot" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import sample_kestrel
image = bytearray(4096)
image[0xFFE:0x1000] = b"\x00\x09"
lines = [sample_kestrel.record("1", a, bytes(image[a:a + 32])) for a in range(0, 4096, 32)]
open(sys.argv[2], "w").writelines(lines + [sample_kestrel.record("9", 0, b"")])
EOF
: > "$work/line.bin"
coproc REC { exec python3 "$here/record_pty.py" "$work/line.bin"; }
pids+=("$REC_PID")
read -r rec_slave <&"${REC[0]}"
ln -sf "$rec_slave" "$WINEPREFIX/dosdevices/com10"
if ! open_gui 10 "$work/other.mot" "$work/gui2.log"; then
    fail "vantor-gui.exe showed no window for the refused file"
else
    press "$main" alt+v
    if ! box=$(window '^Vantor$' 30); then
        fail "no refusal box for a file made for another scanner"
    else
        echo "refusal: a box titled Vantor over the window"
        xdotool key --window "$box" Return 2>/dev/null
    fi
    sleep 0.5
    press "$main" alt+f
    press "$main" Return
    sleep 1
    if [ -s "$work/line.bin" ]; then
        fail "$(stat -c %s "$work/line.bin") bytes went to the scanner after the refusal"
    else
        echo "refusal: nothing sent to the scanner"
    fi
    close_window "$main"
    await "$app" 30 || fail "vantor-gui.exe did not end after the refusal"
fi
echo "refusal: $(since "$t") s"

# 3. Closing the window mid-flash: a question first; Yes requests the cancel, and the program ends on
#    its own once the control has returned (never under it).
t=$(now)
simulate closing 12
if ! open_gui 12 "$work/sample.mot" "$work/gui3.log"; then
    fail "vantor-gui.exe showed no window for the close test"
else
    press "$main" alt+v
    start_flash "$main" || fail "Flash did not start for the close test"
    sleep 2
    press "$main" alt+F4
    if ! box=$(window '^Vantor$' 15); then
        fail "closing mid-flash asked nothing"
    else
        kill -0 "$app" 2>/dev/null || fail "the window closed before the question was answered"
        xdotool key --window "$box" y 2>/dev/null
        # A cancel honoured at the entry into flash mode ends with the control's own box ("Flash
        # procedure canceled."), which a person answers; one that came during the download lets it
        # finish. Either way the program must then end by itself.
        told=""
        for _ in $(seq 120); do
            kill -0 "$app" 2>/dev/null || break
            if box=$(window '^Vantor$' 0); then told=" (the control's box answered)"; xdotool key --window "$box" Return 2>/dev/null; fi
            sleep 0.5
        done
        if ! kill -0 "$app" 2>/dev/null; then
            echo "close mid-flash: asked, then the program ended once the control had returned$told"
        else
            fail "vantor-gui.exe did not end after the close was confirmed mid-flash"
        fi
    fi
fi
kill "$sim" 2>/dev/null
echo "close mid-flash: $(since "$t") s"

# 4. The example host embeds the control's window and flashes through it.
t=$(now)
if [ ! -f "$example" ]; then
    fail "no example host at $example"
else
    simulate example 11
    # Built beside the test programs rather than installed: it is told where the boot-loader images are.
    VANTOR_RESOURCES="$(winpath "$(realpath "$here/../../resources")")" \
        "$wine" "$example" 11 1 "$(winpath "$work/sample.mot")" > "$work/example.log" 2>&1 &
    host=$!
    pids+=("$host")
    if await "$host" 90; then wait "$host"; rc=$?; else
        # What the screen showed when it hung (a box nobody answered, usually), for the failure report.
        mkdir -p "$win/screenshots"
        xwd -silent -root > "$work/hung.xwd" 2>/dev/null &&
            convert "xwd:$work/hung.xwd" "$win/screenshots/example-host-hung.png" 2>/dev/null
        kill "$host"
        rc=124
    fi
    await "$sim" 10
    if [ $rc -ne 0 ]; then
        cat "$work/example.log"
        fail "the example host's flash (exit $rc)"
    elif ! cmp -s "$work/sample.bin" "$work/example.bin"; then
        fail "the image the example host flashed differs from the file"
    else
        echo "example host: the image in the scanner matches the file"
    fi
fi
echo "example host: $(since "$t") s"

echo "Wine window tests: $failures failed, $(since "$t0") s in all"
[ $failures -eq 0 ]
