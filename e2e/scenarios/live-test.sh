# shellcheck shell=bash
# Scenario "live-test": START with the lid open, START and STOP, the lamp,
# the digits of the voltage panel, the countdown and current texts.
#
# Sourced by run.sh (e2e/scenarios/run.sh live-test), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

scenario_live_test() {
    begin live-test
    # The delay 20 times faster (the 5 minutes last 15 s), the rise 5 times
    # (at 2.5 kV/s it lasts over 10 s, time for two readings and STOP).
    sim_start "$work" --archive "$image" --speed 5 --countdown-speed 20
    drv_start "$work"
    wait_connected
    wait_power_up_panel
    local d mark zero_voltage zero_current
    # shellcheck disable=SC2059  # the program's own formats
    zero_voltage="$(printf "$TEXT_LiveVoltageFormat" 0 0)" zero_current="$(printf "$TEXT_CurrentFormat" 0 0)"

    # One measurement at 0,5 kV/s after the delay: A=88, B=71.
    drv click ${ID_DelayCheck} >/dev/null
    drv updown ${ID_CountUpDown} down >/dev/null
    drv updown ${ID_CountUpDown} down >/dev/null
    drv click ${ID_Rate0} >/dev/null
    local deadline=$((SECONDS + 8))
    until sim_cmd status | grep -q "setup A=88 B=71"; do
        [ $SECONDS -lt $deadline ] || fail "zelt-sim never took A=88 B=71: $(sim_cmd status | grep setup)"
        sleep 0.3
    done
    drv wait ${ID_CountEdit} "1" 3 >/dev/null || fail "the count does not show 1"
    d="$(dump parameters)"
    same "delay box" "$(checked_of "$d" ${ID_DelayCheck})" true
    same "0,5 kV/s" "$(checked_of "$d" ${ID_Rate0})" true
    log "parameters 88 71 set by clicks and taken"

    # START with the lid open: the message, nothing sent.
    sim_cmd "lid open" >/dev/null
    sleep 0.3
    mark="$(sim_mark)"
    drv click ${ID_Start} >/dev/null
    drv wait-status 0 "$lid_text" 3 >/dev/null || fail "START with the lid open: no \"$lid_text\""
    sleep 2.2
    [ -z "$(sent_since "$mark" "02")" ] || fail "START with the lid open was sent: $(sent_since "$mark" "02")"
    log "START with the lid open: \"$lid_text\", nothing sent"

    sim_cmd "lid closed" >/dev/null
    sleep 0.3
    mark="$(sim_mark)"
    drv click ${ID_Start} >/dev/null
    drv wait-status 0 "$manufacturer" 2 >/dev/null || fail "START: part 0 did not go back to \"$manufacturer\""
    wait_sim "$mark" "output report 02 80 " 3 "START was not sent"
    wait_sim "$mark" "delay 5:00 before the first measurement" 2 "zelt-sim did not start the delayed test"
    log "START: 02 80 sent, the apparatus counts down"

    # The countdown follows the reports.
    local t previous="" apparatus
    local asked answered apart
    for i in 1 2 3; do
        asked=$(now_ms)
        d="$(dump "countdown-$i")"
        t="$(seconds_of "$(text_of "$d" ${ID_Countdown})")"
        [ -n "$t" ] || fail "countdown text \"$(text_of "$d" ${ID_Countdown})\""
        apparatus="$(sim_cmd status | sed -n 's/.*countdown \([0-9]*\):\([0-9]*\).*/\1 \2/p' | awk '{print $1 * 60 + $2}')"
        answered=$(now_ms)
        [ -n "$apparatus" ] || fail "zelt-sim shows no countdown"
        # The dump and the status are asked one after the other: they may
        # differ by the countdown's seconds over the time both took (20 a
        # real second), and a second for the rounding of each.
        apart=$(((answered - asked) * 20 / 1000 + 2))
        [ $((t - apparatus)) -le "$apart" ] && [ $((apparatus - t)) -le "$apart" ] ||
            fail "countdown \"$(text_of "$d" ${ID_Countdown})\" while the apparatus is at $apparatus s ($((answered - asked)) ms apart)"
        [ -z "$previous" ] || [ "$t" -lt "$previous" ] || fail "the countdown stands at $t s"
        previous="$t"
        same "current during the countdown" "$(text_of "$d" ${ID_LiveCurrent})" "$zero_current"
        same "lamp during the countdown" "$(lamp_of "$d")" grey
        log "countdown \"$(text_of "$d" ${ID_Countdown})\" (apparatus $apparatus s), current \"$(text_of "$d" ${ID_LiveCurrent})\", lamp grey"
        sleep 1
    done
    live_readout countdown-panel
    same "voltage during the countdown" "$live_voltage" "$zero_voltage"

    # The high voltage: red lamp, digits and current from the reports.
    # The first reports of the high voltage may still carry 0 kV: wait for the rise itself.
    wait_until rising 25 '.lamp == "red" and (first(.controls[] | select(.id == ($ENV.ID_LiveVoltage | tonumber)) | .text) != "'"$zero_voltage"'")' \
        "the lamp did not turn red with the voltage rising"
    local v c previous_v=0
    for i in 1 2; do
        live_readout "rising-$i"
        same "lamp while rising" "$live_lamp" red
        same "countdown while rising" "$live_countdown" " 0:00"
        v="$(hundredths_of "$live_voltage")"
        c="$(micro_of "$live_current")"
        [ -n "$v" ] && [ -n "$c" ] || fail "voltage \"$live_voltage\" or current \"$live_current\" unreadable"
        [ "$v" -gt "$previous_v" ] || fail "the voltage does not rise: $previous_v then $v (0.01 kV)"
        previous_v="$v"
        # The apparatus's leakage: 6 µA per kV plus 2, noise of 1.5 µA on top.
        awk -v v="$v" -v c="$c" 'BEGIN { d = c - (0.06 * v + 2); exit !(d < 12 && d > -12) }' ||
            fail "current \"$live_current\" does not go with voltage \"$live_voltage\""
        log "rising: lamp red, voltage \"$live_voltage\", current \"$live_current\", countdown \"$live_countdown\""
        sleep 0.3
    done
    drv_screenshot "$out/$scenario-rising.png"
    mark="$(sim_mark)"
    drv click ${ID_Stop} >/dev/null
    wait_sim "$mark" "output report 02 04 " 3 "STOP was not sent"
    wait_until stopped 3 '.lamp == "grey"' "the lamp stayed red after STOP"
    log "STOP: 02 04 sent, lamp grey"
    sleep 2.2  # two more ticks: a STOP taken as not written would go out again
    same "START commands in all" "$(grep -c "output report 02 80 " "$sim_log")" 1
    same "STOP commands in all" "$(grep -c "output report 02 04 " "$sim_log")" 1
    finish
}
