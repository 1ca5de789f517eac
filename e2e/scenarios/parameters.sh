# shellcheck shell=bash
# Scenario "parameters": a parameter change is sent each second until the
# apparatus reports it back, then no more; the panel keeps it meanwhile;
# changes are refused while a test runs; START pressed during the
# apparatus's own test is not armed, and none follows when that test ends.
#
# Sourced by run.sh (e2e/scenarios/run.sh parameters), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

scenario_parameters() {
    begin parameters
    sim_start "$work" --archive "$image"
    drv_start "$work"
    wait_connected
    wait_power_up_panel
    local d mark lines count

    # A change the apparatus takes at once: one command, then no more.
    drv wait-tick 3 >/dev/null || fail "no tick"
    mark="$(sim_mark)"
    drv click ${ID_Rate0} >/dev/null || fail "click ${ID_Rate0} failed"
    d="$(dump clicked)"
    same "0,5 kV/s after the click" "$(checked_of "$d" ${ID_Rate0})" true
    same "2,0 kV/s after the click" "$(checked_of "$d" ${ID_Rate2})" false
    wait_sim "$mark" "output report 01 04 8A 31" 3 "zelt-sim never received 01 04 8A 31"
    sleep 2.5
    count="$(sent_since "$mark" "01 04" | wc -l)"
    same "parameter commands for a change taken at once" "$count" 1
    sim_cmd status | grep -q "setup A=8A B=31" || fail "zelt-sim does not hold A=8A B=31"
    d="$(dump acknowledged)"
    same "0,5 kV/s after the acknowledgement" "$(checked_of "$d" ${ID_Rate0})" true
    log "0,5 kV/s: 01 04 8A 31 sent once, taken, no more commands"

    # A change the apparatus does not take while its own test runs (started
    # from its front panel right after the click): sent every second, the
    # panel keeping it, until the apparatus reports it back.
    drv wait-tick 3 >/dev/null || fail "no tick"
    mark="$(sim_mark)"
    drv updown ${ID_CountUpDown} up >/dev/null || fail "updown ${ID_CountUpDown} up failed"
    sim_cmd start >/dev/null
    d="$(dump count-up)"
    same "count after the click" "$(text_of "$d" ${ID_CountEdit})" "4"
    sim_since "$mark" | grep -q "START: test" || fail "zelt-sim did not start its test"
    if sim_since "$mark" | sed '/START: test/q' | grep -q "output report 01 04"; then
        fail "the program sent the change before the apparatus's test began (timing of the check)"
    fi
    # Until the third command has come, the panel keeps the user's values.
    local i=0 deadline=$((SECONDS + 6))
    while [ "$(sent_since "$mark" "01 04" | wc -l)" -lt 3 ]; do
        [ $SECONDS -lt $deadline ] || fail "fewer than 3 parameter commands in 6 s: $(sent_since "$mark" "01 04")"
        i=$((i + 1))
        d="$(dump "pending-$i")"
        same "count while unconfirmed" "$(text_of "$d" ${ID_CountEdit})" "4"
        same "count up-down while unconfirmed" "$(position_of "$d" ${ID_CountUpDown})" 3
        same "0,5 kV/s while unconfirmed" "$(checked_of "$d" ${ID_Rate0})" true
        sleep 0.3
    done
    same "lamp during the apparatus's test" "$(lamp_of "$d")" red
    # A click while the test runs snaps back and changes nothing.
    drv click ${ID_DelayCheck} >/dev/null || fail "click ${ID_DelayCheck} failed"
    d="$(dump refused)"
    same "delay box clicked during a test" "$(checked_of "$d" ${ID_DelayCheck})" false
    same "count after a refused click" "$(text_of "$d" ${ID_CountEdit})" "4"
    lines="$(sent_since "$mark" "01 04")"
    count="$(grep -c . <<<"$lines")"
    grep -v -q "output report 01 04 8B 31 " <<<"$lines" &&
        fail "other parameter commands than 01 04 8B 31: $lines"
    # One a tick, against the program's own schedule of ticks (one_a_tick):
    # a tick that came late is followed by one on time.
    one_a_tick "$lines" "parameter commands"
    sim_since "$mark" | grep -q "parameters 8B 31 ignored: a test is running" ||
        fail "zelt-sim did not refuse the parameters during its test"
    log "$count x 01 04 8B 31 one a second during the apparatus's test; panel kept \"4\"; a click during the test snapped back"

    # STOP pressed in the program meanwhile goes out on the next tick, ahead
    # of the parameters still pending, and ends the apparatus's test.
    mark="$(sim_mark)"
    local pressed clicked waited
    pressed=$(now_ms)
    drv click ${ID_Stop} >/dev/null || fail "click ${ID_Stop} failed"
    clicked=$(now_ms)
    wait_sim "$mark" "output report 02 04 " 3 "STOP was not sent while parameters were pending"
    waited=$(($(now_ms) - clicked))
    # Once the click is done, STOP goes on the next tick: within a second and
    # the tick's lateness (and this loop's polling of the log).
    [ "$waited" -le "$(awk -v l="$tick_lateness" 'BEGIN { print int(1000 + l * 1000 + 200) }')" ] ||
        fail "STOP reached the apparatus $waited ms after the click had been made"
    # Meanwhile the parameters went out on the ticks of the click's own
    # time, at most one a tick, and STOP on the tick after them.
    lines="$(sim_since "$mark" | sed '/output report 02 04 /q' | grep "output report 0[12] 04" || true)"
    count="$(grep -c "output report 01 04" <<<"$lines" || true)"
    [ "$count" -le $(((clicked - pressed) / 1000 + 1)) ] ||
        fail "$count parameter commands went out before STOP, in a click of $((clicked - pressed)) ms"
    one_a_tick "$lines" "the parameter commands and STOP"
    wait_sim "$mark" "test [0-9]* stopped" 2 "STOP did not end the apparatus's test"
    log "STOP during the apparatus's test with parameters pending: 02 04 after $waited ms"

    mark="$(sim_mark)"
    wait_sim "$mark" "parameters taken: A=8B B=31" 3 "zelt-sim never took 8B 31 after its test"
    sleep 2.5
    count="$(sent_since "$mark" "01 04" | wc -l)"
    same "parameter commands after the test" "$count" 1
    d="$(dump confirmed)"
    same "count after the acknowledgement" "$(text_of "$d" ${ID_CountEdit})" "4"
    same "STOP commands in all" "$(grep -c "output report 02 04 " "$sim_log")" 1
    log "after the apparatus's test: sent once more, taken, then no more"

    # START pressed during the apparatus's own test, begun in the second of
    # a parameter change: not armed ("Идёт испытание").  When that test ends
    # at the apparatus's panel and the change is at last taken, no START
    # follows: nobody started a test then.
    local attempt
    for attempt in 1 2 3; do
        drv wait-tick 3 >/dev/null || fail "no tick"
        mark="$(sim_mark)"
        drv updown ${ID_CountUpDown} down >/dev/null || fail "updown ${ID_CountUpDown} down failed"
        sim_cmd start >/dev/null
        sim_since "$mark" | grep -q "START: test" || fail "zelt-sim did not start its test"
        # The change must still wait when the test begins.  On a loaded
        # machine the program's next tick may send it first; the attempt
        # then shows nothing, so its test is stopped and the step tried again.
        sim_since "$mark" | sed '/START: test/q' | grep -q "output report 01 04" || break
        [ "$attempt" -lt 3 ] ||
            fail "the change went out before the apparatus's test began, three times (timing of the check)"
        log "attempt $attempt: the change went out before the apparatus's test began; once more"
        sim_cmd stop >/dev/null
        sleep 1
    done
    wait_sim "$mark" "ignored: a test is running" 3 "zelt-sim did not refuse the change during its test"
    drv click ${ID_Start} >/dev/null || fail "click ${ID_Start} failed"
    drv wait-status 0 "$test_running_text" 3 >/dev/null ||
        fail "START during the apparatus's test: part 0 never showed \"$test_running_text\""
    sim_cmd stop >/dev/null
    wait_sim "$mark" "parameters taken" 4 "zelt-sim never took the change after its test"
    # A START held behind the change would follow on the next tick; three
    # ticks of margin for a loaded machine.
    sleep 3
    [ -z "$(sent_since "$mark" "02 80")" ] ||
        fail "START went out after the apparatus's own test: $(sent_since "$mark" "02 80")"
    log "START during the apparatus's test: \"$test_running_text\"; after the test, the change taken and no 02 80"
    finish
}
