# shellcheck shell=bash
# Scenario "replug": unplugging and plugging the apparatus in again.
#
# Sourced by run.sh (e2e/scenarios/run.sh replug), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

scenario_replug() {
    begin replug
    sim_start "$work" --archive "$image"
    drv_start "$work"
    wait_connected
    wait_until downloaded 60 '.controls[] | select(.id == ($ENV.ID_Progress | tonumber)) | .position == 100' "the download did not reach 100 %"
    local d running
    d="$work/downloaded.json"
    items_of "$d" >"$work/list-before.txt"

    # A test of the apparatus's own, then the cable pulled while it rises.
    sim_cmd start >/dev/null
    wait_until testing 5 '.lamp == "red"' "the lamp did not turn red"
    running="$(sim_cmd status | sed -n 's/.*test \([0-9]*\) in slot.*/\1/p')"
    d="$(dump testing)"
    same "list text during the apparatus's test" "$(text_of "$d" ${ID_TestList})" "$running"
    sim_unplug
    wait_until unplugged 3 '.lamp == "grey"' "the lamp stayed red after the unplug"
    log "unplugged while rising: lamp grey"
    live_readout after-unplug
    local kept_voltage="$live_voltage"
    [ "$(hundredths_of "$kept_voltage")" -gt 0 ] || fail "the voltage text after the unplug is \"$kept_voltage\""
    drv wait-status 0 "$search_text" 3 >/dev/null || fail "part 0 never showed \"$search_text\""
    d="$(dump searching)"
    same "part 2 unplugged" "$(status_of "$d" 2)" ""
    same "voltage text kept after the unplug" "$(text_of "$d" ${ID_LiveVoltage})" "$kept_voltage"
    items_of "$d" >"$work/list-unplugged.txt"
    { cat "$work/list-before.txt"; echo "$running"; } | cmp -s - "$work/list-unplugged.txt" ||
        fail "the list after the unplug is not the downloaded one and the running test $running"
    log "\"$search_text\", part 2 empty; the list and the last values stay"

    # START pressed while unplugged arms nothing: the search text stays, and
    # nothing is sent after the replug (checked at the end).
    drv click ${ID_Start} >/dev/null || fail "click ${ID_Start} failed"
    d="$(dump start-unplugged)"
    same "part 0 after START while unplugged" "$(status_of "$d" 0)" "$search_text"

    sim_cmd stop >/dev/null
    sim_plug
    wait_connected
    log "plugged in: connected again"
    local deadline=$((SECONDS + 40)) progress low=""
    while :; do
        d="$(dump redownload)"
        progress="$(position_of "$d" ${ID_Progress})"
        [ -n "$low" ] || low="$progress"
        [ "$progress" = 100 ] && break
        [ $SECONDS -lt $deadline ] || fail "the download stands at $progress %"
        sleep 0.5
    done
    [ "$low" -lt 50 ] || fail "the download did not start afresh: first seen at $low %"
    items_of "$d" >"$work/list-after.txt"
    cmp -s "$work/list-unplugged.txt" "$work/list-after.txt" ||
        fail "the list changed with the second download: $(tr '\n' ' ' <"$work/list-after.txt")"
    log "download afresh from $low % to 100 %; the list unchanged, every number once"
    same "START commands after START pressed while unplugged" "$(grep -c "output report 02 80 " "$sim_log" || true)" 0
    log "START pressed while unplugged: nothing sent after the replug"
    finish
}
