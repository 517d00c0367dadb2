# Sourced by the Wine test scripts: a Wine prefix of the script's own in a temporary folder that is
# removed at the end (with everything the script started), and the helpers both scripts use.
# Usage: . wine-prefix.sh NAME   (NAME names the temporary folder)
wine=${VANTOR_WINE:-/usr/lib/wine/wine64}
wineserver=${VANTOR_WINESERVER:-/usr/lib/wine/wineserver64}

work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts: nothing here may wait for a person.
# No menu entries written outside the prefix for the installer's shortcuts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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

# The prefix made, with one Wine server for the whole run. Left to itself, Wine's server shuts its
# system processes down a second after the last program ends and exits soon after; a program started
# in that moment dies at once ("wine client error:0: recvmsg: Connection reset by peer"). A server
# that persists (killed by cleanup) never goes through that, and each program starts faster.
start_wine() {
    mkdir -p "$WINEPREFIX"
    # Its output goes to a file of its own: a pseudo-terminal that a COM port opened becomes the
    # server's controlling terminal, and when the test closes that terminal the server is sent a
    # hang-up, on which it writes out every object it holds (tens of thousands of lines) and goes on.
    "$wineserver" -p > "$work/wineserver.log" 2>&1 || { cat "$work/wineserver.log"; echo "the Wine server did not start"; exit 1; }
    "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
}

# A test program's whole output ($1), when it failed, shows that it never got as far as a verdict:
# Wine's server dropped it as it started ("wine client error"), or it ended before GoogleTest
# reported a passed or failed test. Then the program is run again, once; a test that failed is
# never run again.
dropped_by_wine() {
    grep -q '^wine client error' <<< "$1" && return 0
    ! grep -qE '^\[  (PASSED|FAILED)  \]' <<< "$1"
}
