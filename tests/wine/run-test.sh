#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest, keeping Wine's own messages, and says
# whether a failure was Wine's or the program's.
#
# Usage: run-test.sh WINE64 LOG_DIR PREFIX PROGRAM.exe [ARG...]
#        run-test.sh --warm-up WINE64 LOG_DIR PREFIX
# QVZ_WINE_LOG_DIR, when set, takes the place of LOG_DIR, and WINEPREFIX that of PREFIX: the
# build's own prefix, never the shared ~/.wine, whose server any other user of this account
# may end. The program's output is printed as it was; Wine's messages go to
# LOG_DIR/NAME.wine.log. The status is the program's, except that a run Wine did not carry
# through to the end fails even where the status says 0.
set -uo pipefail

warm_up=0
if [ "${1:-}" = --warm-up ]; then
    warm_up=1
    shift
fi
[ $# -ge 3 ] || {
    echo "usage: run-test.sh [--warm-up] WINE64 LOG_DIR PREFIX [PROGRAM.exe ARG...]" >&2
    exit 2
}
WINE=$1
log_dir=${QVZ_WINE_LOG_DIR:-$2}
export WINEPREFIX=${WINEPREFIX:-$3}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=}
shift 3
# shellcheck source=tests/wine/lib.sh
. "$(dirname "$0")/lib.sh"
mkdir -p "$log_dir"

if [ "$warm_up" = 1 ]; then
    # The first program of a prefix makes or updates it and starts Wine's services; the test
    # programs come after, against a server that stays up 30 s past the last of them. A
    # server that a program started has no such grace, so a missing prefix is made first
    # and that server let go before the held one starts. Wine's background processes write
    # to the log, never to ctest's output, which ctest would wait on.
    log="$log_dir/wine_warm_up.wine.log"
    : >"$log"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        WINEDEBUG=$WINE_CHANNELS "$WINE" wineboot -i </dev/null >>"$log" 2>&1
        timeout 60 "$WINESERVER" -w 2>/dev/null
    fi
    [ -n "$(wine_server_pid)" ] || "$WINESERVER" -p30 >>"$log" 2>&1
    WINEDEBUG=$WINE_CHANNELS "$WINE" cmd /c exit 0 </dev/null >>"$log" 2>&1
    status=$?
    if [ "$status" -ne 0 ] || [ -z "$(wine_server_pid)" ]; then
        echo "Wine failure: wine_warm_up: the prefix did not start (exit status $status); Wine's messages: $log"
        tail -n 20 "$log"
        exit 1
    fi
    echo "wine: the server for $WINEPREFIX runs (pid $(wine_server_pid))"
    exit 0
fi

program=$1
shift
name=$(basename "$program" .exe)
log="$log_dir/$name.wine.log"
out="$log_dir/$name.out"
before=$(wine_server_pid)
[ -n "$before" ] || echo "note: no wineserver was up for this prefix; this run starts one" >"$log"
# To files, not through a pipe: a Wine service that this run starts must not hold ctest's
# output open.
WINEDEBUG=$WINE_CHANNELS "$WINE" "$program" "$@" </dev/null >"$out" 2>>"$log"
status=$?
tr -d '\r' <"$out"

# GoogleTest's last line: it ran to the end and said what it found.
if grep -a -q -E '^\[  (PASSED|FAILED)  \]' "$out"; then
    if [ "$status" -ne 0 ]; then
        echo "program failure: $name: its tests failed (exit status $status); Wine's messages: $log"
    fi
    exit "$status"
fi
verdict=$(wine_verdict "$name" "$program" "$status" "$log" "$before")
case "$verdict" in
"program failure:"*)
    # Loaded and then gone without GoogleTest's last line: whatever the status, not a pass.
    echo "${verdict/; Wine\'s messages:/, before GoogleTest\'s last line; Wine\'s messages:}"
    ;;
*)
    echo "$verdict"
    ;;
esac
grep -a -v ':trace:loaddll:' "$log" | tail -n 20
[ "$status" -ne 0 ] && exit "$status"
exit 1
