# shellcheck shell=bash
# What the scenarios share: reading a dump, waiting for the program or for
# zelt-sim, comparing, the scenario's start and end, and the waits for the
# connection, the power-up panel and the download.
#
# Sourced by run.sh after lib.sh, driver.sh and sim.sh; run.sh sets out,
# native_build and the control IDs (ID_*); each scenario sets scenario and
# work through begin.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

log() { e2e_log "$scenario: $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
fail() { e2e_fail "$scenario: $*"; }

# Fields of a dump file.
text_of() { jq -r --argjson id "$2" 'first(.controls[] | select(.id == $id) | .text)' "$1"; }
checked_of() { jq -r --argjson id "$2" 'first(.controls[] | select(.id == $id) | .checked)' "$1"; }
position_of() { jq -r --argjson id "$2" 'first(.controls[] | select(.id == $id) | .position)' "$1"; }
# The progress bar's position now: through the probe one message (a dump
# reads every list entry), headless from a dump.
progress_now() {
    if [ "$driver" = probe ]; then
        # One read: the target 101 is never reached, so it answers at once, with exit code 1.
        { drv progress ${ID_Progress} 101 0 || true; } | tail -n 1 | awk '{print $2}'
    else
        position_of "$(dump progress)" ${ID_Progress}
    fi
}
items_of() { jq -r '.controls[] | select(.id == ($ENV.ID_TestList | tonumber)) | .items[]' "$1"; }
selected_of() { jq -r '.controls[] | select(.id == ($ENV.ID_TestList | tonumber)) | .selected' "$1"; }
status_of() { jq -r ".status[$2] // \"<missing>\"" "$1"; }
lamp_of() { jq -r .lamp "$1"; }

# A dump into $work/NAME.json; prints its path.
dump() {
    local file="$work/$1.json"
    drv dump >"$file" || fail "dump failed"
    jq -e . "$file" >/dev/null || fail "the dump is no JSON: $(head -c 300 "$file")"
    echo "$file"
}

# Dumps until the jq condition holds; the last dump is $work/NAME.json.
wait_until() {  # name seconds jq-condition what
    local deadline=$((SECONDS + $2)) file
    while :; do
        file="$(dump "$1")"
        jq -e "$3" "$file" >/dev/null && return 0
        [ $SECONDS -lt $deadline ] || fail "timeout after $2 s: $4"
        sleep 0.2
    done
}

same() {  # what got want
    [ "$2" = "$3" ] || fail "$1: \"$2\", not \"$3\""
}

# The archive view of a dump against zelt-expect's texts for test NUMBER.
check_view() {  # dump number
    local want faults
    want="$("$expect" view "$image" "$2")" || fail "zelt-expect view $2 failed"
    faults="$(jq -rn --slurpfile d "$1" --argjson want "$want" '
        $want | to_entries[] | select(.value != null)
        | (.key | tonumber) as $id | .value as $v
        | first($d[0].controls[] | select(.id == $id) | .text) as $got
        | select($got != $v) | "control \($id) shows \"\($got)\", not \"\($v)\""')"
    [ -z "$faults" ] || fail "test $2: $faults"
}

# The statistics of test NUMBER in a dump, for the log.
view_summary() {  # dump
    printf '"%s" "%s" "%s"' "$(text_of "$1" ${ID_Mean})" "$(text_of "$1" ${ID_Error})" "$(text_of "$1" ${ID_Coefficient})"
}

# Output reports zelt-sim logged since MARK that begin with HEX (e.g. "01 04").
sent_since() {  # mark hex
    sim_since "$1" | grep -F "apparatus: output report $2" || true
}

# How late a one-second tick of the program may come on a loaded machine.
# The window system keeps the timer's schedule: a late tick is followed by
# one on time, so no lateness adds up.  The checks of the program's
# one-second commands allow this much beside that schedule.
tick_lateness=0.9

# Fails unless the commands of zelt-sim's log LINES (one a line, in order)
# came one a one-second tick: the k-th no earlier than the schedule of the
# others and at most tick_lateness after it.  A command sent twice in one
# tick, or a tick that sent none, moves the schedule by a whole second.
one_a_tick() {  # lines what
    awk -v late="$tick_lateness" '
        { t = substr($0, 2, index($0, "]") - 2) + 0 - (NR - 1)
          if (NR == 1 || t < lo) lo = t; if (NR == 1 || t > hi) hi = t }
        END { exit !(hi - lo <= late) }' <<<"$1" || fail "$2 not one a second: $1"
}

# Waits until zelt-sim's log shows a line matching the pattern after MARK.
wait_sim() {  # mark pattern seconds what
    local deadline=$((SECONDS + $3))
    until sim_since "$1" | grep -q -- "$2"; do
        [ $SECONDS -lt $deadline ] || fail "timeout after $3 s: $4"
        sleep 0.05
    done
}

# The live readout of one report: voltage, current and countdown texts, and,
# with a screen, the voltage panel's pixels checked against the voltage text
# (zelt-probe matches the capture with a voltage text read around it and
# reads the current and countdown right after, a few reports later at most;
# a headless dump is taken between two messages).
live_readout() {  # name
    local answer d
    d="$(dump "$1")"
    live_lamp="$(lamp_of "$d")"
    if drv_has_screen; then
        answer="$(drv digits "$(e2e_winpath "$glyphs")" 3)" ||
            fail "$1: the voltage panel does not show the voltage text: $answer"
        live_voltage="$(jq -r .voltage <<<"$answer")"
        live_current="$(jq -r .current <<<"$answer")"
        live_countdown="$(jq -r .countdown <<<"$answer")"
        log "$1: voltage panel \"$(jq -r .panel <<<"$answer")\" = voltage text \"$live_voltage\""
    else
        live_voltage="$(text_of "$d" ${ID_LiveVoltage})"
        live_current="$(text_of "$d" ${ID_LiveCurrent})"
        live_countdown="$(text_of "$d" ${ID_Countdown})"
    fi
}

# Hundredths of a kilovolt in TEXT_LiveVoltageFormat ("%3d,%02d кВ"),
# microamperes in TEXT_CurrentFormat ("%2d,%03d мА"), seconds in "%2d:%02d".
hundredths_of() {
    sed -n "s/^ *\([0-9]*\),\([0-9][0-9]\) ${TEXT_LiveVoltageFormat##* }\$/\1 \2/p" <<<"$1" | awk '{print $1 * 100 + $2}'
}
micro_of() {
    sed -n "s/^ *\([0-9]*\),\([0-9][0-9][0-9]\) ${TEXT_CurrentFormat##* }\$/\1 \2/p" <<<"$1" | awk '{print $1 * 1000 + $2}'
}
seconds_of() { sed -n 's/^ *\([0-9]*\):\([0-9][0-9]\)$/\1 \2/p' <<<"$1" | awk '{print $1 * 60 + $2}'; }

begin() {  # scenario
    scenario="$1"
    work="$out/$scenario"
    rm -rf "$work"
    mkdir -p "$work"
    scenario_start=$SECONDS
    log "start"
}

finish() {
    drv_screenshot "$out/$scenario.png"
    drv_close
    sim_stop
    log "closed, exit code 0; passed in $((SECONDS - scenario_start)) s"
    if drv_has_screen; then log "screenshot $out/$scenario.png"; fi
}

# Waits for the connection: manufacturer in part 0, product in part 2.
wait_connected() {
    drv wait-status 0 "$manufacturer" 10 >/dev/null || fail "no connection: part 0 never showed \"$manufacturer\""
    local d
    d="$(dump connected)"
    same "part 2 when connected" "$(status_of "$d" 2)" "$product"
}

# Waits for the panel to show the apparatus's power-up parameters (A=AA:
# 3 measurements at 2,0 kV/s; B=31: 1 minute, 100 kV, no delay, "( n-1 )").
wait_power_up_panel() {
    # shellcheck disable=SC2059  # the program's own formats
    drv wait ${ID_MaxVoltageEdit} "$(printf "$TEXT_KilovoltsFormat" 100)" 5 >/dev/null ||
        fail "the panel does not show the apparatus's 100 kV"
    local d
    d="$(dump panel)"
    same "count" "$(text_of "$d" ${ID_CountEdit})" "3"
    # shellcheck disable=SC2059
    same "interval" "$(text_of "$d" ${ID_IntervalEdit})" "$(printf "$TEXT_MinutesFormat" 1)"
    same "2,0 kV/s" "$(checked_of "$d" ${ID_Rate2})" true
    same "delay box" "$(checked_of "$d" ${ID_DelayCheck})" false
    same "formula box" "$(checked_of "$d" ${ID_FormulaCheck})" false
}

# Waits until the progress bar stands at 100 %.
wait_downloaded() {  # seconds
    local deadline=$((SECONDS + $1)) d
    while :; do
        d="$(dump download)"
        [ "$(position_of "$d" ${ID_Progress})" = 100 ] && return 0
        [ $SECONDS -lt $deadline ] || fail "the download stands at $(position_of "$d" ${ID_Progress}) %"
        sleep 0.5
    done
}

# As finish, the screenshot left out: the program closed, zelt-sim stopped.
finish_quietly() {
    drv_close
    sim_stop
}
