# The end-to-end runs of QvzInstaller.exe under Wine with winevmidi.drv. Sourced by
# scripts/test-wine after lib.sh and texts.sh, with these set: BIN_DIR (QvzInstaller.exe,
# winevmidi.drv, vmidi-probe.exe), EXPECT (vmidi-expect), BRIDGE_PEER (vmidi-bridge-peer),
# RUNS (a scratch folder), ARTIFACTS.

REPLY_MS=4      # the instrument's reply delay in these runs
DATA_FILE=NV3X.qvz
SAMPLE_DIR="$RUNS/sample"

make_sample() {
    mkdir -p "$SAMPLE_DIR"
    "$EXPECT" "$DATA_FILE" "$SAMPLE_DIR" >"$SAMPLE_DIR/sample.txt"
    SAMPLE_MODEL=$(sed -n 's/^model //p' "$SAMPLE_DIR/sample.txt")
    SAMPLE_KEYWORD=$(sed -n 's/^keyword //p' "$SAMPLE_DIR/sample.txt")
    [ -n "$SAMPLE_MODEL" ] || fail "no sample model"
}

# A working folder for one run: the program, the data file and, unless told "nodriver", the
# driver beside it (Wine looks for it in the program's folder first).
make_run_dir() {
    local dir="$RUNS/$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$BIN_DIR/QvzInstaller.exe" "$SAMPLE_DIR/$DATA_FILE" "$dir/"
    if [ "${2:-}" != nodriver ]; then
        cp "$BIN_DIR/winevmidi.drv" "$dir/"
    fi
    echo "$dir"
}

driver_env() {
    local dir=$1
    echo QVZ_VMIDI_MODEL="$SAMPLE_MODEL" QVZ_VMIDI_KEYWORD="$SAMPLE_KEYWORD" \
        QVZ_VMIDI_REPLY_MS="$REPLY_MS" QVZ_VMIDI_LOG="$(win_path "$dir/driver.log")" \
        QVZ_VMIDI_DUMP="$(win_path "$dir/dump.txt")"
}

packets_sent() {
    count_lines "$1/driver.log" 'send [0-9]* bytes F0 7D 50 03 00 03 00'
}

at_least_packets() {
    [ "$(packets_sent "$1")" -ge "$2" ]
}

# The dump equals the memory the sample's install leaves, and nothing was lost on the way:
# check_dump NAME DIR [MEMORY_FILE] (the memory is in the driver's dump unless given).
check_dump() {
    local name=$1 dir=$2 memory=${3:-$2/dump.txt}
    [ -f "$dir/dump.txt" ] || fail "$name: no dump written at close"
    [ -f "$memory" ] || fail "$name: no memory written"
    grep -v -E '^(count|requests) ' "$memory" >"$dir/memory.txt"
    cmp -s "$dir/memory.txt" "$SAMPLE_DIR/${DATA_FILE%.qvz}.memory" ||
        fail "$name: instrument memory differs from the data ($dir/memory.txt)"
    local counter
    for counter in lost_no_buffer lost_port_closed overwritten_while_sending callback_add_violations \
        closed_with_queued_buffers; do
        grep -qx "count $counter 0" "$dir/dump.txt" || fail "$name: $(grep "count $counter" "$dir/dump.txt")"
    done
    pass "$name: instrument memory equals the data ($(grep -c '^range' "$dir/memory.txt") ranges, $(grep 'count messages' "$dir/dump.txt" | cut -d' ' -f3) messages)"
}

# Every request in the driver's log has had its reply.
replies_caught_up() {
    [ "$(count_lines "$1/driver.log" ' reply [0-9]')" -ge "$(count_lines "$1/driver.log" ' send ')" ]
}

pid_gone() {
    ! kill -0 "$1" 2>/dev/null
}

# What the program's own waits and the replies' delays add up to, against the time from the
# opening of the input port to the last reply, both from the driver's log.
report_timing() {
    local name=$1 dir=$2 sendUs=${3:-0}
    awk -v reply="$REPLY_MS" -v sendUs="$sendUs" -v name="$name" '
        / in open$/ && !open { open = $1 }
        / reply / { last = $1; replies++ }
        / send [0-9]+ bytes F0 7D 50 03 00 00 00 / { modeOn++ }
        / send [0-9]+ bytes / { sentBytes += $4 }
        END {
            waits = 1000 + 1500 + replies * (15 + reply) + modeOn * 500 + sentBytes * sendUs / 1000
            measured = last - open
            printf "timing: %s: %d ms from port open to last reply; waits and delays add up to %d ms (%d replies); %.0f ms (%.1f ms per reply) more\n",
                name, measured, waits, replies, measured - waits, (measured - waits) / replies
        }' "$dir/driver.log" | tee -a "$ARTIFACTS/timing.txt"
}

case_probe() {
    local dir="$RUNS/probe"
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$BIN_DIR/vmidi-probe.exe" "$BIN_DIR/winevmidi.drv" "$dir/"
    local status=0 server
    server=$(wine_server_pid)
    (cd "$dir" && QVZ_VMIDI_MODEL=NV52 WINEDEBUG="$WINE_CHANNELS" timeout "$EXIT_WAIT_S" \
        "$WINE" vmidi-probe.exe >"$ARTIFACTS/probe.crlf" 2>"$ARTIFACTS/probe.wine.log") || status=$?
    if [ "$status" -ne 0 ]; then
        tr -d '\r' <"$ARTIFACTS/probe.crlf" >"$ARTIFACTS/probe.out"
        cat "$ARTIFACTS/probe.out"
        LAST_RUN=""
        wine_verdict probe vmidi-probe.exe "$status" "$ARTIFACTS/probe.wine.log" "$server" >&2
        fail "probe: driver checks failed"
    fi
    tr -d '\r' <"$ARTIFACTS/probe.crlf" >"$ARTIFACTS/probe.out"
    grep -qx 'model: NV52' "$ARTIFACTS/probe.out" || fail "probe: no model reply"
    pass "probe: WinMM sees both ports, the Model request is answered, port rules hold ($(grep -c '^ok:' "$ARTIFACTS/probe.out") checks)"
}

case_full_install() {
    local dir
    dir=$(make_run_dir full)
    # shellcheck disable=SC2046
    start_program full "$dir" QvzInstaller.exe $(driver_env "$dir")
    shoot_box full 1 notice-1
    answer_box full 1 Return "$EN_CONNECT"
    shoot_box full 2 notice-2
    answer_box full 2 Return "$EN_CLOSE_APPS"
    shoot_box full 3 notice-3
    answer_box full 3 Return "$EN_DO_NOT_INTERRUPT"
    shoot_box full 4 notice-4
    answer_box full 4 Return "$EN_CLICK_OK"
    wait_for 60 at_least_packets "$dir" 20 || fail "full: the transfer did not start"
    shoot transfer-1
    wait_for 60 at_least_packets "$dir" 60 || fail "full: the transfer stalled"
    shoot transfer-2
    shoot_box full 5 completed
    answer_box full 5 Return "$EN_COMPLETED"
    wait_exit full
    [ "$(box_count full)" -eq 5 ] || fail "full: $(box_count full) boxes"
    [ "$EXIT_STATUS" -eq 0 ] || fail "full: exit status $EXIT_STATUS after the completion box"
    check_dump full "$dir"
    report_timing full "$dir"
    pass "full: a whole install ends with the completion box, exit status 0"
}

# The instrument as an external Linux process, spoken to over the loopback bridge.
# The install log in the prefix's temporary folder (%TEMP%), when there is one.
install_log() {
    find "$WINEPREFIX/drive_c/users" -name QvzInstaller.log 2>/dev/null | head -n 1
}

# What vmidi-session says to the installer window: session DIR query|close
session() {
    (cd "$1" && WINEDEBUG=$WINE_CHANNELS timeout 30 "$WINE" vmidi-session.exe "$2" \
        2>>"$ARTIFACTS/session.wine.log") | tr -d '\r'
}

session_allowed() {
    [ "$(session "$1" query | head -n 1)" = "query-end-session: allowed" ]
}

# Esc, Alt+F4 and the close box in the middle of the transfer are refused, and so is a
# shutdown; the install goes on to its completion with the memory equal.
case_close_refused() {
    local dir log wid query before
    dir=$(make_run_dir closing)
    cp "$BIN_DIR/vmidi-session.exe" "$dir/"
    log=$(install_log)
    [ -z "$log" ] || rm -f "$log"
    # Each refused close beeps, as a dialog does for a key it refuses: Wine's relay trace of
    # that one call shows it.
    "$WINE" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d 'user32.MessageBeep' \
        /f >/dev/null 2>&1 || fail "closing: cannot limit the relay trace"
    # A slower instrument, so that the keys and the shutdown land in the middle of the transfer.
    # shellcheck disable=SC2046
    RUN_CHANNELS=+relay start_program closing "$dir" QvzInstaller.exe $(driver_env "$dir") \
        QVZ_VMIDI_REPLY_MS=150
    answer_box closing 1 Return "$EN_CONNECT"
    answer_box closing 2 Return "$EN_CLOSE_APPS"
    answer_box closing 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box closing 4 Return "$EN_CLICK_OK"
    wait_for 60 at_least_packets "$dir" 20 || fail "closing: the transfer did not start"
    wid=$(xdotool search --onlyvisible --name '^QVZ Installer Ver\. 1\.20$' | head -n 1)
    [ -n "$wid" ] || fail "closing: no installer window"
    timeout 10 xdotool windowfocus --sync "$wid" || fail "closing: the window takes no focus"
    xdotool key --clearmodifiers Escape
    sleep 0.3
    xdotool key --clearmodifiers alt+F4
    sleep 0.3
    session "$dir" close >/dev/null
    query=$(session "$dir" query)
    echo "$query" >"$ARTIFACTS/closing-session.txt"
    grep -qx 'query-end-session: refused' <<<"$query" ||
        fail "closing: a shutdown was not held back: $query"
    program_ended closing && fail "closing: the program ended in the middle of the transfer"
    before=$(packets_sent "$dir")
    wait_for 60 at_least_packets "$dir" $((before + 10)) || fail "closing: the transfer stopped"
    shoot closing-refused
    # The completion box comes with the last request still out; a person takes longer than
    # this slow instrument's 150 ms to answer it.
    wait_for "$BOX_WAIT_S" has_boxes closing 5 || fail "closing: no completion box"
    wait_for 10 replies_caught_up "$dir" || fail "closing: the last request got no reply"
    answer_box closing 5 Return "$EN_COMPLETED"
    wait_exit closing
    [ "$(box_count closing)" -eq 5 ] || fail "closing: $(box_count closing) boxes"
    check_dump closing "$dir"
    log=$(install_log)
    [ -n "$log" ] || fail "closing: no install log in %TEMP%"
    cp "$log" "$ARTIFACTS/closing-install.log"
    [ "$(count_lines "$log" 'closing refused')" -ge 3 ] ||
        fail "closing: $(count_lines "$log" 'closing refused') refusals in the install log"
    [ "$(count_lines "$ARTIFACTS/closing.trace" 'Call user32.MessageBeep(00000000)')" -eq \
        "$(count_lines "$log" 'closing refused')" ] ||
        fail "closing: $(count_lines "$ARTIFACTS/closing.trace" 'Call user32.MessageBeep') beeps for $(count_lines "$log" 'closing refused') refused closes"
    grep -q 'ending: completed' "$log" || fail "closing: the log shows no completed ending"
    pass "closing: Esc, Alt+F4 and the close box refused in the middle of the transfer, each with a beep, a shutdown held back ($(grep block-reason <<<"$query")); the install completed"
}

# A reply that never comes: "Time Out.", then the way out is open again (a shutdown may go on,
# Esc closes the window) and the install log names the request that got no answer.
case_time_out_log() {
    local dir log wid
    dir=$(make_run_dir timeout)
    cp "$BIN_DIR/vmidi-session.exe" "$dir/"
    log=$(install_log)
    [ -z "$log" ] || rm -f "$log"
    # shellcheck disable=SC2046
    start_program timeout "$dir" QvzInstaller.exe $(driver_env "$dir") \
        QVZ_VMIDI_FAULTS='header#2:drop'
    answer_box timeout 1 Return "$EN_CONNECT"
    answer_box timeout 2 Return "$EN_CLOSE_APPS"
    answer_box timeout 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box timeout 4 Return "$EN_CLICK_OK"
    shoot_box timeout 5 time-out
    answer_box timeout 5 Return "$EN_TIME_OUT"
    wait_for 20 session_allowed "$dir" || fail "timeout: a shutdown is still held back"
    log=$(install_log)
    [ -n "$log" ] || fail "timeout: no install log in %TEMP%"
    cp "$log" "$ARTIFACTS/timeout-install.log"
    grep -q 'time-out: no reply to the Block header request sent at' "$log" ||
        fail "timeout: the log does not name the unanswered request"
    wid=$(xdotool search --onlyvisible --name '^QVZ Installer Ver\. 1\.20$' | head -n 1)
    [ -n "$wid" ] || fail "timeout: no installer window"
    timeout 10 xdotool windowfocus --sync "$wid" || fail "timeout: the window takes no focus"
    xdotool key --clearmodifiers Escape
    wait_exit timeout
    [ "$EXIT_STATUS" -eq 20 ] || fail "timeout: exit status $EXIT_STATUS, not 20"
    pass "timeout: \"Time Out.\", the log names the Block header request that got no answer, Esc closes the window, exit status 20"
}

# A reply that says failure at the raised baud rate: the one Baud rate reset, then the box with
# the stop icon, and the window closes behind it.
case_stop_box() {
    local dir log resets
    dir=$(make_run_dir stop)
    log=$(install_log)
    [ -z "$log" ] || rm -f "$log"
    # shellcheck disable=SC2046
    start_program stop "$dir" QvzInstaller.exe $(driver_env "$dir") \
        QVZ_VMIDI_FAULTS='header#2:status=00'
    answer_box stop 1 Return "$EN_CONNECT"
    answer_box stop 2 Return "$EN_CLOSE_APPS"
    answer_box stop 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box stop 4 Return "$EN_CLICK_OK"
    shoot_box stop 5 stop-box
    answer_box stop 5 Return "$EN_ERROR"
    wait_exit stop
    [ "$(box_count stop)" -eq 5 ] || fail "stop: $(box_count stop) boxes"
    [ "$EXIT_STATUS" -eq 19 ] || fail "stop: exit status $EXIT_STATUS, not 19"
    resets=$(count_lines "$dir/driver.log" 'send 8 bytes F0 7D 50 03 00 05 01 F7')
    [ "$resets" -eq 1 ] || fail "stop: $resets Baud rate reset requests reached the driver"
    log=$(install_log)
    [ -n "$log" ] || fail "stop: no install log in %TEMP%"
    cp "$log" "$ARTIFACTS/stop-install.log"
    grep -a -A1 '> Baud rate reset request' "$log" | grep -q 'box stop:' ||
        fail "stop: the Baud rate reset was not sent just before the stop box"
    pass "stop: a reply that says failure at the raised baud rate: one Baud rate reset, then the stop box; the program ends after it with exit status 19"
}

# No data file for the instrument's model: "Data File is not found.", exit status 14, and the
# install log says what was looked for and where.
case_not_found() {
    local dir log
    dir=$(make_run_dir notfound)
    rm -f "$dir/$DATA_FILE"
    log=$(install_log)
    [ -z "$log" ] || rm -f "$log"
    # shellcheck disable=SC2046
    start_program notfound "$dir" QvzInstaller.exe $(driver_env "$dir")
    answer_box notfound 1 Return "$EN_CONNECT"
    answer_box notfound 2 Return "$EN_CLOSE_APPS"
    answer_box notfound 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box notfound 4 Return "$EN_CLICK_OK"
    answer_box notfound 5 Return "Data File is not found."
    wait_exit notfound
    [ "$EXIT_STATUS" -eq 14 ] || fail "notfound: exit status $EXIT_STATUS, not 14"
    log=$(install_log)
    [ -n "$log" ] || fail "notfound: no install log in %TEMP%"
    cp "$log" "$ARTIFACTS/notfound-install.log"
    grep -a -q "data file not found: model \"$SAMPLE_MODEL\" is in the model table, its data file is \"$DATA_FILE\"; \*.qvz in \"[A-Z]:" "$log" ||
        fail "notfound: the log does not say what was looked for, and where"
    pass "notfound: \"Data File is not found.\", exit status 14, the log names the model, the file and the folder"
}

# A whole install of NAME against the external bridge peer started with PEER_ARGS, every box
# answered with Return; leaves the run's folder in RUN_DIR.
peer_install() {
    local name=$1 dir
    shift
    dir=$(make_run_dir "$name")
    RUN_DIR=$dir
    env QVZ_VMIDI_MODEL="$SAMPLE_MODEL" QVZ_VMIDI_KEYWORD="$SAMPLE_KEYWORD" \
        QVZ_VMIDI_REPLY_MS="$REPLY_MS" "$BRIDGE_PEER" "$@" "$dir/port" "$dir/peer-memory.txt" \
        >"$ARTIFACTS/$name-peer.log" 2>&1 &
    PIDS[$name-peer]=$!
    wait_for 10 test -s "$dir/port" || fail "$name: the peer did not listen"
    start_program "$name" "$dir" QvzInstaller.exe QVZ_VMIDI_PEER="127.0.0.1:$(cat "$dir/port")" \
        QVZ_VMIDI_LOG="$(win_path "$dir/driver.log")" QVZ_VMIDI_DUMP="$(win_path "$dir/dump.txt")"
    answer_box "$name" 1 Return "$EN_CONNECT"
    answer_box "$name" 2 Return "$EN_CLOSE_APPS"
    answer_box "$name" 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box "$name" 4 Return "$EN_CLICK_OK"
    answer_box "$name" 5 Return "$EN_COMPLETED"
    wait_exit "$name"
    wait_for 20 pid_gone "${PIDS[$name-peer]}" || fail "$name: the peer did not end"
    wait "${PIDS[$name-peer]}" || fail "$name: the peer failed: $(cat "$ARTIFACTS/$name-peer.log")"
}

case_bridge_install() {
    peer_install bridge
    local dir=$RUN_DIR
    check_dump bridge "$dir" "$dir/peer-memory.txt"
    report_timing bridge "$dir"
    pass "bridge: a whole install against an external peer over 127.0.0.1"
}

# A peer that answers every request with a burst, all at the reply's own instant: another
# device's SysEx, a Note On, then the reply in 8 pieces cut at bytes that change from reply to
# reply. The driver fills the client's buffers in one pass before it calls back even once, so
# the program must have queued a buffer for every SysEx piece of the burst beforehand.
case_burst() {
    peer_install burst --burst 8
    local dir=$RUN_DIR notes
    [ "$(count_lines "$dir/driver.log" 'reply lost')" -eq 0 ] ||
        fail "burst: $(grep -a -m 1 'reply lost' "$dir/driver.log")"
    notes=$(count_lines "$dir/driver.log" 'reply 3 bytes 90 3C 7F$')
    [ "$notes" -gt 100 ] || fail "burst: only $notes bursts"
    check_dump burst "$dir" "$dir/peer-memory.txt"
    pass "burst: a whole install with each of $notes replies in a burst of 10 deliveries at one instant, nothing lost"
}

# A driver that posts the input's close notice 300 ms after midiInClose has returned, from its
# own thread: the program waits for it and the record it reaches is still there.
case_late_close_notice() {
    local dir
    dir=$(make_run_dir lateclose)
    # shellcheck disable=SC2046
    start_program lateclose "$dir" QvzInstaller.exe $(driver_env "$dir") \
        QVZ_VMIDI_CLOSE_NOTICE_MS=300
    answer_box lateclose 1 Return "$EN_CONNECT"
    answer_box lateclose 2 Return "$EN_CLOSE_APPS"
    answer_box lateclose 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box lateclose 4 Return "$EN_CLICK_OK"
    answer_box lateclose 5 Return "$EN_COMPLETED"
    wait_for "$EXIT_WAIT_S" program_ended lateclose ||
        fail "lateclose: $(grep -a -m 1 'Unhandled' "$ARTIFACTS/lateclose.trace" || echo 'did not end')"
    wait_exit lateclose
    [ "$EXIT_STATUS" -eq 0 ] || fail "lateclose: exit status $EXIT_STATUS"
    grep -a -q 'in close notice, late' "$dir/driver.log" || fail "lateclose: no late close notice"
    [ "$(box_count lateclose)" -eq 5 ] || fail "lateclose: $(box_count lateclose) boxes"
    check_dump lateclose "$dir"
    pass "lateclose: the input's close notice 300 ms after the close returned; the program ends normally"
}

# The new Windows MIDI stack's habits (QVZ_VMIDI_HABITS): midiOutLongMsg returns only once the
# message has gone, its buffer done inside the call; the 2821-byte Data packets leave in two
# pieces; a SysEx finding no buffer queued waits a moment, then is dropped with those after it;
# a close refused for queued buffers keeps the port. The unmodified program completes, the
# memory equal, nothing lost.
case_midi_services() {
    local dir habits
    habits="seed=1,reply=$REPLY_MS,send=10,send-blocks,send-pieces=2048,sysex-waits,close-keeps-port"
    dir=$(make_run_dir services)
    # shellcheck disable=SC2046
    start_program services "$dir" QvzInstaller.exe $(driver_env "$dir") QVZ_VMIDI_HABITS="$habits"
    answer_box services 1 Return "$EN_CONNECT"
    answer_box services 2 Return "$EN_CLOSE_APPS"
    answer_box services 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box services 4 Return "$EN_CLICK_OK"
    answer_box services 5 Return "$EN_COMPLETED"
    wait_exit services
    [ "$EXIT_STATUS" -eq 0 ] || fail "services: exit status $EXIT_STATUS"
    [ "$(box_count services)" -eq 5 ] || fail "services: $(box_count services) boxes"
    grep -a -q "habits $habits" "$dir/driver.log" || fail "services: the driver took other habits"
    local pieces blocked messages
    pieces=$(count_lines "$dir/driver.log" 'long message of 2821 bytes leaves in 2 pieces')
    [ "$pieces" -gt 0 ] || fail "services: no Data packet left in pieces"
    blocked=$(sed -n 's/^count sends_blocked //p' "$dir/dump.txt")
    messages=$(sed -n 's/^count messages //p' "$dir/dump.txt")
    [ "${blocked:-0}" -eq "${messages:-1}" ] ||
        fail "services: $blocked of $messages sends blocked until gone"
    check_dump services "$dir"
    report_timing services "$dir" 10
    pass "services: a whole install under the new Windows MIDI stack's habits, $blocked sends each blocking until gone, $pieces full packets in two pieces"
}

# timeBeginPeriod(1) before the first notice, timeEndPeriod(1) after the program's last box,
# as Wine's relay trace of those two winmm calls shows them.
case_timer_resolution() {
    local dir trace begin end first
    dir=$(make_run_dir timer)
    "$WINE" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
        /d 'winmm.timeBeginPeriod;winmm.timeEndPeriod' /f >/dev/null 2>&1 ||
        fail "timer: cannot limit the relay trace"
    trace="$ARTIFACTS/timer.trace"
    : >"$trace"
    # shellcheck disable=SC2046
    (cd "$dir" && exec env $(driver_env "$dir") WINEDEBUG=-all,trace+msgbox,+relay \
        "$WINE" QvzInstaller.exe >"$ARTIFACTS/timer.out" 2>"$trace") &
    PIDS[timer]=$!
    ANSWERED[timer]=""
    answer_box timer 1 Escape "$EN_CONNECT"
    wait_exit timer
    line_of() { grep -a -n -m 1 -e "$1" "$trace" | cut -d: -f1 || true; }
    begin=$(line_of 'Call winmm.timeBeginPeriod(00000001)')
    end=$(line_of 'Call winmm.timeEndPeriod(00000001)')
    first=$(line_of MSGBOX_OnInit)
    [ -n "$begin" ] || fail "timer: no timeBeginPeriod(1) ($trace)"
    [ -n "$end" ] || fail "timer: no timeEndPeriod(1) ($trace)"
    [ "$begin" -lt "$first" ] && [ "$end" -gt "$first" ] ||
        fail "timer: begin at line $begin, end at $end, the first box at $first"
    [ "$(count_lines "$trace" 'Call winmm.timeBeginPeriod')" -eq 1 ] &&
        [ "$(count_lines "$trace" 'Call winmm.timeEndPeriod')" -eq 1 ] ||
        fail "timer: not one call of each"
    grep -a -q 'Ret  winmm.timeBeginPeriod() retval=00000000' "$trace" ||
        fail "timer: timeBeginPeriod(1) refused"
    pass "timer: timeBeginPeriod(1) before the first notice, timeEndPeriod(1) at exit"
}

case_cancel_first_notice() {
    local dir
    dir=$(make_run_dir cancel)
    # shellcheck disable=SC2046
    start_program cancel "$dir" QvzInstaller.exe $(driver_env "$dir")
    answer_box cancel 1 Escape "$EN_CONNECT"
    wait_exit cancel
    [ "$(box_count cancel)" -eq 1 ] || fail "cancel: $(box_count cancel) boxes after the first Cancel"
    [ "$EXIT_STATUS" -eq 10 ] || fail "cancel: exit status $EXIT_STATUS, not 10"
    [ "$(count_lines "$dir/driver.log" ' open$')" -eq 0 ] || fail "cancel: a port was opened"
    pass "cancel: Cancel on the first notice ends the program without opening a port"
}

case_no_driver() {
    local dir
    dir=$(make_run_dir nodriver nodriver)
    start_program nodriver "$dir" QvzInstaller.exe
    answer_box nodriver 1 Return "$EN_CONNECT"
    answer_box nodriver 2 Return "$EN_CLOSE_APPS"
    answer_box nodriver 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box nodriver 4 Return "$EN_CLICK_OK"
    answer_box nodriver 5 Return "$EN_DRIVER_FAILED"
    wait_exit nodriver
    [ "$(box_count nodriver)" -eq 5 ] || fail "nodriver: $(box_count nodriver) boxes"
    [ "$EXIT_STATUS" -eq 13 ] || fail "nodriver: exit status $EXIT_STATUS, not 13"
    pass "nodriver: without the driver the driver message shows once and the program ends"
}

case_second_instance() {
    local dir
    dir=$(make_run_dir first)
    # shellcheck disable=SC2046
    start_program first "$dir" QvzInstaller.exe $(driver_env "$dir")
    wait_for "$BOX_WAIT_S" has_boxes first 1 || fail "second: the first copy shows no notice"
    start_program second "$dir" QvzInstaller.exe
    wait_exit second
    [ "$(box_count second)" -eq 0 ] || fail "second: the second copy showed a box"
    [ "$EXIT_STATUS" -eq 12 ] || fail "second: exit status $EXIT_STATUS, not 12"
    [ "$(xdotool search --onlyvisible --name '^QvzInstaller|^QVZ Installer' | wc -l)" -eq 1 ] ||
        fail "second: a second window is showing"
    answer_box first 1 Escape "$EN_CONNECT"
    wait_exit first
    [ "$EXIT_STATUS" -eq 10 ] || fail "second: the first copy's exit status $EXIT_STATUS, not 10"
    pass "second: a second start while the first runs ends silently with exit status 12; the first, cancelled at its first notice, with 10"
}

case_japanese() {
    local dir
    dir=$(make_run_dir japanese)
    # Wine takes the system language from these; no glibc locale of that name is needed.
    local locale=(LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)
    (
        japanese_fonts "${locale[@]}"
        # A slow wire: each message takes time to leave, so the program waits for its buffer.
        # shellcheck disable=SC2046
        start_program japanese "$dir" QvzInstaller.exe "${locale[@]}" $(driver_env "$dir") \
            QVZ_VMIDI_SEND_US_PER_BYTE=10
        shoot_box japanese 1 japanese-notice-1
        answer_box japanese 1 Return "$JA_CONNECT"
        answer_box japanese 2 Return "$JA_CLOSE_APPS"
        answer_box japanese 3 Return "$JA_DO_NOT_INTERRUPT"
        answer_box japanese 4 Return "$JA_CLICK_OK"
        wait_for 120 has_boxes japanese 5 || fail "japanese: no completion box"
        shoot_box japanese 5 japanese-completed
        answer_box japanese 5 Return "$JA_COMPLETED"
        wait_exit japanese
    ) || exit 1
    check_dump japanese "$dir"
    report_timing japanese "$dir" 10
    pass "japanese: the Japanese texts show and the install completes"
}
