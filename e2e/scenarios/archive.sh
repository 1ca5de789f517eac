# shellcheck shell=bash
# Scenario "archive": connection strings, the download to 100 %, the test
# list in walk order, the last test selected, the archive view's texts and
# statistics for it and for chosen tests.
#
# Sourced by run.sh (e2e/scenarios/run.sh archive), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

scenario_archive() {
    begin archive
    sim_start "$work" --archive "$image"
    drv_start "$work"
    wait_connected
    log "connected: \"$manufacturer\" in part 0, \"$product\" in part 2"

    # The download: the bar climbs to 100 and never goes back.
    local deadline=$((SECONDS + 60)) d progress previous=0 seen=""
    while :; do
        d="$(dump download)"
        progress="$(position_of "$d" ${ID_Progress})"
        [ "$progress" -ge "$previous" ] || fail "the progress went back from $previous to $progress"
        previous="$progress"
        seen="$seen $progress"
        [ "$progress" = 100 ] && break
        [ $SECONDS -lt $deadline ] || fail "the download stands at $progress %"
        sleep 0.5
    done
    log "download progress:$seen"
    d="$(dump downloaded)"
    items_of "$d" >"$work/list.txt"
    "$expect" list "$image" <"$work/list.txt" >"$work/list-check.txt" 2>&1 ||
        fail "test list: $(cat "$work/list-check.txt")"
    log "test list: $(cat "$work/list-check.txt")"
    local selected
    selected="$(selected_of "$d")"
    same "selected entry" "$(sed -n "$((selected + 1))p" "$work/list.txt")" "$last_test"
    same "list text" "$(text_of "$d" ${ID_TestList})" "$last_test"
    check_view "$d" "$last_test"
    log "last test $last_test selected; its view and statistics $(view_summary "$d") as computed"

    # Other tests as a user chooses them: the five set by hand, a number two
    # slots hold (the lower slot is shown) and the oldest test.
    local n others
    others="$("$expect" repeated "$image" | tr '\n' ' ') 00040"
    for n in 00007 00008 00009 00010 00011 $others; do
        drv select-test "$n" >/dev/null || fail "select-test $n failed"
        d="$(dump "view-$n")"
        same "list text after choosing $n" "$(text_of "$d" ${ID_TestList})" "$n"
        check_view "$d" "$n"
        log "test $n: view as computed, statistics $(view_summary "$d")"
    done
    finish
}
