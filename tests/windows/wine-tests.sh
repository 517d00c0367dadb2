#!/bin/bash
# The Windows build under Wine, in a Wine prefix of its own that is removed at the end:
#   1. every unit test program of the Windows build;
#   2. the Windows serial port on a COM port whose far end is a pseudo-terminal that echoes;
#   3. vantor.exe flashing the simulated Kestrel (the Linux `vantor simulate`) through a COM port,
#      the image compared byte for byte, and 8002 for a port that does not exist;
#   3a. a file, a boot-image folder and a record in a folder whose name is outside the ANSI code page;
#   3b. the session that flash recorded (--record) replayed on Linux by `vantor simulate --replay`;
#   3c. the session of 3 replayed on Windows by `vantor.exe simulate --replay` on one end of a COM
#       port pair while vantor.exe flashes through the other, and the divergence reports there;
#   4. the release zip unpacked to a folder where vantor.exe --version and vantor.exe demo run;
#   5. hosts built against the unpacked zip as a Windows developer builds them, with MinGW: the C
#      host (examples/c-host) by hand and the C++ host (examples/cmake-consumer) through the zip's
#      CMake package, each flashing the simulated Kestrel through a COM port with vantor.dll.
#   6. the station: two simulated Kestrels on two COM ports flashed at once (--ports with a pattern),
#      both images compared; a port with no scanner fails while the other succeeds (exit 1, the
#      summary names it, its --report holds each port's record); --watch flashes a port that appears;
#   6b. a station killed mid-download: both ports cancel and keep their records;
#   7. the installer (SETUP): silent install, the installed vantor.exe --version and demo, PATH
#      and Apps & Features entries, the ActiveX controls registered, silent uninstall leaving nothing
#      behind (their registration included); a PATH too long for the
#      installer's strings is left as it was.
# Usage: wine-tests.sh WIN_BUILD_DIR LINUX_VANTOR [ZIP [SETUP]]
# The hosts of 5 need VANTOR_MINGW_CC, VANTOR_MINGW_CXX and VANTOR_TOOLCHAIN (the cross toolchain
# file); without them 5 is left out and says so.
set -uo pipefail

win=$(cd "$1" && pwd)
linux_vantor=$(realpath "$2")
zip=${3:+$(realpath "$3")}
setup=${4:+$(realpath "$4")}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-prefix.sh" vantor-wine
# No windows here: the window's tests have an X server of their own.
export DISPLAY=

t0=$(now)
start_wine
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
    out=$("$wine" "$exe" --gtest_brief=1 $filter 2>&1)
    rc=$?
    if [ $rc -ne 0 ] && dropped_by_wine "$out"; then
        echo "$name: ended without a verdict, run again; what it printed:"
        echo "$out" | tail -5
        out=$("$wine" "$exe" --gtest_brief=1 $filter 2>&1)
        rc=$?
    fi
    if [ $rc -eq 0 ]; then
        echo "$name: $(echo "$out" | grep -E '^\[  PASSED  \]' | tail -1)"
    else
        echo "$out" | tail -40
        fail "$name under Wine"
    fi
done
echo "unit programs under Wine: $(since "$t") s"

# 2. The serial port on COM8, its far end echoing.
t=$(now)
coproc ECHO { python3 "$here/port_pair.py" echo; }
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

# The Linux simulator of a Kestrel behind COM$1 for one flash, the image it received written to
# $2; stop_kestrels waits for every one started (each ends after its flash) and stops the rest.
sims=()
start_kestrel() {
    local com=$1 dump=$2 link=$work/kestrel-com$1
    "$linux_vantor" simulate -m Kestrel --link "$link" --dump "$dump" --once \
        --id 000A --base 50012 > "$work/simulate-com$com.log" 2>&1 &
    sims+=("$!")
    pids+=("$!")
    for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
    ln -sf "$(readlink "$link")" "$WINEPREFIX/dosdevices/com$com"
}
stop_kestrels() {
    local s
    for s in "${sims[@]}"; do
        for _ in $(seq 100); do kill -0 "$s" 2>/dev/null || break; sleep 0.1; done
        kill "$s" 2>/dev/null; wait "$s" 2>/dev/null
    done
    sims=()
}
# Whether a flash log ($1, exit status $2) and the image received ($3) show a good flash; else says why.
flashed_well() {
    local log=$1 rc=$2 dump=$3 what=$4
    if [ "$rc" -ne 0 ]; then
        cat "$log" "$work"/simulate-com*.log
        fail "$what (exit $rc)"
    elif [ ! -f "$dump" ] || ! cmp "$work/sample.bin" "$dump"; then
        fail "$what: the image in the simulated Kestrel differs from the file"
    else
        return 0
    fi
    return 1
}

# 3. vantor.exe flashes the simulated Kestrel through COM9.
t=$(now)
python3 "$here/sample_kestrel.py" 8192 "$work/sample.mot" "$work/sample.bin"
start_kestrel 9 "$work/flashed.bin"
"$wine" "$win/vantor.exe" flash -p COM9 -m Kestrel --no "$(winpath "$work/sample.mot")" \
    --record "$(winpath "$work/windows.script")" > "$work/flash.log" 2>&1
rc=$?
stop_kestrels
if ! grep -q "Result: success" "$work/flash.log"; then
    cat "$work/flash.log" "$work/simulate-com9.log"
    fail "vantor.exe flash through COM9 (exit $rc)"
elif flashed_well "$work/flash.log" $rc "$work/flashed.bin" "vantor.exe flash through COM9"; then
    echo "flash through COM9: the image in the scanner matches the file ($(stat -c %s "$work/flashed.bin") bytes)"
fi
echo "flash through COM9: $(since "$t") s"

# 3a. Names outside the ANSI code page: vantor.exe verifies and flashes a file in a folder named
# "José Σ", saves its binary copy beside it, takes its boot images from a folder there (named by
# the environment) and keeps the record there; then reads that record back.
t=$(now)
odd="$work/José Σ"
mkdir -p "$odd/resources Σ"
cp "$win"/resources/*.txt "$odd/resources Σ/"
cp "$work/sample.mot" "$odd/Kestrel Σ.mot"
"$wine" "$win/vantor.exe" verify -m Kestrel --save "$(winpath "$odd/Kestrel Σ.mot")" > "$work/odd-verify.log" 2>&1
rc=$?
if [ $rc -ne 0 ] || ! grep -q "Result: success" "$work/odd-verify.log" || [ ! -f "$odd/Kestrel Σ.bin" ]; then
    cat "$work/odd-verify.log"
    fail "vantor.exe verify --save of a file in a folder named 'José Σ' (exit $rc)"
else
    echo "names outside the ANSI code page: verify found the file and saved its copy beside it"
fi
start_kestrel 10 "$work/odd.bin"
VANTOR_RESOURCES=$(winpath "$odd/resources Σ") "$wine" "$win/vantor.exe" flash -p COM10 -m Kestrel --no \
    "$(winpath "$odd/Kestrel Σ.mot")" --history "$(winpath "$odd/records Σ.db")" > "$work/odd-flash.log" 2>&1
rc=$?
stop_kestrels
if flashed_well "$work/odd-flash.log" $rc "$work/odd.bin" "vantor.exe flash of a file in 'José Σ' through COM10"; then
    kept=$("$wine" "$win/vantor.exe" history --csv --history "$(winpath "$odd/records Σ.db")" 2>&1 | python3 -c '
import csv, sys
print("|".join(r["port"] + " " + r["result"] + " " + r["file_path"] for r in csv.DictReader(sys.stdin)))')
    if [ "$kept" != "COM10 ok $(winpath "$odd/Kestrel Σ.mot")" ]; then
        fail "the record in 'José Σ\\records Σ.db': '$kept'"
    else
        echo "names outside the ANSI code page: flashed with the boot images of 'resources Σ', the record kept in 'records Σ.db'"
    fi
fi
echo "names outside the ANSI code page: $(since "$t") s"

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

# The record of both flashes, in SQLite under the prefix's %LOCALAPPDATA%, read back as CSV by Python.
t=$(now)
"$wine" "$win/vantor.exe" history --csv > "$work/history.csv" 2> "$work/history.log"
rc=$?
want="COM9 ok $(sha256sum "$work/sample.mot" | cut -d' ' -f1)|7 failed 8007"
got=$(python3 -c '
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
print("|".join(" ".join([r["port"], r["result"], r["file_sha256"] if r["result"] == "ok" else r["error_number"]]) for r in rows))
' "$work/history.csv" 2>&1)
if [ $rc -ne 0 ] || [ "$got" != "$want" ] || ! ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Vantor/history.db >/dev/null 2>&1; then
    cat "$work/history.csv" "$work/history.log"
    fail "the record of the flashes under Wine: got '$got', expected '$want' (exit $rc)"
else
    echo "record: both flashes in %LOCALAPPDATA%\\Vantor\\history.db ($got)"
fi
echo "record: $(since "$t") s"

# 3c. Sessions replayed on Windows: vantor.exe plays the scanner on COM22, one end of a port pair
# (two pseudo-terminals joined, as com0com joins two COM ports), while vantor.exe flashes through
# COM23: the session recorded above to its end, and the divergence reports of the Linux run.
t=$(now)
coproc PAIR { exec python3 "$here/port_pair.py"; }
pids+=("$PAIR_PID")
read -r pair_a <&"${PAIR[0]}"
read -r pair_b <&"${PAIR[0]}"
ln -sf "$pair_a" "$WINEPREFIX/dosdevices/com22"
ln -sf "$pair_b" "$WINEPREFIX/dosdevices/com23"
export VANTOR_RUN=$wine VANTOR_PORTS="COM22 COM23"
if ! "$here/../sessions/replay-session.sh" vantor "$win/vantor.exe" "$work/windows.script" > "$work/replay-win.log" 2>&1; then
    cat "$work/replay-win.log"
    fail "the session recorded by vantor.exe does not replay on Windows"
else
    echo "session replayed on Windows: $(tail -1 "$work/replay-win.log")"
fi
if ! "$here/../sessions/divergence-test.sh" "$win/vantor.exe" > "$work/divergence-win.log" 2>&1; then
    cat "$work/divergence-win.log"
    fail "divergence reports of the replay on Windows"
else
    echo "replay on Windows: $(tail -1 "$work/divergence-win.log")"
fi
unset VANTOR_RUN VANTOR_PORTS
kill "$PAIR_PID" 2>/dev/null
rm -f "$WINEPREFIX/dosdevices/com22" "$WINEPREFIX/dosdevices/com23"
echo "sessions replayed on Windows: $(since "$t") s"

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

# 5. Hosts built against the unpacked zip, not the build tree: the compiler sees only the zip's
# include/ and lib/, and the host runs with the zip's bin/ on its PATH, as after the installer.
if [ -n "$zip" ] && [ -n "${exe:-}" ] && [ -n "${VANTOR_MINGW_CC:-}" ]; then
    t=$(now)
    sdk=$(dirname "$(dirname "$exe")")
    export WINEPATH=$(winpath "$sdk/bin")
    mkdir -p "$work/c-host"
    if ! "$VANTOR_MINGW_CC" -O2 -Wall -Wextra -Werror -I"$sdk/include" -o "$work/c-host/c-host.exe" \
            "$here/../../examples/c-host/main.c" -L"$sdk/lib" -lvantor > "$work/c-host.log" 2>&1; then
        cat "$work/c-host.log"
        fail "the C host does not build against the zip"
    else
        # It flashes while the CMake host below is built.
        start_kestrel 5 "$work/c-host.bin"
        "$wine" "$work/c-host/c-host.exe" COM5 "$(winpath "$work/sample.mot")" > "$work/c-host.log" 2>&1 &
        chost=$!
    fi
    # The C++ host through find_package(Vantor) in the zip; linked statically to its own runtime so
    # that it needs no MinGW DLL either.
    if ! "${VANTOR_CMAKE:-cmake}" -S "$here/../../examples/cmake-consumer" -B "$work/consumer" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$VANTOR_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
            -DVantor_DIR="$sdk/lib/cmake/Vantor" -DCMAKE_EXE_LINKER_FLAGS=-static > "$work/consumer.log" 2>&1 ||
       ! "${VANTOR_CMAKE:-cmake}" --build "$work/consumer" >> "$work/consumer.log" 2>&1; then
        cat "$work/consumer.log"
        fail "the CMake host does not build against the zip's CMake package"
    fi
    if [ -n "${chost:-}" ]; then
        wait "$chost"
        rc=$?
        stop_kestrels
        if flashed_well "$work/c-host.log" $rc "$work/c-host.bin" "the C host from the zip flashing through COM5"; then
            echo "C host from the zip: $(grep -m1 '^libvantor' "$work/c-host.log"), the image in the scanner matches the file"
        fi
    fi
    if [ -f "$work/consumer/cmake-consumer.exe" ]; then
        start_kestrel 6 "$work/consumer.bin"
        "$wine" "$work/consumer/cmake-consumer.exe" COM6 "$(winpath "$work/sample.mot")" > "$work/consumer.log" 2>&1
        rc=$?
        stop_kestrels
        if flashed_well "$work/consumer.log" $rc "$work/consumer.bin" "the CMake host from the zip flashing through COM6"; then
            echo "CMake host from the zip: $(grep -m1 '^flashed' "$work/consumer.log"), the image in the scanner matches the file"
        fi
    fi
    unset WINEPATH
    echo "hosts from the zip: $(since "$t") s"
elif [ -n "$zip" ]; then
    echo "hosts from the zip: left out (VANTOR_MINGW_CC not set)"
fi

# 6. The station: COM13 and COM14 each with a simulated Kestrel and COM15 with a line on which
# nothing answers, all named by one pattern and flashed at once.
t=$(now)
# A port's driver lists it under SERIALCOMM when the port arrives; Wine's device folder does not,
# so the test does it for the ports it links.
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
register_port() { "$wine" reg add "$serialcomm" /v "\\Device\\VantorTest$1" /t REG_SZ /d "COM$1" /f > /dev/null 2>&1; }
for n in 13 14 15; do register_port $n; done
# The line's holder ends when this script does (its standard input closes), killed or not.
coproc SILENT { exec python3 -c 'import os, pty, sys
m, s = pty.openpty()
print(os.ttyname(s), flush=True)
sys.stdin.read()'; }
pids+=("$SILENT_PID")
read -r silent_slave <&"${SILENT[0]}"
ln -sf "$silent_slave" "$WINEPREFIX/dosdevices/com15"
# Meanwhile --watch: a port that appears while the station waits is flashed.
"$wine" "$win/vantor.exe" flash --watch 'COM2?' --count 1 -m Kestrel --no "$(winpath "$work/sample.mot")" \
    > "$work/watch.log" 2>&1 &
watcher=$!
pids+=("$watcher")
sleep 2
start_kestrel 21 "$work/watch21.bin"
register_port 21
start_kestrel 13 "$work/station13.bin"
start_kestrel 14 "$work/station14.bin"
"$wine" "$win/vantor.exe" flash --ports 'COM1[3-5]' -m Kestrel --no "$(winpath "$work/sample.mot")" \
    --report "$(winpath "$work/station.csv")" > "$work/station.log" 2>&1
rc=$?
stop_kestrels
kill "$SILENT_PID" 2>/dev/null
rm -f "$WINEPREFIX/dosdevices/com15"
summary=$(sed -n '/^Summary:/,$p' "$work/station.log")
if [ $rc -ne 1 ] || ! grep -q "Summary: 3 ports, 2 succeeded, 1 failed" <<< "$summary" ||
        ! grep -q "COM15.*FAILED" <<< "$summary" || grep -q "COM1[34].*FAILED" <<< "$summary"; then
    cat "$work/station.log"
    fail "the station on COM13, COM14 and the silent COM15 (exit $rc, expected 1 with COM15 named in the summary)"
elif flashed_well "$work/station.log" 0 "$work/station13.bin" "the station's flash of COM13" &&
     flashed_well "$work/station.log" 0 "$work/station14.bin" "the station's flash of COM14"; then
    echo "station: COM13 and COM14 flashed at once, both images match the file; exit 1 for$(grep 'COM15' <<< "$summary" | head -1 | tr -s ' ')"
fi
# The report holds each port's record, as its own process sent it.
report=$(python3 -c 'import csv, sys
print(" ".join(sorted(r["port"] + "=" + r["result"] for r in csv.DictReader(open(sys.argv[1], newline="")))))' \
    "$work/station.csv" 2>&1)
if [ "$report" = "COM13=ok COM14=ok COM15=failed" ]; then
    echo "station: --report names COM13 and COM14 ok and COM15 failed"
else
    fail "the station's report: '$report', expected COM13=ok COM14=ok COM15=failed"
fi
for _ in $(seq 300); do kill -0 "$watcher" 2>/dev/null || break; sleep 0.1; done
kill "$watcher" 2>/dev/null
wait "$watcher"
rc=$?
if [ $rc -ne 0 ] || ! grep -q "COM21 appeared" "$work/watch.log"; then
    cat "$work/watch.log"
    fail "the station watching COM2? for a port (exit $rc)"
elif flashed_well "$work/watch.log" 0 "$work/watch21.bin" "the watched COM21"; then
    echo "station: --watch flashed COM21 when it appeared"
fi
echo "station: $(since "$t") s"

# 6b. A station that dies mid-download: killed outright while COM16 and COM17 both download the
# boot loader, each port's process learns of its death, cancels at its next safe point and keeps
# its record; neither is killed with it.
t=$(now)
python3 "$here/sample_kestrel.py" 61440 "$work/large.mot" "$work/large.bin"
start_kestrel 16 "$work/dies16.bin"
start_kestrel 17 "$work/dies17.bin"
"$wine" "$win/vantor.exe" flash -p COM16 -p COM17 -m Kestrel --no --json \
    --history "$(winpath "$work/dies.db")" "$(winpath "$work/large.mot")" > "$work/dies.log" 2>&1 &
station=$!
pids+=("$station")
for _ in $(seq 600); do
    grep -q '"port":"COM16","name":"BootDownloadProgress"' "$work/dies.log" &&
        grep -q '"port":"COM17","name":"BootDownloadProgress"' "$work/dies.log" && break
    kill -0 "$station" 2>/dev/null || break
    sleep 0.1
done
kill -9 "$station" 2>/dev/null
wait "$station" 2>/dev/null
kept=""
for _ in $(seq 120); do
    kept=$("$wine" "$win/vantor.exe" history --csv --history "$(winpath "$work/dies.db")" 2>/dev/null | python3 -c '
import csv, sys
print(" ".join(sorted(r["port"] + "=" + r["result"] for r in csv.DictReader(sys.stdin))))' 2>/dev/null)
    [ "$(wc -w <<< "$kept")" -ge 2 ] && break
    sleep 0.5
done
stop_kestrels
if [ "$kept" != "COM16=cancelled COM17=cancelled" ]; then
    cat "$work/dies.log" | tail -20
    fail "a station killed mid-download: the ports' records are '$kept', expected COM16=cancelled COM17=cancelled"
else
    echo "station killed mid-download: both ports cancelled and kept their records ($kept)"
fi
echo "station killed: $(since "$t") s"

# 7. The installer, silent, into the prefix's Program Files; then its uninstaller, silent.
if [ -n "$setup" ]; then
    t=$(now)
    regq() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
    env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantor'
    installed="$WINEPREFIX/drive_c/Program Files/Vantor"
    menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vantor"
    path_before=$(regq "$env_key" /v Path | grep -i ' Path ')
    # Waits for the uninstaller, which runs from a copy of itself (Un_A.exe) in the temporary folder.
    uninstall() {
        "$wine" "C:\\Program Files\\Vantor\\uninstall.exe" /S
        for _ in $(seq 300); do [ -e "$installed" ] || break; sleep 0.1; done
        for _ in $(seq 100); do pgrep -f 'Un_A\.exe' > /dev/null || break; sleep 0.1; done
    }
    if ! "$wine" "$setup" /S; then
        fail "the silent install"
    elif [ ! -f "$installed/bin/vantor.exe" ] || [ ! -f "$installed/bin/vantor.dll" ]; then
        fail "the installer left no bin/vantor.exe and bin/vantor.dll in Program Files"
    else
        version=$(cd /tmp && "$wine" "C:\\Program Files\\Vantor\\bin\\vantor.exe" --version 2>&1 | tr -d '\r' | head -1)
        (cd /tmp && "$wine" "C:\\Program Files\\Vantor\\bin\\vantor.exe" demo) > "$work/installed-demo.log" 2>&1
        entry=$(regq "$uninstall_key")
        path_after=$(regq "$env_key" /v Path | grep -i ' Path ')
        [ -n "$version" ] && grep -q "$(basename "$setup" | sed 's/^vantor-\(.*\)-setup.exe$/\1/')" <<< "$version" ||
            fail "the installed vantor.exe --version: $version"
        grep -q "matches the file" "$work/installed-demo.log" || { cat "$work/installed-demo.log"; fail "the installed vantor.exe demo"; }
        for v in DisplayVersion EstimatedSize Publisher UninstallString; do
            grep -q "$v" <<< "$entry" || fail "Apps & Features entry without $v"
        done
        grep -qi 'Program Files\\Vantor\\bin' <<< "$path_after" || fail "the PATH does not hold Vantor's bin: $path_after"
        [ -f "$menu/Vantor README.lnk" ] || fail "no Start-menu entry for the README"
        if [ -f "$installed/bin/vantor-gui.exe" ] && [ ! -f "$menu/Vantor.lnk" ]; then fail "no Start-menu entry for vantor-gui.exe"; fi
        # The ActiveX controls registered for the machine, from the installed folder.
        ocx_key=$(regq 'HKLM\Software\Classes\CLSID\{66958C42-2EBA-4888-A4EF-39BC823976E7}\InprocServer32')
        grep -qi 'Program Files\\Vantor\\bin\\vantor.ocx' <<< "$ocx_key" ||
            fail "the installer did not register bin\\vantor.ocx: $ocx_key"
        echo "installer: installed $version; PATH and Apps & Features ($(grep -o 'DisplayVersion.*' <<< "$entry" | tr -s ' ')) set; demo ran"
        uninstall
        before=$failures
        path_end=$(regq "$env_key" /v Path | grep -i ' Path ')
        [ -e "$installed" ] && fail "the uninstaller left $(find "$installed" | head -5 | tr '\n' ' ')"
        [ -e "$menu" ] && fail "the uninstaller left the Start-menu folder"
        "$wine" reg query "$uninstall_key" > /dev/null 2>&1 && fail "the uninstaller left the Apps & Features entry"
        for k in 'Vantor.PylonX' 'Vantor.QuvexSiLabs' 'CLSID\{66958C42-2EBA-4888-A4EF-39BC823976E7}' \
                 'TypeLib\{1E37C1D6-9402-47D0-B749-920812F71AEA}'; do
            "$wine" reg query "HKLM\Software\Classes\$k" > /dev/null 2>&1 && fail "the uninstaller left HKLM\Software\Classes\$k"
        done
        [ "$path_end" = "$path_before" ] || fail "the PATH after uninstalling differs: '$path_end' was '$path_before'"
        [ $failures -eq $before ] && echo "installer: the silent uninstall left no folder, shortcut, registry entry (the controls' included) or PATH entry"
    fi
    # A machine PATH longer than the installer's strings: installed without touching it.
    long="C:\\windows\\system32;C:\\windows$(printf ';C:\\Tools\\t%03d' $(seq 120))"
    "$wine" reg add "$env_key" /v Path /t REG_EXPAND_SZ /d "$long" /f > /dev/null 2>&1
    long_before=$(regq "$env_key" /v Path | grep -i ' Path ')
    "$wine" "$setup" /S
    long_after=$(regq "$env_key" /v Path | grep -i ' Path ')
    if [ ! -f "$installed/bin/vantor.exe" ] || [ "$long_after" != "$long_before" ] || [ ${#long_before} -lt 1100 ]; then
        fail "with a PATH of ${#long_before} characters the installer changed it or did not install"
    else
        echo "installer: a PATH of ${#long_before} characters was left as it was"
    fi
    uninstall
    [ -e "$installed" ] && fail "the second uninstall left the folder"
    echo "installer: $(since "$t") s"
fi

echo "Wine tests: $failures failed, $(since "$t0") s in all"
[ $failures -eq 0 ]
