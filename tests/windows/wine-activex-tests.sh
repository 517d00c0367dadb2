#!/bin/bash
# The ActiveX controls (vantor.ocx) under Wine, in a Wine prefix of their own, on an X server of their own:
#   1. regsvr32 registers per machine (the dual interfaces marshalled by PSOAInterface, the event
#      dispinterfaces by PSDispatch); the registered type library, read back with LoadRegTypeLib, is
#      compared with the controls' interface member by member (type-library-check.exe);
#   2. VBScript through cscript: Vantor.PylonX created by its ProgID, ComPort = 70000 gives Err.Number
#      6, ScannerModel = 0 error 1, VerifyFile (SaveFile by reference) and FlashScanner flash the Linux
#      `vantor simulate` through a COM port, the image compared and the flash found in the record its
#      History property named; Vantor.QuvexSiLabs flashes the
#      simulated SiLabs loader the same way;
#   3. a C++ host that binds late (late-bound-host.exe) receives the events 5 2 6 7 1 8 in order, the
#      download ending at 100, and its call into the control from an event is refused as busy (and
#      is not the flash's last error); it lets go of the control, or cancels, from inside
#      DownloadProgress (no crash, the call returns, the record says how it ended); a record that
#      cannot be kept reaches it as the last error and a Message; saved forms with refused values load;
#   4. the control placed on a window by its ProgID through atl.dll (container-host.exe), Interactive:
#      a refusal's box found by its title and answered, the flash with the step display drawn in the
#      container (a picture of it mid-download kept in screenshots/);
#   5. regsvr32 /u leaves HKLM\Software\Classes as it was, and another version's type library and
#      ProgIDs registered beside it where they were; regsvr32 /n /i:user writes only under
#      HKCU\Software\Classes and /u /n /i:user leaves it as it was;
#   6. with nothing registered, a host carrying vantor.ocx and the controls' manifest in its own folder
#      (regfree-host.exe, the late-bound host with a manifest naming the assembly) flashes with events.
# Usage: wine-activex-tests.sh WIN_BUILD_DIR LINUX_VANTOR
set -uo pipefail

win=$(cd "$1" && pwd)
linux_vantor=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
hosts="$win/activex-hosts"
ocx="$win/vantor.ocx"
. "$here/wine-prefix.sh" vantor-activex

# Waits up to $2 seconds for a shown window whose title matches $1; prints its id.
window() {
    local id
    for _ in $(seq $(($2 * 5 + 1))); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}
# Waits up to $3 seconds for a line matching $2 in the file $1.
await_line() { for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
# The simulated scanner ($1: a model of `vantor simulate`) behind COM$2 for one flash, the image it
# received written to $3; its process in $sim.
simulate() {
    local link=$work/sim-com$2
    rm -f "$link" "$3"
    "$linux_vantor" simulate -m "$1" --link "$link" --dump "$3" --once ${4:+$4} > "$work/sim-com$2.log" 2>&1 &
    sim=$!
    pids+=("$sim")
    for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
    ln -sf "$(readlink "$link")" "$WINEPREFIX/dosdevices/com$2"
}
# Waits for the simulator to end (it does after its flash) and compares what it received with $1.
received() {
    local s
    for _ in $(seq 100); do kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    [ -f "$2" ] && cmp -s "$1" "$2"
}
# Everything the controls' registration can touch, as `reg export` writes it (in UTF-8 here), less the
# shell's own cache of program names under Local Settings, which Windows (and Wine) write as programs run.
export_classes() {
    "$wine" reg export "$1" "$(winpath "$2.utf16")" /y > /dev/null 2>&1 || : > "$2.utf16"
    iconv -f UTF-16 -t UTF-8 "$2.utf16" 2>/dev/null | tr -d '\r' |
        awk '/^\[/ { skip = index($0, "\\Local Settings") > 0 } !skip' > "$2"
}
ocx_win=$(winpath "$ocx")

t0=$(now)
# The X server: Xvfb picks a free display and says which.
exec {xfd}< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r -u "$xfd" xpid_line
pids+=("${xpid_line#pid }")
read -r -t 20 -u "$xfd" display || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$display
start_wine
# A program that crashes ends with its backtrace, not with a dialog that waits for someone.
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f > /dev/null 2>&1
# HKCU\Software\Classes always exists on Windows; a new Wine prefix makes it only when first written.
"$wine" reg add 'HKCU\Software\Classes' /f > /dev/null 2>&1
# A first run of the script host and of atl.dll, so that whatever Wine registers for itself on first
# use is in place before the registry is compared.
echo 'WScript.Echo "ready"' > "$work/ready.vbs"
"$wine" cscript //nologo "$(winpath "$work/ready.vbs")" > /dev/null 2>&1
echo "X server :$display and Wine prefix ready in $(since "$t0") s"

python3 "$here/sample_kestrel.py" 8192 "$work/sample.mot" "$work/sample.bin"
# A SiLabs coprocessor image as the loader's Intel-HEX-style text: 200 bytes at 0x0400, 16 a record.
python3 - "$work/co.hex" "$work/co.bin" <<'EOF'
import sys
data = bytes((i * 5 + 1) & 0xFF for i in range(200))
lines = []
for off in range(0, len(data), 16):
    chunk, a = data[off:off + 16], 0x0400 + off
    body = bytes([len(chunk), a >> 8, a & 0xFF, 0]) + chunk
    lines.append(":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF))
open(sys.argv[1], "w").write("\n".join(lines + [":00000001FF"]) + "\n")
open(sys.argv[2], "wb").write(data)
EOF

# 1. Registered per machine; the type library read back.
t=$(now)
export_classes 'HKLM\Software\Classes' "$work/machine-before.reg"
if ! "$wine" regsvr32 /s "$ocx_win"; then
    fail "regsvr32 vantor.ocx"
fi
path=$("$wine" reg query 'HKLM\Software\Classes\CLSID\{66958C42-2EBA-4888-A4EF-39BC823976E7}\InprocServer32' 2>/dev/null | tr -d '\r')
grep -qi 'vantor.ocx' <<< "$path" && grep -q 'Apartment' <<< "$path" ||
    fail "the class is not registered as an apartment-threaded in-process server of vantor.ocx: $path"
# The proxy/stub classes RegisterTypeLib itself would write: PSOAInterface for the dual interfaces,
# PSDispatch for the event dispinterfaces.
for iface in D2137225-1F80-45B4-843E-A880CA87B393:00020424 849C0D98-A515-47E0-9F5A-50CF4E3BA074:00020424 \
             B57CE499-21FB-4099-9988-DAD6F592D450:00020420 75727E5F-153B-4459-B3CF-D00A0E1235E4:00020420; do
    ps=$("$wine" reg query "HKLM\Software\Classes\Interface\{${iface%%:*}}\ProxyStubClsid32" 2>/dev/null | tr -d '\r')
    grep -qi "{${iface##*:}-0000-0000-C000-000000000046}" <<< "$ps" ||
        fail "interface {${iface%%:*}}: proxy/stub class is not {${iface##*:}-...}: $ps"
done
# Never safe for scripting or initialisation: no such category under the class.
"$wine" reg query 'HKLM\Software\Classes\CLSID\{66958C42-2EBA-4888-A4EF-39BC823976E7}\Implemented Categories' > /dev/null 2>&1 &&
    fail "the control declares component categories (it must not be marked safe for scripting)"
if "$wine" "$hosts/type-library-check.exe" > "$work/typelib.log" 2>&1; then
    echo "type library: $(grep -c 'members compared' "$work/typelib.log") tables match ($(tail -1 "$work/typelib.log"))"
else
    cat "$work/typelib.log"
    fail "the registered type library differs from the controls' interface"
fi
echo "registration and type library: $(since "$t") s"

# 2. VBScript: PylonX flashing the simulated Kestrel through COM9, then QuvexSiLabs the SiLabs loader
# through COM8.
t=$(now)
simulate Kestrel 9 "$work/vbs.bin" "--id 000A --base 50012"
"$wine" cscript //nologo "$(winpath "$here/activex/pylonx-flash.vbs")" 9 "$(winpath "$work/sample.mot")" \
    "$(winpath "$work/history.db")" > "$work/vbs.log" 2>&1
tr -d '\r' < "$work/vbs.log" > "$work/vbs.txt"
for want in "defaults: model 1, baud 9600, user mode False" \
            "ComPort = 70000: 6 | PylonX.ComPort | Overflow" \
            "ScannerModel = 0: 1 | PylonX.ScannerModel | The selected scanner model does not support flash updates." \
            "ComPort after the refused value: 9" \
            "VerifyFile: True, FileSize 8191, file ID 000A" \
            "FlashScanner: True, last error 0"; do
    grep -qF "$want" "$work/vbs.txt" || fail "VBScript PylonX: no line '$want'"
done
if received "$work/sample.bin" "$work/vbs.bin"; then
    echo "VBScript PylonX: overflow 6 and model error 1 in Err; the image in the simulated Kestrel matches the file"
else
    cat "$work/vbs.txt" "$work/sim-com9.log"
    fail "VBScript PylonX: the image in the simulated Kestrel differs from the file"
fi
# The flash recorded where the script's History property said, naming the control as its host.
want="COM9 ok activex $(sha256sum "$work/sample.mot" | cut -d' ' -f1)"
got=$(python3 -c 'import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT port, result, application, file_sha256 FROM flash_record").fetchall()
print("|".join(" ".join(r) for r in rows))' "$work/history.db" 2>&1)
[ "$got" = "$want" ] || fail "the record of the VBScript flash: got '$got', expected '$want'"
# The same script with a firmware file and a record file in a folder whose name holds letters outside
# the ANSI code page: the names reach the library as the script gave them.
named="$work/José Σ"
mkdir -p "$named"
cp "$work/sample.mot" "$named/sample Σ.mot"
simulate Kestrel 9 "$work/vbs-named.bin" "--id 000A --base 50012"
"$wine" cscript //nologo "$(winpath "$here/activex/pylonx-flash.vbs")" 9 "$(winpath "$named/sample Σ.mot")" \
    "$(winpath "$named/records Σ.db")" > "$work/vbs-named.log" 2>&1
tr -d '\r' < "$work/vbs-named.log" > "$work/vbs-named.txt"
for want in "VerifyFile: True, FileSize 8191, file ID 000A" "FlashScanner: True, last error 0"; do
    grep -qF "$want" "$work/vbs-named.txt" || { cat "$work/vbs-named.txt"; fail "VBScript PylonX under a Unicode name: no line '$want'"; }
done
received "$work/sample.bin" "$work/vbs-named.bin" || fail "VBScript PylonX under a Unicode name: the image in the simulated Kestrel differs"
got=$(python3 -c 'import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT port, result, file_path FROM flash_record").fetchall()
print("|".join(" ".join(r) for r in rows))' "$named/records Σ.db" 2>&1)
case "$got" in
    "COM9 ok "*"José Σ"*"sample Σ.mot") echo "VBScript PylonX: a file and a record under 'José Σ' flashed and recorded" ;;
    *) fail "the record under a Unicode name: got '$got'" ;;
esac
simulate silabs 8 "$work/silabs.bin"
"$wine" cscript //nologo "$(winpath "$here/activex/silabs-flash.vbs")" 8 "$(winpath "$work/co.hex")" \
    > "$work/silabs.log" 2>&1
tr -d '\r' < "$work/silabs.log" > "$work/silabs.txt"
for want in "ComPort = 70000: 6" "Verify: True, FileSize 200, first byte 1" "GetByte(0): 9 | QuvexSiLabs.GetByte" \
            "DownloadSoftware: True, last error 0"; do
    grep -qF "$want" "$work/silabs.txt" || fail "VBScript QuvexSiLabs: no line '$want'"
done
if received "$work/co.bin" "$work/silabs.bin"; then
    echo "VBScript QuvexSiLabs: the image in the simulated SiLabs loader matches the file"
else
    cat "$work/silabs.txt" "$work/sim-com8.log"
    fail "VBScript QuvexSiLabs: the image in the simulated loader differs from the file"
fi
echo "VBScript: $(since "$t") s"

# 3. The late-bound host with events.
t=$(now)
simulate Kestrel 10 "$work/late.bin" "--id 000A --base 50012"
if ! "$wine" "$hosts/late-bound-host.exe" 10 "$(winpath "$work/sample.mot")" > "$work/late.log" 2>&1; then
    cat "$work/late.log"
    fail "the late-bound host"
elif ! received "$work/sample.bin" "$work/late.bin"; then
    fail "the late-bound host: the image in the simulated Kestrel differs from the file"
else
    echo "late-bound host: $(grep '^events:' "$work/late.log" | tr -d '\r'), the image matches the file; a call from an event refused as busy"
fi
# The host lets go of the control from inside DownloadProgress (a form closed mid-flash), or cancels
# from there: no crash, the call returns, and the record says how the flash ended.
records() {
    python3 -c 'import sqlite3, sys
print("|".join(r[0] for r in sqlite3.connect(sys.argv[1]).execute("SELECT result FROM flash_record")))' "$1" 2>&1
}
for how in drop cancel; do
    simulate Kestrel 10 "$work/$how.bin" "--id 000A --base 50012"
    rm -f "$work/$how.db"
    if ! timeout 180 "$wine" "$hosts/late-bound-host.exe" 10 "$(winpath "$work/sample.mot")" $how "$(winpath "$work/$how.db")" \
            > "$work/$how.log" 2>&1; then
        cat "$work/$how.log"
        fail "the late-bound host ($how inside DownloadProgress)"
        continue
    fi
    received "$work/sample.bin" "$work/$how.bin" || :
    # A Kestrel's download does not stop for a cancel: the flash runs to its end and says so.
    returned=$(sed -n 's/^FlashScanner returned \([A-Za-z]*\).*/\1/p' "$work/$how.log")
    want=$([ "$returned" = True ] && echo ok || echo cancelled)
    got=$(records "$work/$how.db")
    if [ -n "$returned" ] && [ "$got" = "$want" ]; then
        echo "late-bound host, $how inside DownloadProgress: returned $returned, recorded '$got'"
    else
        cat "$work/$how.log"
        fail "late-bound host, $how inside DownloadProgress: returned '$returned', record '$got'"
    fi
done
# A record that cannot be kept (its file would lie inside a file) is the last error and a Message.
simulate Kestrel 10 "$work/unkept.bin" "--id 000A --base 50012"
if ! timeout 180 "$wine" "$hosts/late-bound-host.exe" 10 "$(winpath "$work/sample.mot")" unkept \
        "$(winpath "$work/sample.mot")\\history.db" > "$work/unkept.log" 2>&1; then
    cat "$work/unkept.log"
    fail "the late-bound host (a record that cannot be kept)"
elif ! received "$work/sample.bin" "$work/unkept.bin"; then
    fail "the late-bound host (a record that cannot be kept): the image differs from the file"
else
    echo "late-bound host: a record not kept said as $(grep '^last error:' "$work/unkept.log" | tr -d '\r')"
fi
# Saved forms with refused values load.
mkdir -p "$work/gone"
if timeout 60 "$wine" "$hosts/late-bound-host.exe" - - load "$(winpath "$work/gone")" > "$work/load.log" 2>&1; then
    echo "late-bound host: property bags and a stream with refused values load, the rest restored"
else
    cat "$work/load.log"
    fail "the late-bound host (forms with refused values)"
fi
echo "late-bound host: $(since "$t") s"

# 4. On a window through atl.dll, Interactive.
t=$(now)
simulate Kestrel 11 "$work/form.bin" "--id 000A --base 50012"
"$wine" "$hosts/container-host.exe" 11 "$(winpath "$work/sample.mot")" > "$work/form.log" 2>&1 &
form=$!
pids+=("$form")
if ! await_line "$work/form.log" "refusal box" 60; then
    fail "the container did not get as far as the refusal: $(cat "$work/form.log")"
elif ! box=$(window '^Vantor$' 30); then
    fail "no box titled Vantor for the refused file"
else
    xdotool key --window "$box" Return 2>/dev/null
    if await_line "$work/form.log" "^downloading" 120; then
        frame=$(window '^PylonX on a form$' 5)
        mkdir -p "$win/screenshots"
        xwd -silent -id "$frame" > "$work/form.xwd" 2>/dev/null &&
            convert "xwd:$work/form.xwd" "$win/screenshots/activex-pylonx.png" 2>/dev/null
    fi
fi
for _ in $(seq 1800); do kill -0 "$form" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$form" 2>/dev/null; then
    # Still running after three minutes: a box left open says why; the container is ended either way.
    if box=$(window '^Vantor$' 0); then
        xwd -silent -id "$box" > "$work/box.xwd" 2>/dev/null && convert "xwd:$work/box.xwd" "$win/screenshots/activex-box.png" 2>/dev/null
        fail "the control on a window was left with a box open (screenshots/activex-box.png)"
    fi
    kill "$form" 2>/dev/null
fi
wait "$form"
rc=$?
tr -d '\r' < "$work/form.log" > "$work/form.txt"
if [ $rc -ne 0 ]; then
    cat "$work/form.txt"
    fail "the control on a window (exit $rc)"
elif ! received "$work/sample.bin" "$work/form.bin"; then
    fail "the control on a window: the image in the simulated Kestrel differs from the file"
else
    echo "control on a window: in place with its step display, the refusal's box answered, flashed; picture: screenshots/activex-pylonx.png"
fi
echo "control on a window: $(since "$t") s"

# 5. Registration removed, per machine; then per user.
t=$(now)
# Another version registered after this one (its type library 2.0, its ProgID, the version-independent
# ProgID now pointing at it) keeps all of that when this version is removed.
other='HKLM\Software\Classes'
"$wine" reg add "$other\TypeLib\{1E37C1D6-9402-47D0-B749-920812F71AEA}\2.0\0\win64" /ve /d 'C:\other\vantor.ocx' /f > /dev/null 2>&1
"$wine" reg add "$other\Vantor.PylonX.2\CLSID" /ve /d '{66958C42-2EBA-4888-A4EF-39BC823976E7}' /f > /dev/null 2>&1
"$wine" reg add "$other\Vantor.PylonX\CurVer" /ve /d 'Vantor.PylonX.2' /f > /dev/null 2>&1
"$wine" regsvr32 /s /u "$ocx_win" || fail "regsvr32 /u vantor.ocx"
for key in 'TypeLib\{1E37C1D6-9402-47D0-B749-920812F71AEA}\2.0\0\win64' 'Vantor.PylonX.2\CLSID' 'Vantor.PylonX\CurVer'; do
    "$wine" reg query "$other\\$key" > /dev/null 2>&1 || fail "regsvr32 /u removed another version's $key"
done
"$wine" reg query "$other\TypeLib\{1E37C1D6-9402-47D0-B749-920812F71AEA}\1.0" > /dev/null 2>&1 &&
    fail "regsvr32 /u left this version's type library"
"$wine" reg query "$other\Vantor.PylonX.1" > /dev/null 2>&1 && fail "regsvr32 /u left this version's ProgID"
for key in 'TypeLib\{1E37C1D6-9402-47D0-B749-920812F71AEA}' Vantor.PylonX.2 Vantor.PylonX; do
    "$wine" reg delete "$other\\$key" /f > /dev/null 2>&1
done
export_classes 'HKLM\Software\Classes' "$work/machine-after.reg"
if ! cmp -s "$work/machine-before.reg" "$work/machine-after.reg"; then
    diff "$work/machine-before.reg" "$work/machine-after.reg" | head -20
    fail "regsvr32 /u left HKLM\\Software\\Classes other than it was"
else
    echo "regsvr32 /u: HKLM\\Software\\Classes as before ($(grep -c '^\[' "$work/machine-after.reg") keys)"
fi
export_classes 'HKCU\Software\Classes' "$work/user-before.reg"
"$wine" regsvr32 /s /n /i:user "$ocx_win" || fail "regsvr32 /n /i:user vantor.ocx"
user=$("$wine" reg query 'HKCU\Software\Classes\Vantor.PylonX\CLSID' 2>/dev/null | tr -d '\r')
user_lib=$("$wine" reg query 'HKCU\Software\Classes\TypeLib\{1E37C1D6-9402-47D0-B749-920812F71AEA}\1.0\0\win64' 2>/dev/null | tr -d '\r')
grep -q '{66958C42-2EBA-4888-A4EF-39BC823976E7}' <<< "$user" || fail "per user: no Vantor.PylonX under HKCU\\Software\\Classes"
grep -qi 'vantor.ocx' <<< "$user_lib" || fail "per user: no type library under HKCU\\Software\\Classes"
export_classes 'HKLM\Software\Classes' "$work/machine-user.reg"
cmp -s "$work/machine-before.reg" "$work/machine-user.reg" || fail "per-user registration wrote under HKLM"
"$wine" regsvr32 /s /u /n /i:user "$ocx_win" || fail "regsvr32 /u /n /i:user vantor.ocx"
export_classes 'HKCU\Software\Classes' "$work/user-after.reg"
if ! cmp -s "$work/user-before.reg" "$work/user-after.reg"; then
    diff "$work/user-before.reg" "$work/user-after.reg" | head -20
    fail "regsvr32 /u /n /i:user left HKCU\\Software\\Classes other than it was"
else
    echo "per user: registered under HKCU\\Software\\Classes only; /u /n /i:user left it as before"
fi
echo "registration removed: $(since "$t") s"

# 6. Nothing registered: the host carries the control in its own folder, the boot-loader images in
# resources\ beside it.
t=$(now)
carried="$work/carried"
mkdir -p "$carried"
cp "$hosts/regfree-host.exe" "$ocx" "$here/../../activex/Vantor.Controls.manifest" "$carried/"
cp -rL "$win/resources" "$carried/resources"
simulate Kestrel 12 "$work/carried.bin" "--id 000A --base 50012"
if ! (cd "$carried" && "$wine" "$carried/regfree-host.exe" 12 "$(winpath "$work/sample.mot")") > "$work/carried.log" 2>&1; then
    cat "$work/carried.log"
    fail "the registration-free host"
elif ! received "$work/sample.bin" "$work/carried.bin"; then
    fail "the registration-free host: the image in the simulated Kestrel differs from the file"
else
    echo "registration-free: flashed with $(grep '^events:' "$work/carried.log" | tr -d '\r') and nothing registered"
fi
echo "registration-free: $(since "$t") s"

echo "ActiveX tests: $failures failed, $(since "$t0") s in all"
[ $failures -eq 0 ]
