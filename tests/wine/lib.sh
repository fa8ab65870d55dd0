# Helpers for running Windows programs under Wine and Xvfb and answering their message boxes.
# Sourced by scripts/test-wine (which sets WINEPREFIX, DISPLAY and ARTIFACTS) and by
# tests/wine/run-test.sh (the Windows unit tests under ctest).

WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-$(dirname "$WINE")/wineserver}
BOX_WAIT_S=${BOX_WAIT_S:-60}   # longest wait for one message box
EXIT_WAIT_S=${EXIT_WAIT_S:-60} # longest wait for a program to end

# Wine's own messages that every run keeps in its log: its errors, not its notes on what it
# has not written yet, and the loaded modules, which show whether Wine got as far as loading
# the program.
WINE_CHANNELS=${WINE_CHANNELS:-err+all,fixme-all,trace+loaddll}

# The pid of the wineserver that serves WINEPREFIX, empty when none runs. The server works in
# a folder named after the prefix's device and inode (under /tmp/.wine-UID, or Debian's
# /tmp/wine-XXXXXX); the lookup only reads /proc, with no program started per process.
wine_server_pid() {
    local prefix=${WINEPREFIX:-$HOME/.wine} dev inode id dir p cmd
    [ -d "$prefix" ] || return 0
    read -r dev inode < <(stat -L -c '%d %i' "$prefix")
    id=$(printf 'server-%x-%x' "$dev" "$inode")
    for dir in /tmp/.wine-"$(id -u)"/"$id" /tmp/wine-*/"$id"; do
        [ -d "$dir" ] || continue
        for p in /proc/[0-9]*; do
            if [ "$p/cwd" -ef "$dir" ] 2>/dev/null; then
                read -r -d '' cmd <"$p/cmdline" 2>/dev/null || true
                case "$cmd" in
                *wineserver*)
                    echo "${p#/proc/}"
                    return 0
                    ;;
                esac
            fi
        done
    done
}

# A wineserver that stays up until the end of the runs (HELD_SERVER_PID). A program whose
# server is ended while it starts (wineserver -k on its prefix, as wine_settle's fallback
# does) ends within milliseconds, printing nothing, with status 0, 1 or 131; with one server
# from the first run to the last, nothing of ours ends or restarts it in between.
HELD_SERVER_PID=""
wine_hold_server() {
    local log=$1
    [ -z "$(wine_server_pid)" ] || wine_settle
    "$WINESERVER" -f -p >"$log" 2>&1 &
    HELD_SERVER_PID=$!
    wait_for 10 wine_server_is_held || wine_fail "the wineserver did not start ($(tail -n 3 "$log"))"
}

wine_server_is_held() {
    [ -n "$HELD_SERVER_PID" ] && [ "$(wine_server_pid)" = "$HELD_SERVER_PID" ]
}

wine_release_server() {
    [ -n "$HELD_SERVER_PID" ] || return 0
    "$WINESERVER" -k 2>/dev/null || true
    timeout 20 "$WINESERVER" -w 2>/dev/null || true
    wait "$HELD_SERVER_PID" 2>/dev/null || true
    HELD_SERVER_PID=""
}

# Waits for the prefix's wineserver to end (so the registry is written), at most 60 s; a
# server that lingers is told to end. A held server keeps the registry for the next program
# and is not waited for.
wine_settle() {
    [ -z "$HELD_SERVER_PID" ] || return 0
    timeout 60 "$WINESERVER" -w 2>/dev/null && return 0
    echo "note: the wineserver did not end by itself; ending it" >&2
    "$WINESERVER" -k 2>/dev/null || true
    timeout 20 "$WINESERVER" -w 2>/dev/null || true
}

# Which side failed: wine_verdict NAME PROGRAM STATUS LOG [SERVER_BEFORE]. One line, starting
# "Wine failure:" when Wine did not run the program to its end (no server, the server gone
# while it ran, the program never loaded), else "program failure:". STATUS is the exit status
# or "running".
wine_verdict() {
    local name=$1 program=${2##*[\\/]} status=$3 log=$4 before=${5:-} now said
    now=$(wine_server_pid)
    if [ -n "$before" ] && [ "$now" != "$before" ]; then
        echo "Wine failure: $name: the wineserver (pid $before) ended while $program ran (exit status $status); Wine's messages: $log"
        return
    fi
    if ! grep -a -i -q -F "\\$program\" at " "$log" 2>/dev/null; then
        said=$(grep -a -m 1 -E 'wine: |wine client error|err:(module|process|server)' "$log" 2>/dev/null || true)
        echo "Wine failure: $name: Wine did not load $program (exit status $status)${said:+: $said}; Wine's messages: $log"
        return
    fi
    said=$(grep -a -m 1 -E 'Unhandled (exception|page fault|stack overflow|illegal instruction)' "$log" 2>/dev/null || true)
    if [ -n "$said" ]; then
        echo "program failure: $name: $program crashed: $said; Wine's messages: $log"
    elif [ "$status" = running ]; then
        echo "program failure: $name: $program is still running; Wine's messages: $log"
    else
        echo "program failure: $name: $program ended with exit status $status; Wine's messages: $log"
    fi
}

wine_fail() {
    echo "FAILED (Wine): $*" >&2
    exit 1
}

# The run that a failure is about (set by start_program); its verdict follows the failure.
LAST_RUN=""
fail() {
    echo "FAILED: $*" >&2
    if [ -n "$HELD_SERVER_PID" ] && ! wine_server_is_held; then
        echo "Wine failure: the wineserver held for the runs (pid $HELD_SERVER_PID) has ended; its log: $ARTIFACTS/wineserver.log" >&2
    elif [ -n "$LAST_RUN" ]; then
        run_verdict "$LAST_RUN" >&2
    fi
    exit 1
}

pass() {
    echo "ok: $*"
}

now_ms() {
    date +%s%3N
}

# The Windows form of a Unix path (Wine's drive Z: is the Unix root).
win_path() {
    local p
    p=$(realpath -m "$1")
    echo "Z:${p//\//\\}"
}

# Polls COMMAND every 50 ms until it succeeds or SECONDS pass: wait_for SECONDS COMMAND...
wait_for() {
    local limit=$1
    shift
    local deadline=$(($(now_ms) + limit * 1000))
    until "$@"; do
        if [ "$(now_ms)" -ge "$deadline" ]; then
            return 1
        fi
        sleep 0.05
    done
}

# A message box text in the form Wine's msgbox trace prints it: \r, \n, printable ASCII as it
# is, every other character as a backslash and four lower-case hex digits.
trace_text() {
    local LC_ALL=C.UTF-8 text=$1 out="" c code i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        printf -v code '%d' "'$c"
        if [ "$c" = $'\r' ]; then
            out+='\r'
        elif [ "$c" = $'\n' ]; then
            out+='\n'
        elif [ "$code" -ge 32 ] && [ "$code" -lt 127 ]; then
            out+=$c
        else
            printf -v c '\\%04x' "$code"
            out+=$c
        fi
    done
    printf '%s\n' "$out"
}

# Starts PROGRAM in DIR under Wine with the message-box trace on: start_program NAME DIR PROGRAM
# [VAR=VALUE ...]. Sets PIDS[NAME]; the trace, with Wine's own messages, goes to
# $ARTIFACTS/NAME.trace. RUN_CHANNELS, when set, adds Wine debug channels to the trace.
declare -A PIDS
declare -A ANSWERED
declare -A RUN_PROGRAM
declare -A RUN_DIR
declare -A RUN_SERVER
start_program() {
    local name=$1 dir=$2 program=$3
    shift 3
    : >"$ARTIFACTS/$name.trace"
    RUN_PROGRAM[$name]=$program
    RUN_DIR[$name]=$dir
    RUN_SERVER[$name]=$(wine_server_pid)
    LAST_RUN=$name
    (cd "$dir" && exec env "$@" WINEDEBUG="$WINE_CHANNELS,trace+msgbox${RUN_CHANNELS:+,$RUN_CHANNELS}" \
        "$WINE" "$program" \
        >"$ARTIFACTS/$name.out" 2>"$ARTIFACTS/$name.trace") &
    PIDS[$name]=$!
    ANSWERED[$name]=""
}

# The verdict on run NAME (wine_verdict), and the driver's part in it: a driver placed beside
# the program that WinMM never loaded, once the program asked for its ports, is Wine's fault.
run_verdict() {
    local name=$1 status=running trace="$ARTIFACTS/$1.trace" dir=${RUN_DIR[$1]:-}
    if program_ended "$name"; then
        status=0
        wait "${PIDS[$name]}" 2>/dev/null || status=$?
    fi
    if [ -n "$dir" ] && [ -f "$dir/winevmidi.drv" ] && [ "$(box_count "$name")" -ge 5 ] &&
        ! grep -a -q -i -F '\winevmidi.drv" at ' "$trace"; then
        echo "Wine failure: $name: winevmidi.drv beside the program was not loaded (no MIDI driver); Wine's messages: $trace"
        return
    fi
    wine_verdict "$name" "${RUN_PROGRAM[$name]}" "$status" "$trace" "${RUN_SERVER[$name]}"
    echo "  $(box_count "$name") boxes shown; the program's output: $ARTIFACTS/$name.out"
}

box_count() {
    count_lines "$ARTIFACTS/$1.trace" MSGBOX_OnInit
}

has_boxes() {
    [ "$(box_count "$1")" -ge "$2" ]
}

# The visible box window captioned CAPTION that no earlier answer of NAME took.
new_box_window() {
    local name=$1 caption=$2 wid
    for wid in $(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null); do
        case " ${ANSWERED[$name]} " in
        *" $wid "*) ;;
        *)
            echo "$wid"
            return 0
            ;;
        esac
    done
    return 1
}

# Waits for the N-th box of NAME, checks its text, and presses KEY on it:
# answer_box NAME N KEY TEXT [CAPTION]
answer_box() {
    local name=$1 n=$2 key=$3 text=$4 caption=${5:-QvzInstaller}
    wait_for "$BOX_WAIT_S" has_boxes "$name" "$n" || fail "$name: box $n did not appear"
    local shown expected
    shown=$(grep -a 'MSGBOX_OnInit' "$ARTIFACTS/$name.trace" | sed -n "${n}p" |
        sed 's/.*MSGBOX_OnInit L"//' | tr -d '\r')
    expected=$(trace_text "$text")
    if [ "${shown%\"...}" != "$shown" ]; then
        # The trace cuts long texts short: compare what it shows.
        shown=${shown%\"...}
        expected=${expected:0:${#shown}}
    else
        shown=${shown%\"}
    fi
    [ "$shown" = "$expected" ] || fail "$name: box $n shows \"$shown\", expected \"$expected\""
    local wid=""
    wait_for 10 new_box_window "$name" "$caption" >/dev/null || fail "$name: no window for box $n"
    wid=$(new_box_window "$name" "$caption")
    ANSWERED[$name]="${ANSWERED[$name]} $wid"
    timeout 10 xdotool windowfocus --sync "$wid" || fail "$name: box $n takes no focus"
    xdotool key --clearmodifiers "$key"
}

# The screen as a person sees it, to $ARTIFACTS/screens/FILE.png, once the window drawn last
# has had a moment to paint.
shoot() {
    mkdir -p "$ARTIFACTS/screens"
    sleep 0.3
    import -window root "$ARTIFACTS/screens/$1.png" || fail "no screenshot $1"
}

# The screen while box N of NAME is showing, before it is answered: shoot_box NAME N FILE
# [CAPTION].
shoot_box() {
    local name=$1 n=$2 file=$3 caption=${4:-QvzInstaller}
    wait_for "$BOX_WAIT_S" has_boxes "$name" "$n" || fail "$name: box $n did not appear"
    wait_for 10 new_box_window "$name" "$caption" >/dev/null || fail "$name: no window for box $n"
    # Active, as a box that has just opened is on Windows: Wine leaves a program's first box
    # inactive until it is clicked (on its caption, clear of the close box), and takes that
    # click only after one on the desktop.
    local wid
    wid=$(new_box_window "$name" "$caption")
    timeout 10 xdotool windowfocus --sync "$wid" || fail "$name: box $n takes no focus"
    xdotool mousemove 1023 767 click 1
    sleep 0.2
    xdotool mousemove --window "$wid" 40 8
    sleep 0.2
    xdotool click 1
    shoot "$file"
}

program_ended() {
    ! kill -0 "${PIDS[$1]}" 2>/dev/null
}

# Waits for NAME to end; its exit status goes to EXIT_STATUS.
wait_exit() {
    local name=$1
    wait_for "$EXIT_WAIT_S" program_ended "$name" || fail "$name did not end"
    EXIT_STATUS=0
    wait "${PIDS[$name]}" || EXIT_STATUS=$?
}

# Lines of FILE matching PATTERN, 0 when none or no file.
count_lines() {
    if [ -f "$1" ]; then
        grep -a -c -e "$2" "$1" || true
    else
        echo 0
    fi
}

# Japanese text in message boxes: Wine's Tahoma in the prefix, linked to IPAGothic. Wine
# rewrites the link key when the locale changes, so this runs under the final LANG.
# Usage: japanese_fonts VAR=VALUE... (the locale variables of the Japanese runs)
japanese_fonts() {
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
    cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    local current
    local log="$ARTIFACTS/japanese-fonts.wine.log"
    current=$(env "$@" WINEDEBUG="$WINE_CHANNELS" "$WINE" reg query "$key" /v Tahoma 2>>"$log" |
        tr -d '\r' | sed -n 's/.*REG_MULTI_SZ *//p')
    case "$current" in
    ipag.ttf,IPAGothic*) ;;
    *)
        env "$@" WINEDEBUG="$WINE_CHANNELS" "$WINE" reg add "$key" /v Tahoma /t REG_MULTI_SZ \
            /d "ipag.ttf,IPAGothic\\0$current" /f >/dev/null 2>>"$log" ||
            fail "cannot set the Japanese font link (Wine's messages: $log)"
        ;;
    esac
    wine_settle
}
