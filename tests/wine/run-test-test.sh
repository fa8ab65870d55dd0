#!/usr/bin/env bash
# What run-test.sh makes of a test program's run, with stand-ins for Wine that end as Wine and
# programs were seen to end: its exit status and whether it blames Wine or the program.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" QVZ_WINE_LOG_DIR="$work/logs"
mkdir -p "$WINEPREFIX"

loaded='0024:trace:loaddll:build_module Loaded L"Z:\\\\tmp\\\\unit_test.exe" at 0000000140000000: native'
summary_ok='[  PASSED  ] 3 tests.'
summary_bad='[  FAILED  ] 1 test, listed below:'

# name | Wine's messages | the program's output | status | run-test.sh's status | its verdict
cases=(
    "server gone at the start||||1|Wine failure: unit_test: Wine did not load unit_test.exe (exit status 0)"
    "loader error|wine: could not load kernel32.dll, status c0000135||1|1|Wine failure: unit_test: Wine did not load unit_test.exe (exit status 1): wine: could not load kernel32.dll"
    "killed by a signal before loading|||131|131|Wine failure: unit_test: Wine did not load unit_test.exe (exit status 131)"
    "tests pass|$loaded|$summary_ok|0|0|"
    "tests fail|$loaded|$summary_bad|1|1|program failure: unit_test: its tests failed (exit status 1)"
    "crash|$loaded\nwine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001234|[ RUN      ] Suite.Case|5|5|program failure: unit_test: unit_test.exe crashed: wine: Unhandled page fault"
    "ended part-way with status 0|$loaded|[ RUN      ] Suite.Case|0|1|program failure: unit_test: unit_test.exe ended with exit status 0, before GoogleTest's last line"
)

failures=0
for c in "${cases[@]}"; do
    IFS='|' read -r name stderr stdout status want_status want_verdict <<<"$c"
    fake="$work/wine"
    {
        echo '#!/usr/bin/env bash'
        printf 'printf "%%b" %q >&2\n' "${stderr:+$stderr\n}"
        printf 'printf "%%s" %q\n' "${stdout:+$stdout$'\n'}"
        echo "exit ${status:-0}"
    } >"$fake"
    chmod +x "$fake"
    output=$(bash "$here/run-test.sh" "$fake" "$work/unused" "$work/unused" "$work/unit_test.exe" 2>&1)
    got=$?
    verdict=$(grep -E '^(Wine|program) failure:' <<<"$output" | head -n 1)
    ok=1
    [ "$got" = "$want_status" ] || ok=0
    if [ -n "$want_verdict" ]; then
        [[ "$verdict" == "$want_verdict"* ]] || ok=0
    else
        [ -z "$verdict" ] || ok=0
    fi
    grep -q -F "${stdout:-}" <<<"$output" || ok=0 # the program's own output is passed on
    if [ "$ok" = 1 ]; then
        echo "ok: $name"
    else
        echo "FAILED: $name: status $got (expected $want_status), verdict \"$verdict\""
        echo "  expected \"$want_verdict\""
        failures=$((failures + 1))
    fi
done
[ -s "$QVZ_WINE_LOG_DIR/unit_test.wine.log" ] || {
    echo "FAILED: Wine's messages were not kept in $QVZ_WINE_LOG_DIR"
    failures=$((failures + 1))
}
echo "$(( ${#cases[@]} + 1 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
