# Seeded runs of the unmodified QvzInstaller.exe: for each seed the driver draws its habits and
# the faulty cable its faults (QVZ_VMIDI_SEED). Sourced by scripts/test-wine after e2e.sh.
#
# A run passes when it reaches one of the program's own messages after the four notices, with
# no hang, no crash and no buffer lost or overwritten by the program's fault; on completion the
# instrument's memory equals the data (unless a fault the protocol cannot see was applied);
# after the ending nothing is sent but the one Baud rate reset; the exit status is the ending's.

# Longest waits: the longest reply budget is 120 s (the faulty cable may delay a reply by
# almost as much, time after time, so a run may take many minutes); the window
# closes about 4 s after the completion box is answered, and the input's close may wait 1 s
# more for a late notice.
SEED_IDLE_S=${SEED_IDLE_S:-135}
SEED_MAX_S=${SEED_MAX_S:-1200}
SEED_CLOSE_WAIT_S=${SEED_CLOSE_WAIT_S:-10}

# The program's own messages after the notices, and whether the window stays open after each.
SEED_MESSAGES=(
    "completed|closes|$EN_COMPLETED"
    "time-out|open|$EN_TIME_OUT"
    "error|either|Error!!"$'\n\r'" Pleas Close This Application."
    "script-error|open|Script Error."
    "communication-error|open|Communication error!"
    "load-failed|closes|Data file loading operation failed."
    "no-memory|closes|Memory is insufficient."
    "file-not-found|closes|Data File is not found."
    "file-broken|closes|Data File is Broken."
    "driver-failed|closes|$EN_DRIVER_FAILED"
)

# As start_program, with Wine's timestamps on the box trace.
seed_start() {
    local name=$1 dir=$2
    shift 2
    : >"$ARTIFACTS/$name.trace"
    (cd "$dir" && exec env "$@" WINEDEBUG=-all,+timestamp,trace+msgbox "$WINE" QvzInstaller.exe \
        >"$ARTIFACTS/$name.out" 2>"$ARTIFACTS/$name.trace") &
    PIDS[$name]=$!
    ANSWERED[$name]=""
}

# The text of box N as the trace shows it, and the tick (ms) at which it was shown.
box_shown() {
    grep -a 'MSGBOX_OnInit' "$ARTIFACTS/$1.trace" | sed -n "$2p" | tr -d '\r'
}
box_text_of() {
    local line=$1
    line=${line#*MSGBOX_OnInit L\"}
    echo "${line%\"*}"
}
box_tick_of() {
    awk -F: '{ split($1, t, "."); printf "%d\n", t[1] * 1000 + t[2] }' <<<"$1"
}

# The message a shown text is: "name|window".
message_of() {
    local shown=$1 entry name window text expected
    for entry in "${SEED_MESSAGES[@]}"; do
        name=${entry%%|*}
        window=${entry#*|}
        window=${window%%|*}
        text=${entry#*|*|}
        expected=$(trace_text "$text")
        if [ "$shown" = "$expected" ] || { [ "${#shown}" -ge 20 ] && [ "${expected#"$shown"}" != "$expected" ]; }; then
            echo "$name|$window"
            return 0
        fi
    done
    return 1
}

# The exit statuses the program may end with after each message (the error box is the stop
# box of a failure status or the standing one).
seed_statuses() {
    case $1 in
    completed) echo 0 ;;
    time-out) echo 20 ;;
    error) echo 19 23 ;;
    script-error) echo 22 ;;
    communication-error) echo 21 ;;
    load-failed) echo 18 ;;
    no-memory) echo 17 ;;
    file-not-found) echo 14 ;;
    file-broken) echo 15 ;;
    driver-failed) echo 13 ;;
    esac
}

first_box_or_end() {
    has_boxes "$1" 1 || program_ended "$1"
}

box_or_end() {
    has_boxes "$1" 5 || program_ended "$1"
}

# Waits for the ending box or the program's end while the program keeps sending: a reply may
# come late by almost its whole budget, again and again, but the longest budget (120 s) without
# a message sent and without a box is a hang. At most SEED_MAX_S in all.
wait_while_sending() {
    local name=$1 dir=$2 sent=-1 now_sent since
    since=$(now_ms)
    local deadline=$((since + SEED_MAX_S * 1000))
    until box_or_end "$name"; do
        now_sent=$(count_lines "$dir/driver.log" ' send ')
        if [ "$now_sent" != "$sent" ]; then
            sent=$now_sent
            since=$(now_ms)
        fi
        if [ $(($(now_ms) - since)) -ge $((SEED_IDLE_S * 1000)) ] || [ "$(now_ms)" -ge "$deadline" ]; then
            return 1
        fi
        sleep 0.2
    done
}

main_window() {
    xdotool search --onlyvisible --name '^QVZ Installer Ver\. 1\.20$' 2>/dev/null | head -n 1
}

# Presses Return on the newest box of NAME, whatever it says.
answer_last_box() {
    local name=$1 wid
    wait_for 10 new_box_window "$name" QvzInstaller >/dev/null || return 0
    wid=$(new_box_window "$name" QvzInstaller)
    ANSWERED[$name]="${ANSWERED[$name]} $wid"
    timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key --clearmodifiers Return
}

# One seeded run; its findings go to SEED_FINDINGS, its ending to SEED_ENDING.
seed_run() {
    local seed=$1 name="seed-$1" dir line shown message window tick loaded counter n
    SEED_FINDINGS=()
    SEED_ENDING=none
    dir=$(make_run_dir "$name")
    # shellcheck disable=SC2046
    seed_start "$name" "$dir" $(driver_env "$dir") QVZ_VMIDI_SEED="$seed"
    wait_for "$BOX_WAIT_S" first_box_or_end "$name" || true
    if ! has_boxes "$name" 1; then
        # Before the first notice no MIDI call has been made: the driver is not even loaded.
        if [ -f "$dir/driver.log" ]; then
            SEED_FINDINGS+=("start: no first notice")
        else
            SEED_FINDINGS+=("wine: ended before the program's first notice, the driver never loaded: $(grep -a -m1 -h . "$ARTIFACTS/$name.trace" | cut -c1-160)")
        fi
        kill "${PIDS[$name]}" 2>/dev/null || true
        wait "${PIDS[$name]}" 2>/dev/null || true
        return
    fi
    answer_box "$name" 1 Return "$EN_CONNECT"
    answer_box "$name" 2 Return "$EN_CLOSE_APPS"
    answer_box "$name" 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box "$name" 4 Return "$EN_CLICK_OK"
    if ! wait_while_sending "$name" "$dir"; then
        SEED_FINDINGS+=("hang: no message and nothing sent for $SEED_IDLE_S s")
        kill "${PIDS[$name]}" 2>/dev/null || true
        "$WINESERVER" -k 2>/dev/null || true
        wine_settle
        return
    fi
    if has_boxes "$name" 5; then
        line=$(box_shown "$name" 5)
        shown=$(box_text_of "$line")
        tick=$(box_tick_of "$line")
        if message=$(message_of "$shown"); then
            SEED_ENDING=${message%|*}
            window=${message#*|}
        else
            SEED_ENDING=other
            window=either
            SEED_FINDINGS+=("not one of the program's messages: \"$shown\"")
        fi
        answer_last_box "$name" || true
        local answered
        answered=$(now_ms)
        if ! wait_for "$SEED_CLOSE_WAIT_S" program_ended "$name"; then
            if [ "$window" = closes ]; then
                wait_for "$EXIT_WAIT_S" program_ended "$name" || true
                SEED_FINDINGS+=("the window did not close within $SEED_CLOSE_WAIT_S s after $SEED_ENDING (ended $((($(now_ms) - answered) / 1000)) s after the answer)")
            fi
            local wid
            wid=$(main_window)
            if [ -n "$wid" ]; then
                timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
                xdotool key --clearmodifiers Escape
            fi
        elif [ "$window" = open ]; then
            SEED_FINDINGS+=("the window closed by itself after $SEED_ENDING")
        fi
    else
        SEED_ENDING=no-message
        SEED_FINDINGS+=("ended with no message after the notices")
    fi
    local hung=""
    if ! wait_for "$EXIT_WAIT_S" program_ended "$name"; then
        hung=1
        SEED_FINDINGS+=("hang: still running $EXIT_WAIT_S s after the ending")
        "$WINESERVER" -k 2>/dev/null || true
        wine_settle
    fi
    EXIT_STATUS=0
    wait "${PIDS[$name]}" 2>/dev/null || EXIT_STATUS=$?
    local statuses
    statuses=$(seed_statuses "$SEED_ENDING")
    if [ -z "$hung" ] && [ -n "$statuses" ] && ! grep -qw -- "$EXIT_STATUS" <<<"$statuses"; then
        SEED_FINDINGS+=("exit status $EXIT_STATUS after $SEED_ENDING, not $statuses")
    fi
    if grep -aq -e 'Unhandled' -e 'starting debugger' "$ARTIFACTS/$name.trace" "$ARTIFACTS/$name.out" 2>/dev/null; then
        SEED_FINDINGS+=("crash: $(grep -a -m1 -h -e 'Unhandled' -e 'starting debugger' "$ARTIFACTS/$name.trace" "$ARTIFACTS/$name.out")")
    fi

    if [ ! -f "$dir/dump.txt" ]; then
        [ "$SEED_ENDING" = driver-failed ] || SEED_FINDINGS+=("no dump: the ports were not all closed")
        return
    fi
    for counter in lost_no_buffer overwritten_while_sending closed_with_queued_buffers \
        callback_add_violations; do
        n=$(sed -n "s/^count $counter //p" "$dir/dump.txt")
        [ "${n:-0}" -eq 0 ] || SEED_FINDINGS+=("$counter $n: $(grep -a -m1 -e 'lost, no buffer' -e 'changed before' -e 'close with' "$dir/driver.log")")
    done
    if [ "$SEED_ENDING" = completed ]; then
        grep -a -E '^(range|bytes) ' "$dir/dump.txt" >"$dir/memory.txt"
        if ! cmp -s "$dir/memory.txt" "$SAMPLE_DIR/${DATA_FILE%.qvz}.memory"; then
            if grep -q '^blind ' "$dir/dump.txt"; then
                echo "note: seed $seed completed with the memory differing after faults the protocol cannot see: $(grep '^blind ' "$dir/dump.txt" | sort -u | cut -d' ' -f2- | paste -sd, -)"
            else
                SEED_FINDINGS+=("completed, but the memory differs from the data")
            fi
        fi
    fi
    # Nothing sent after the ending's box but the one Baud rate reset.
    if [ -n "${tick:-}" ]; then
        loaded=$(sed -n 's/.* driver loaded at tick \([0-9]*\).*/\1/p' "$dir/driver.log" | head -n 1)
        local after
        after=$(awk -v base="$loaded" -v box="$tick" '
            $1 == "sent" && base + $2 > box + 5 { print $3 }' "$dir/dump.txt" | sort | uniq -c |
            awk '!($2 == "baud-reset" && $1 == 1) { printf "%s%s x%d", sep, $2, $1; sep = ", " }')
        [ -z "$after" ] || SEED_FINDINGS+=("sent after the ending: $after")
    fi
}

# The conversation of a seed's run: each message's kind and each fault drawn, without times.
conversation_of() {
    sed -n -e 's/^sent [0-9]* //p' -e 's/^fault [0-9]* ms //p' "$1" 2>/dev/null
}

# With SEED_TWICE=1 each seed runs a second time, and the two conversations are compared:
# where real time does not steer the run (a time-out, the model request repeated by the
# timer), they are the same.
seed_twice() {
    local seed=$1 first="$RUNS/seed-$1/dump.txt" ending=$SEED_ENDING findings=("${SEED_FINDINGS[@]}")
    conversation_of "$first" >"$RUNS/seed-$seed.first"
    mv "$RUNS/seed-$seed" "$RUNS/seed-$seed-first"
    seed_run "$seed"
    conversation_of "$RUNS/seed-$seed/dump.txt" >"$RUNS/seed-$seed.second"
    if ! cmp -s "$RUNS/seed-$seed.first" "$RUNS/seed-$seed.second"; then
        SEED_FINDINGS+=("conversation differs from the first run's ($ending): $(diff "$RUNS/seed-$seed.first" "$RUNS/seed-$seed.second" | grep -m1 '^[<>]')")
    elif [ "$ending" != "$SEED_ENDING" ]; then
        SEED_FINDINGS+=("ending differs from the first run's: $ending")
    fi
    SEED_FINDINGS=("${findings[@]}" "${SEED_FINDINGS[@]}")
}

# Runs the seeds given on one lane: its own Wine prefix and X display. Each seed's line goes
# to standard output, its ending and findings to the file RESULTS.
seed_lane() {
    local results=$1 seed began finding habits faults
    shift
    for seed in "$@"; do
        began=$(now_ms)
        seed_run "$seed"
        [ "${SEED_TWICE:-0}" != 1 ] || seed_twice "$seed"
        habits=$(sed -n 's/^habits //p' "$RUNS/seed-$seed/dump.txt" 2>/dev/null)
        faults=$(sed -n 's/^faults //p' "$RUNS/seed-$seed/dump.txt" 2>/dev/null)
        {
            printf 'ending\t%s\t%s\n' "$seed" "$SEED_ENDING"
            for finding in "${SEED_FINDINGS[@]}"; do
                printf 'finding\t%s\t%s\n' "$seed" "$finding"
            done
        } >>"$results"
        if [ ${#SEED_FINDINGS[@]} -eq 0 ]; then
            echo "seed $seed: $SEED_ENDING in $((($(now_ms) - began) / 1000)) s ($habits; $faults)"
        else
            echo "seed $seed: FAILED, $SEED_ENDING in $((($(now_ms) - began) / 1000)) s ($habits; $faults)"
            printf '    %s\n' "${SEED_FINDINGS[@]}"
            echo "    replay: scripts/wine-seeds --from $seed --count 1"
            cp "$RUNS/seed-$seed/driver.log" "$ARTIFACTS/seed-$seed-driver.log" 2>/dev/null || true
            cp "$RUNS/seed-$seed/dump.txt" "$ARTIFACTS/seed-$seed-dump.txt" 2>/dev/null || true
        fi
    done
}

free_display() {
    local n
    for n in $(seq "$1" 199); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            echo "$n"
            return 0
        fi
    done
    return 1
}

# Runs COUNT seeds from FROM (or those of SEED_LIST) on JOBS lanes at once (default 1); prints each run's line, the
# endings table and the failures. Returns 1 when any seed failed.
case_seeds() {
    local from=$1 count=$2 jobs=${3:-1} lane seed n kind line
    [ "$jobs" -ge 1 ] || jobs=1
    [ -n "$(sed -n 's/^model //p' "$SAMPLE_DIR/sample.txt" 2>/dev/null)" ] || make_sample
    # A crash is told by its exit, not by a dialog waiting for a click.
    "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 || true
    wine_settle
    local out="$ARTIFACTS/seeds"
    rm -rf "$out"
    mkdir -p "$out"
    # SEED_LIST, when set, names the seeds in place of the range.
    local all=()
    if [ -n "${SEED_LIST:-}" ]; then
        read -r -a all <<<"$SEED_LIST"
        count=${#all[@]}
    else
        for ((seed = from; seed < from + count; seed++)); do
            all+=("$seed")
        done
    fi
    local lane_pids=() xvfbs=() display=130 k
    for ((lane = 0; lane < jobs; lane++)); do
        local seeds=()
        for ((k = lane; k < count; k += jobs)); do
            seeds+=("${all[k]}")
        done
        [ ${#seeds[@]} -gt 0 ] || continue
        if [ "$lane" -eq 0 ]; then
            seed_lane "$out/lane-0.results" "${seeds[@]}" >"$out/lane-0.log" 2>&1 &
        else
            # Each lane its own prefix (one program per prefix: the single-instance guard) and
            # its own display (boxes are found by their caption).
            local prefix="$RUNS/../lanes/$lane/prefix"
            if [ ! -f "$prefix/system.reg" ]; then
                rm -rf "$prefix"
                mkdir -p "$(dirname "$prefix")"
                cp -a "$WINEPREFIX" "$prefix"
            fi
            display=$(free_display $((display + 1))) || fail "no free X display"
            Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb-$lane.log" 2>&1 &
            xvfbs+=($!)
            wait_for 10 test -S "/tmp/.X11-unix/X$display" || fail "Xvfb :$display did not start"
            (
                export WINEPREFIX=$prefix DISPLAY=:$display
                seed_lane "$out/lane-$lane.results" "${seeds[@]}"
                "$WINESERVER" -k 2>/dev/null || true
            ) >"$out/lane-$lane.log" 2>&1 &
        fi
        lane_pids+=($!)
    done
    for n in "${lane_pids[@]}"; do
        wait "$n" || true
    done
    for n in "${xvfbs[@]}"; do
        kill "$n" 2>/dev/null || true
    done
    # The lines in seed order.
    cat "$out"/lane-*.log | awk '/^seed [0-9]+:/ { key = $2 + 0 } { print key "\t" NR "\t" $0 }' |
        sort -n -k1,1 -k2,2 | cut -f3-
    local results
    results=$(cat "$out"/lane-*.results 2>/dev/null)
    local which="seeds $from to $((from + count - 1))"
    [ -z "${SEED_LIST:-}" ] || which="seeds $SEED_LIST"
    echo "endings of $which:"
    awk -F'\t' '$1 == "ending" { n[$3]++ } END { for (e in n) printf "  %-22s %d\n", e, n[e] }' \
        <<<"$results" | sort
    n=$(awk -F'\t' '$1 == "ending"' <<<"$results" | wc -l)
    [ "$n" -eq "$count" ] || echo "  (only $n of $count seeds ran to an ending)"
    if grep -q '^finding' <<<"$results" || [ "$n" -ne "$count" ]; then
        echo "failures by kind (seeds):"
        awk -F'\t' '$1 == "finding" { k = $3; sub(/:.*/, "", k); sub(/ [0-9].*/, "", k);
                if (!((k, $2) in seen)) { seen[k, $2] = 1; n[k]++; s[k] = s[k] " " $2 } }
            END { for (k in n) printf "  %-36s %d:%s\n", k, n[k], s[k] }' <<<"$results" | sort
        return 1
    fi
    pass "$which: every run ended in one of the program's messages, nothing lost, nothing sent after the end"
}
