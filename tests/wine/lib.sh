# Helpers for running Windows programs under Wine and Xvfb and answering their message boxes.
# Sourced by scripts/test-wine; expects WINEPREFIX, DISPLAY and ARTIFACTS to be set.

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
BOX_WAIT_S=${BOX_WAIT_S:-60}   # longest wait for one message box
EXIT_WAIT_S=${EXIT_WAIT_S:-60} # longest wait for a program to end

# Waits for the prefix's wineserver to end (so the registry is written), at most 60 s; a
# server that lingers is told to end.
wine_settle() {
    timeout 60 "$WINESERVER" -w 2>/dev/null && return 0
    echo "note: the wineserver did not end by itself; ending it" >&2
    "$WINESERVER" -k 2>/dev/null || true
    timeout 20 "$WINESERVER" -w 2>/dev/null || true
}

fail() {
    echo "FAILED: $*" >&2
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
# [VAR=VALUE ...]. Sets PIDS[NAME]; the trace goes to $ARTIFACTS/NAME.trace.
declare -A PIDS
declare -A ANSWERED
start_program() {
    local name=$1 dir=$2 program=$3
    shift 3
    : >"$ARTIFACTS/$name.trace"
    (cd "$dir" && exec env "$@" WINEDEBUG=-all,trace+msgbox "$WINE" "$program" \
        >"$ARTIFACTS/$name.out" 2>"$ARTIFACTS/$name.trace") &
    PIDS[$name]=$!
    ANSWERED[$name]=""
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
    current=$(env "$@" WINEDEBUG=-all "$WINE" reg query "$key" /v Tahoma 2>/dev/null |
        tr -d '\r' | sed -n 's/.*REG_MULTI_SZ *//p')
    case "$current" in
    ipag.ttf,IPAGothic*) ;;
    *)
        env "$@" WINEDEBUG=-all "$WINE" reg add "$key" /v Tahoma /t REG_MULTI_SZ \
            /d "ipag.ttf,IPAGothic\\0$current" /f >/dev/null 2>&1 ||
            fail "cannot set the Japanese font link"
        ;;
    esac
    wine_settle
}
