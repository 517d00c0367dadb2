#!/bin/bash
# The Windows build under Wine, in a Wine prefix of its own that is removed at the end:
#   1. every unit test program of the Windows build;
#   2. the Windows serial port on a COM port whose far end is a pseudo-terminal that echoes;
#   3. vantor.exe flashing the simulated Kestrel (the Linux `vantor simulate`) through a COM port,
#      the image compared byte for byte, and 8002 for a port that does not exist;
#   3b. the session that flash recorded (--record) replayed on Linux by `vantor simulate --replay`;
#   4. the release zip unpacked to a folder where vantor.exe --version and vantor.exe demo run.
# Usage: wine-tests.sh WIN_BUILD_DIR LINUX_VANTOR [ZIP]
set -uo pipefail

win=$(cd "$1" && pwd)
linux_vantor=$(realpath "$2")
zip=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
wine=${VANTOR_WINE:-/usr/lib/wine/wine64}
wineserver=${VANTOR_WINESERVER:-/usr/lib/wine/wineserver64}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-wine-XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts, no windows: nothing here may wait for a person.
export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    "$wineserver" -k 2>/dev/null
    "$wineserver" -w 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
now() { date +%s.%N; }
since() { printf '%.1f' "$(echo "$(now) - $1" | bc)"; }
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

t0=$(now)
"$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
echo "Wine prefix ready in $(since "$t0") s"

# 1. The unit test programs (virtual time; the echo-port tests skip here, they run in 2).
# Left out under Wine, each for its reason (they run in the Linux build):
#  - fixtures made with, or checked against, the Linux gzip and srec_cat tools, which a Windows
#    program cannot start;
#  - expectations that spell paths with "/" where Windows joins them with "\".
declare -A linux_only=(
    [test_files]="EgretFileTest.*:Cases/EgretFileErrors.*:ObjFileOracleTest.SparsePagesInRandomOrderMatchSrecCat:EgretPackageBuilderTest.ItsPackagesAreGzipDataThatTheGzipToolExpandsToTheLayout:EgretPackageBuilderTest.AMissingSourceIsNamedByItsPath:ObjFileOracleTest.ObjcopyFileMatchesSrecCatPageByPage:QuvFileTest.SaveFileWritesEachEntryImageUnderItsEntryName:QuvFileTest.SaveFileIntoAMissingFolderSaysWhere"
    [test_scanners]="SRecordFamilyTest/*:Scanner3917Test.*:Scanner481XTest.*:EgretTest.APackageWithATypeWithoutACommandIsRefusedBeforeAnythingIsSent"
    [test_control]="BootImageStoreTest.TheSettingWinsOverTheEnvironmentWhichWinsOverTheDefault:BootImageStoreTest.TheDefaultFolderIsFoundFromTheModulesFolder:BootImageStoreTest.TheModuleFolderIsTheFolderOfTheRunningProgram"
    [test_silabs]="SiLabsSave.SaveFileWritesFlashFileBinIntoTheOutputFolderOnly:SiLabsSave.AnUnwritableOutputFolderIsReportedAndTheImageStaysLoaded"
    [test_reliability]="EveryFormat/NothingLost.*"
)
t=$(now)
for exe in "$win"/test_*.exe; do
    name=$(basename "$exe" .exe)
    filter=${linux_only[$name]:+--gtest_filter=-${linux_only[$name]}}
    if out=$("$wine" "$exe" --gtest_brief=1 $filter 2>&1); then
        echo "$name: $(echo "$out" | grep -E '^\[  PASSED  \]' | tail -1)"
    else
        echo "$out" | tail -40
        fail "$name under Wine"
    fi
done
echo "unit programs under Wine: $(since "$t") s"

# 2. The serial port on COM8, its far end echoing.
t=$(now)
coproc ECHO { python3 "$here/echo_pty.py"; }
pids+=("$ECHO_PID")
read -r echo_slave <&"${ECHO[0]}"
ln -sf "$echo_slave" "$WINEPREFIX/dosdevices/com8"
if ! VANTOR_TEST_ECHO_COM=COM8 "$wine" "$win/test_comm.exe" --gtest_filter='EchoPort.*' --gtest_brief=1 \
        > "$work/echo.log" 2>&1 || ! grep -q 'PASSED.* 9 tests' "$work/echo.log"; then
    cat "$work/echo.log"
    fail "serial port on an echoing COM port"
else
    echo "echo port: $(grep -E '^\[  PASSED  \]' "$work/echo.log")"
fi
kill "$ECHO_PID" 2>/dev/null
echo "echo port: $(since "$t") s"

# 3. vantor.exe flashes the simulated Kestrel through COM9.
t=$(now)
python3 "$here/sample_kestrel.py" 8192 "$work/sample.mot" "$work/sample.bin"
"$linux_vantor" simulate -m Kestrel --link "$work/kestrel" --dump "$work/flashed.bin" --once \
    --id 000A --base 50012 > "$work/simulate.log" 2>&1 &
sim=$!
pids+=("$sim")
for _ in $(seq 100); do [ -e "$work/kestrel" ] && break; sleep 0.1; done
ln -sf "$(readlink "$work/kestrel")" "$WINEPREFIX/dosdevices/com9"
"$wine" "$win/vantor.exe" flash -p COM9 -m Kestrel --no "$(winpath "$work/sample.mot")" \
    --record "$(winpath "$work/windows.script")" > "$work/flash.log" 2>&1
rc=$?
for _ in $(seq 100); do kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null
if [ $rc -ne 0 ] || ! grep -q "Result: success" "$work/flash.log"; then
    cat "$work/flash.log" "$work/simulate.log"
    fail "vantor.exe flash through COM9 (exit $rc)"
elif ! cmp "$work/sample.bin" "$work/flashed.bin"; then
    fail "the image in the simulated Kestrel differs from the file"
else
    echo "flash through COM9: the image in the scanner matches the file ($(stat -c %s "$work/flashed.bin") bytes)"
fi
echo "flash through COM9: $(since "$t") s"

# 3b. The session recorded on Windows, replayed on Linux against the Linux command.
t=$(now)
if ! "$here/../sessions/replay-session.sh" vantor "$linux_vantor" "$work/windows.script" > "$work/replay.log" 2>&1; then
    cat "$work/replay.log"
    fail "the session recorded by vantor.exe does not replay on Linux"
else
    echo "session recorded on Windows: $(tail -1 "$work/replay.log")"
fi
echo "Windows session replayed on Linux: $(since "$t") s"

t=$(now)
# The serial object raises 8002 (the unit suite checks that against Wine's own refusal); the
# handshake reports it to the technician as 8007 with its own text.
"$wine" "$win/vantor.exe" flash -p 7 -m Kestrel --no "$(winpath "$work/sample.mot")" > "$work/missing.log" 2>&1
rc=$?
if [ $rc -ne 1 ] || ! grep -q "Error Number: 8007" "$work/missing.log" ||
        ! grep -q "The specified port does not exist on the system." "$work/missing.log"; then
    cat "$work/missing.log"
    fail "a missing port (COM7) is not reported as a port that does not exist (exit $rc)"
else
    echo "missing port COM7: $(grep -m1 'Error Description' "$work/missing.log" | sed 's/^[| ]*//')"
fi
echo "missing port: $(since "$t") s"

# 4. The zip: unpacked, the command runs from its own folder.
if [ -n "$zip" ]; then
    t=$(now)
    mkdir -p "$work/unzipped"
    (cd "$work/unzipped" && cmake -E tar xf "$zip")
    exe=$(find "$work/unzipped" -name vantor.exe | head -1)
    if [ -z "$exe" ]; then
        fail "no vantor.exe in $(basename "$zip")"
    else
        dir=$(dirname "$exe")
        if "$wine" "$exe" --version >/dev/null 2>&1; then first=--version; else first=models; fi
        if ! (cd "$dir" && "$wine" "$exe" $first > "$work/first.log" 2>&1); then
            cat "$work/first.log"
            fail "vantor.exe $first from the zip"
        else
            echo "zip: vantor.exe $first: $(head -1 "$work/first.log")"
        fi
        if ! (cd "$dir" && "$wine" "$exe" demo > "$work/demo.log" 2>&1) || ! grep -q "matches the file" "$work/demo.log"; then
            cat "$work/demo.log"
            fail "vantor.exe demo from the zip"
        else
            echo "zip: vantor.exe demo: $(grep -E 'flash result|image in scanner|download:' "$work/demo.log" | tr -s ' ' | paste -sd ';')"
        fi
    fi
    echo "zip: $(since "$t") s"
fi

echo "Wine tests: $failures failed, $(since "$t0") s in all"
[ $failures -eq 0 ]
