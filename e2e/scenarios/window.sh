# shellcheck shell=bash
# Scenario "window": no apparatus: the template's controls and texts, the
# first status text, then the search text and the running clock.
#
# Sourced by run.sh (e2e/scenarios/run.sh window), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

scenario_window() {
    begin window
    # No zelt-sim: the port is free, and no HID device is plugged in.
    sim_port="$(e2e_free_port)"
    sim_absent
    drv_start "$work"
    local d="$work/start.json" faults
    jq -e . "$d" >/dev/null || fail "the first dump is no JSON: $(head -c 300 "$d")"
    same "caption" "$(jq -r .title "$d")" "ZELT-12K"
    # Every control of template 100 in order, with its ID, class, visibility
    # and text; before the first tick the edits are empty, nothing is
    # checked, the list is empty and the bar stands at 0.
    faults="$(jq -rn --slurpfile d "$d" --slurpfile t <("$expect" template) '
        ($d[0].controls) as $c
        | if ($c | length) != ($t | length) then "\($c | length) controls, not \($t | length)"
          else range(0; $t | length) as $i | $t[$i] as $w | $c[$i] as $g
            | (if $g.id != $w.id then "control \($i + 1): ID \($g.id), not \($w.id)" else empty end),
              (if ($g.class | ascii_downcase) != ($w.class | ascii_downcase)
               then "control \($i + 1) (\($w.id)): class \($g.class), not \($w.class)" else empty end),
              (if $g.visible != $w.visible then "control \($i + 1) (\($w.id)): visible \($g.visible)" else empty end),
              (if $g.text != $w.text then "control \($i + 1) (\($w.id)): text \"\($g.text)\", not \"\($w.text)\"" else empty end),
              (if $g.checked == true then "control \($i + 1) (\($w.id)) is checked" else empty end)
          end')"
    [ -z "$faults" ] || fail "before the first tick: $faults"
    same "list before the first tick" "$(jq -c '.controls[] | select(.id == ($ENV.ID_TestList | tonumber)) | [.items, .selected]' "$d")" '[[],-1]'
    same "progress before the first tick" "$(position_of "$d" ${ID_Progress})" 0
    # OnInit's positions: 0, 6 (clamped to 5) and 5.
    same "up-down positions before the first tick" \
        "$(position_of "$d" ${ID_MaxVoltageUpDown}) $(position_of "$d" ${ID_CountUpDown}) $(position_of "$d" ${ID_IntervalUpDown})" "0 5 5"
    same "status before the first tick" "$(jq -c .status "$d")" \
        "[\"$initial_text\",\"$TEXT_ApparatusLabel\",\"\",\"$TEXT_TimeLabel\",\"\"]"
    same "lamp before the first tick" "$(lamp_of "$d")" grey
    log "61 controls as template 100 with their texts; part 0 \"$initial_text\" before the first tick"
    if drv_has_screen; then
        drv check >/dev/null || fail "zelt-probe check: the window differs from template 100"
    fi

    drv wait-status 0 "$search_text" 5 >/dev/null || fail "part 0 never showed \"$search_text\""
    local d1 d2
    d1="$(dump searching1)"
    same "part 2 with no apparatus" "$(status_of "$d1" 2)" ""
    [[ "$(status_of "$d1" 4)" =~ $clock_pattern ]] || fail "clock shows \"$(status_of "$d1" 4)\""
    drv wait-tick 3 >/dev/null || fail "the clock stands at \"$(status_of "$d1" 4)\""
    d2="$(dump searching2)"
    [[ "$(status_of "$d2" 4)" =~ $clock_pattern ]] || fail "clock shows \"$(status_of "$d2" 4)\""
    [ "$(status_of "$d2" 4)" != "$(status_of "$d1" 4)" ] || fail "the clock stands"
    same "part 0 a tick later" "$(status_of "$d2" 0)" "$search_text"
    same "part 2 a tick later" "$(status_of "$d2" 2)" ""
    same "lamp with no apparatus" "$(lamp_of "$d2")" grey
    log "part 0 \"$search_text\", part 2 empty, clock \"$(status_of "$d1" 4)\" then \"$(status_of "$d2" 4)\""
    finish
}
