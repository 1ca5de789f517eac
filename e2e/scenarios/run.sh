#!/usr/bin/env bash
# End-to-end scenarios: the program driven as a user would, against the
# virtual apparatus zelt-sim.
#
#   e2e/scenarios/run.sh [--driver probe|headless] [--program demo|real]
#                        [--locale en|ru] [--windows BUILD_DIR] [--native BUILD_DIR]
#                        [SCENARIO ...]
#
# probe (default): the program of the Windows build (default build/windows)
# under Wine, in the build's private prefix, on the display or on Xvfb,
# driven with zelt-probe.exe.  The program is
#   demo (default)  ZELT-12K-demo.exe against the native zelt-sim over the
#                   TCP loopback link, prefix BUILD_DIR/wineprefix
#   real            the unmodified ZELT-12K.exe on Wine's own HID stack: the
#                   virtual HID driver (zelt-vhid.sys, installed once into
#                   the prefix BUILD_DIR/wineprefix-vhid) serves zelt-sim.exe's
#                   apparatus; unplug and plug are zelt-vhid.exe's.  Needs an
#                   x86_64 build with tools/wine-hid and sim built.
# headless: zelt-headless of the native build (default build/native), the
# demo program's window code on the headless window system.  zelt-sim (for
# demo) and zelt-archive-gen come from the native build.  Scenarios
# (default: all, in this order):
#   window      no apparatus: the template's controls and texts, the first
#               status text, then the search text and the running clock
#   archive     connection strings, the download to 100 %, the test list in
#               walk order, the last test selected, the archive view's texts
#               and statistics for it and for chosen tests
#   parameters  a parameter change is sent each second until the apparatus
#               reports it back, then no more; the panel keeps it meanwhile;
#               changes are refused while a test runs
#   live-test   START with the lid open, START and STOP, the lamp, the digits
#               of the voltage panel, the countdown and current texts
#   replug      unplugging and plugging the apparatus in again
#   journal     no apparatus, a journal prepared by zelt-journal-fill: the
#               journal window from the main window's system menu, every test
#               with its values, sorting, search, a Cyrillic sample name typed
#               and saved, still there after the program starts again;
#               under Wine the ways out as a user takes them: the copy read
#               from the clipboard, the export through the real Save As
#               dialog as CSV and as JSON, the protocol saved in the folder
#               chosen last and opened in a stand-in browser (screenshots
#               journal.png and journal-save-as.png)
#   journal-kept
#               the test journal (a file of the scenario's own, read back
#               with zelt-journal): a download journals every test; started
#               again with no apparatus, the journal window lists them with
#               the archive view's figures; a test run from zelt-sim's
#               console appears with the time it ran; a sample name typed
#               in the window survives a restart; the program killed during
#               a download leaves an intact journal holding the rows of all
#               but about the last second
# Each scenario ends with the caption's close (exit code 0) and, with probe, a
# screenshot of its end state: <out>/<scenario>.png, where <out> is
# BUILD_DIR/e2e/<driver>-<locale> (with real: BUILD_DIR/e2e/real-<locale>).  Exits non-zero on the first failure.
# probe uses the display in DISPLAY, else Xvfb; ZELT_E2E_XVFB=1 takes Xvfb
# in any case (the scenarios click with the real mouse).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
E2E_NAME=e2e
# shellcheck source=../lib.sh
. "$repo/e2e/lib.sh"
# shellcheck source=driver.sh
. "$here/driver.sh"
# shellcheck source=sim.sh
. "$here/sim.sh"

driver=probe
program=demo
locale_name=en
windows_build="$repo/build/windows"
native_build="$repo/build/native"
scenarios=()
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) e2e_help; exit 0 ;;
        --driver) driver="$(e2e_value "$@")"; shift 2 ;;
        --program) program="$(e2e_value "$@")"; shift 2 ;;
        --locale) locale_name="$(e2e_value "$@")"; shift 2 ;;
        --windows) windows_build="$(e2e_value "$@")"; shift 2 ;;
        --native) native_build="$(e2e_value "$@")"; shift 2 ;;
        -*) e2e_usage_error "unknown option $1" ;;
        *) scenarios+=("$1"); shift ;;
    esac
done
all_scenarios=(window archive parameters live-test replug journal journal-kept)
[ ${#scenarios[@]} -gt 0 ] || scenarios=("${all_scenarios[@]}")
for s in "${scenarios[@]}"; do
    [[ " ${all_scenarios[*]} " == *" $s "* ]] || e2e_usage_error "unknown scenario $s (${all_scenarios[*]})"
done

case "$program" in
    demo) ;;
    real) [ "$driver" = probe ] || e2e_fail "--program real runs with --driver probe only" ;;
    *) e2e_usage_error "unknown program $program (demo or real)" ;;
esac
e2e_require jq:jq g++:g++
native_preset="$(e2e_preset_of "$native_build" native)"
[ "$program" = real ] || e2e_need_built "$native_build" "$native_preset" sim/zelt-sim
e2e_need_built "$native_build" "$native_preset" tools/archive-gen/zelt-archive-gen e2e/zelt-expect
e2e_need_built "$native_build" "$native_preset" tools/journal-fill/zelt-journal-fill
native_build="$(cd "$native_build" && pwd)"
# The control IDs by name, as the build wrote them (ID_NAME=ID); exported for jq's $ENV.
[ -f "$native_build/control_ids.sh" ] || e2e_fail "no $native_build/control_ids.sh: configure the native build again"
set -a
# shellcheck source=/dev/null
. "$native_build/control_ids.sh"
set +a

case "$driver" in
    probe)
        e2e_require import:imagemagick
        windows_preset="$(e2e_preset_of "$windows_build" windows)"
        e2e_need_built "$windows_build" "$windows_preset" zelt-probe.exe
        windows_build="$(cd "$windows_build" && pwd)"
        e2e_wine_env
        if [ "$program" = real ]; then
            program_exe="$windows_build/ZELT-12K.exe"
            for f in ZELT-12K.exe zelt-vhid.exe zelt-vhid.sys zelt-vhid.inf sim/zelt-sim.exe; do
                e2e_need_built "$windows_build" "$windows_preset" "$f"
            done
            e2e_loader_for "$windows_build/zelt-vhid.exe" || e2e_fail "no Wine for it"
            [ "$e2e_arch" = x86_64 ] || e2e_fail "--program real needs an x86_64 build (the driver is x86_64 only)"
            out="$windows_build/e2e/real-$locale_name"
        else
            e2e_need_built "$windows_build" "$windows_preset" ZELT-12K-demo.exe
            program_exe="$windows_build/ZELT-12K-demo.exe"
            out="$windows_build/e2e/$driver-$locale_name"
        fi
        e2e_loader_for "$program_exe" || e2e_fail "no Wine for it"
        ;;
    headless)
        e2e_need_built "$native_build" "$native_preset" app/headless/zelt-headless
        out="$native_build/e2e/$driver-$locale_name"
        ;;
    *) e2e_usage_error "unknown driver $driver (probe or headless)" ;;
esac
E2E_NAME="e2e $driver/$locale_name"
[ "$program" = demo ] || E2E_NAME="e2e $driver/$program/$locale_name"
mkdir -p "$out"
e2e_locale "$locale_name" "$out/.."
if [ "$driver" = probe ]; then
    [ "${ZELT_E2E_XVFB:-0}" = 1 ] && unset DISPLAY
    e2e_virtual_display || true
    if [ "$program" = real ]; then
        e2e_vhid_prefix "$windows_build"
    else
        e2e_prefix "$windows_build"
    fi
fi
e2e_cleanup_hooks+=(drv_stop sim_stop)

# ---- Tools of the checks --------------------------------------------------------

glyphs="$repo/resources/glyphs.bmp"
expect="$native_build/e2e/zelt-expect"
"$expect" selftest >/dev/null || e2e_fail "zelt-expect disagrees with the known statistics"

manufacturer="Испытательная техника"  # the virtual apparatus's USB strings
product="ЗЕЛТ-12К"
initial_text="Установка высоковольтная"
search_text="Поиск аппарата"
lid_text="Открыта крышка"
clock_pattern='^[ 12][0-9]:[0-5][0-9]:[0-5][0-9]  $'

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

# Hundredths of a kilovolt in "%3d,%02d кВ", microamperes in "%2d,%03d мА",
# seconds in "%2d:%02d".
hundredths_of() { sed -n 's/^ *\([0-9]*\),\([0-9][0-9]\) кВ$/\1 \2/p' <<<"$1" | awk '{print $1 * 100 + $2}'; }
micro_of() { sed -n 's/^ *\([0-9]*\),\([0-9][0-9][0-9]\) мА$/\1 \2/p' <<<"$1" | awk '{print $1 * 1000 + $2}'; }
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
    drv wait ${ID_MaxVoltageEdit} "100 кВ" 5 >/dev/null || fail "the panel does not show the apparatus's 100 kV"
    local d
    d="$(dump panel)"
    same "count" "$(text_of "$d" ${ID_CountEdit})" "3"
    same "interval" "$(text_of "$d" ${ID_IntervalEdit})" "1 мин"
    same "2,0 kV/s" "$(checked_of "$d" ${ID_Rate2})" true
    same "delay box" "$(checked_of "$d" ${ID_DelayCheck})" false
    same "formula box" "$(checked_of "$d" ${ID_FormulaCheck})" false
}

# ---- The archive image -------------------------------------------------------------

# Twelve tests from slot 2395, so the walk wraps from slot 0 to 2399, one slot
# left empty and one number repeated; and five tests set by hand in slots
# 100 to 104 for the cases of the statistics: an empty measurement between two
# taken ones, the smallest values, a single measurement of 655,34 kV, six
# measurements with the "n( n-1 )" formula, and a measurement of 0.
image="$out/archive.img"
"$native_build/tools/archive-gen/zelt-archive-gen" -o "$image" --count 12 --first-number 40 \
    --start-slot 2395 --empty 1 --duplicates 1 --seed 7 >/dev/null || e2e_fail "zelt-archive-gen failed"
"$expect" put "$image" 100 9A 02 7 5000 65535 5200 65535 65535 65535
"$expect" put "$image" 101 C9 50 8 2 1 65535 65535 65535 65535
"$expect" put "$image" 102 D8 A5 9 65534 65535 65535 65535 65535 65535
"$expect" put "$image" 103 BD F9 10 1234 2345 3456 4567 5678 6789
"$expect" put "$image" 104 89 31 11 0 100 65535 65535 65535 65535
last_test="$("$expect" last "$image")"

# The other scenarios keep the journal where the program keeps it by default:
# under Wine inside the prefix; natively under a data folder of the run's own,
# never the user's.
export XDG_DATA_HOME="$out/xdg-data"

# ---- Scenarios -------------------------------------------------------------------------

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
        "[\"$initial_text\",\"Аппарат:\",\"\",\"Время:\",\"\"]"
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
    # About one a second.
    awk '{ t = substr($0, 2, index($0, "]") - 2) + 0; if (NR > 1 && (t - p < 0.6 || t - p > 1.4)) bad = 1; p = t }
         END { exit bad }' <<<"$lines" || fail "parameter commands not one a second: $lines"
    sim_since "$mark" | grep -q "parameters 8B 31 ignored: a test is running" ||
        fail "zelt-sim did not refuse the parameters during its test"
    log "$count x 01 04 8B 31 one a second during the apparatus's test; panel kept \"4\"; a click during the test snapped back"

    # STOP pressed in the program meanwhile goes out on the next tick, ahead
    # of the parameters still pending, and ends the apparatus's test.
    mark="$(sim_mark)"
    local pressed waited
    pressed=$(now_ms)
    drv click ${ID_Stop} >/dev/null || fail "click ${ID_Stop} failed"
    wait_sim "$mark" "output report 02 04 " 3 "STOP was not sent while parameters were pending"
    waited=$(($(now_ms) - pressed))
    [ "$waited" -le 2500 ] || fail "STOP reached the apparatus $waited ms after the click (its start included)"
    lines="$(sim_since "$mark" | sed '/output report 02 04 /q' | grep -c "output report 01 04" || true)"
    [ "$lines" -le 1 ] || fail "$lines parameter commands went out before STOP"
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
    finish
}

scenario_live_test() {
    begin live-test
    # The delay 20 times faster (the 5 minutes last 15 s), the rise 5 times
    # (at 2.5 kV/s it lasts over 10 s, time for two readings and STOP).
    sim_start "$work" --archive "$image" --speed 5 --countdown-speed 20
    drv_start "$work"
    wait_connected
    wait_power_up_panel
    local d mark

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
    for i in 1 2 3; do
        d="$(dump "countdown-$i")"
        t="$(seconds_of "$(text_of "$d" ${ID_Countdown})")"
        [ -n "$t" ] || fail "countdown text \"$(text_of "$d" ${ID_Countdown})\""
        apparatus="$(sim_cmd status | sed -n 's/.*countdown \([0-9]*\):\([0-9]*\).*/\1 \2/p' | awk '{print $1 * 60 + $2}')"
        [ -n "$apparatus" ] || fail "zelt-sim shows no countdown"
        # Within 2 s of real time: the dump and the status are asked one after the other.
        [ $((t - apparatus)) -le 40 ] && [ $((apparatus - t)) -le 40 ] ||
            fail "countdown \"$(text_of "$d" ${ID_Countdown})\" while the apparatus is at $apparatus s"
        [ -z "$previous" ] || [ "$t" -lt "$previous" ] || fail "the countdown stands at $t s"
        previous="$t"
        same "current during the countdown" "$(text_of "$d" ${ID_LiveCurrent})" " 0,000 мА"
        same "lamp during the countdown" "$(lamp_of "$d")" grey
        log "countdown \"$(text_of "$d" ${ID_Countdown})\" (apparatus $apparatus s), current \"$(text_of "$d" ${ID_LiveCurrent})\", lamp grey"
        sleep 1
    done
    live_readout countdown-panel
    same "voltage during the countdown" "$live_voltage" "  0,00 кВ"

    # The high voltage: red lamp, digits and current from the reports.
    # The first reports of the high voltage may still carry 0 kV: wait for the rise itself.
    wait_until rising 25 '.lamp == "red" and (first(.controls[] | select(.id == ($ENV.ID_LiveVoltage | tonumber)) | .text) != "  0,00 кВ")' \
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

# The journal window's list in a dump-journal: [count, rows].
journal_rows_of() { jq -c 'first(.controls[] | select(.class == "SysListView32")) | .rows' "$1"; }
journal_count_of() { jq -r 'first(.controls[] | select(.class == "SysListView32")) | .count' "$1"; }

dump_journal() {  # name
    local file="$work/$1.json"
    drv dump-journal >"$file" || fail "dump-journal failed: $(head -c 300 "$file")"
    jq -e . "$file" >/dev/null || fail "the journal dump is no JSON: $(head -c 300 "$file")"
    echo "$file"
}

# The numbers of a dump's rows, one line.
journal_numbers() { jq -r 'first(.controls[] | select(.class == "SysListView32")) | [.rows[][0]] | join(" ")' "$1"; }

# The journal window's ways out: "Копировать испытание" read back from the
# clipboard; "Экспорт в CSV…" as CSV and then as its second file type, JSON;
# "Протокол испытания…" with a norm typed, saved in the folder chosen last
# and opened.  Everything read back against the oracle (journal_out_check.py).
# Under Wine as a user does it: the real Save As dialog, typed into after the
# click, and the shell opening the protocol in a stand-in browser that records
# what it was asked to open; headless, the dialog answered before the click.
# Test 00042 is selected, its sample NAME.
journal_ways_out() {  # name
    local dir="$work/out" dialog shown said folder
    rm -rf "$dir"
    mkdir -p "$dir"
    folder="$(e2e_winpath "$dir")"
    jq -c --arg name "$1" 'map(if .[0] == "00042" then .[2] = $name else . end)' "$work/expected.json" \
        >"$work/expected-now.json"
    local check=(python3 "$here/journal_out_check.py" --expect "$expect" --image "$jimage"
                 --rows "$work/expected-now.json" --apparatus "ЗЕЛТ-12К, зав. № 0001")
    shown="$(journal_numbers "$work/edited.json")"

    drv journal-click 1107 >/dev/null || fail "no click on \"Копировать испытание\""
    if [ "$driver" = probe ]; then
        drv clipboard >"$work/clipboard.json" || fail "the clipboard cannot be read"
    else
        drv dump | jq .clipboard >"$work/clipboard.json" || fail "no dump"
    fi
    said="$("${check[@]}" clipboard "$work/clipboard.json" 00042)" || fail "$said"
    log "$said"

    if [ "$driver" = probe ]; then
        drv journal-click 1108 >/dev/null || fail "no click on \"Экспорт в CSV…\""
        dialog="$(drv save-dialog)" || fail "Export: $dialog"
        echo "$dialog" >"$work/save-dialog.json"
        same "Save As title" "$(jq -r .title <<<"$dialog")" "Экспорт в CSV"
        same "file name offered" "$(jq -r .file <<<"$dialog")" "Журнал испытаний.csv"
        same "file type offered" "$(jq -r .type <<<"$dialog")" "CSV для электронной таблицы (*.csv)"
        drv_screenshot "$out/journal-save-as.png"
        drv save-as "$folder\\Журнал.csv" >/dev/null || fail "Save As did not take the CSV's name"
        # A name without an extension: the dialog adds the chosen type's.
        drv journal-click 1108 >/dev/null || fail "no click on \"Экспорт в CSV…\""
        drv save-as "$folder\\Журнал" as 1 >/dev/null || fail "Save As did not take the JSON's name and type"
    else
        drv save-as "$dir/Журнал.csv" >/dev/null && drv journal-click 1108 >/dev/null &&
            drv save-as "$dir/Журнал.json" as 1 >/dev/null && drv journal-click 1108 >/dev/null ||
            fail "the exports were not made"
    fi
    [ -f "$dir/Журнал.csv" ] || fail "no CSV: $(ls "$dir")"
    said="$("${check[@]}" csv "$dir/Журнал.csv" "$shown")" || fail "$said"
    log "$said"
    [ -f "$dir/Журнал.json" ] || fail "no JSON: $(ls "$dir")"
    said="$("${check[@]}" json "$dir/Журнал.json" "$shown")" || fail "$said"
    log "$said"

    local html="$dir/Протокол 00042.html" opened i
    drv journal-norm "45,5" >/dev/null || fail "the norm cannot be typed"
    if [ "$driver" = probe ]; then
        # A new Wine prefix associates no program with .html (Windows always
        # does): .html to Wine's htmlfile class, whose winebrowser runs the
        # browsers listed under WineBrowser, here the stand-in; both removed after.
        printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$work/browser.txt" >"$work/browser.sh"
        chmod +x "$work/browser.sh"
        "$e2e_loader" reg add 'HKCR\.html' /ve /d htmlfile /f >/dev/null 2>&1 &&
            "$e2e_loader" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/browser.sh" /f >/dev/null 2>&1 ||
            fail "the browser stand-in cannot be set"
        drv journal-click 1109 >/dev/null || fail "no click on \"Протокол испытания…\""
        dialog="$(drv save-dialog)" || fail "Protocol: $dialog"
        same "protocol's file name offered" "$(jq -r .file <<<"$dialog")" "Протокол 00042.html"
        same "protocol's folder offered" "$(jq -r .folder <<<"$dialog")" "$folder"
        drv save-as >/dev/null || fail "Save As did not save the protocol"
        for i in $(seq 100); do [ -s "$work/browser.txt" ] && break; sleep 0.1; done
        "$e2e_loader" reg delete 'HKCU\Software\Wine\WineBrowser' /v Browsers /f >/dev/null 2>&1 || true
        "$e2e_loader" reg delete 'HKCR\.html' /f >/dev/null 2>&1 || true
        opened="$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(open(sys.argv[1]).read().strip()))' \
            "$work/browser.txt" 2>/dev/null)"
        same "the browser was asked to open" "$opened" "file://$(realpath "$html")"
    else
        drv save-as "$html" >/dev/null && drv journal-click 1109 >/dev/null || fail "the protocol was not made"
        same "opened" "$(drv dump | jq -r '.opened[-1]')" "$html"
    fi
    [ -f "$html" ] || fail "no protocol in the folder chosen last: $(ls "$dir")"
    local mean verdict
    mean="$("$expect" view "$jimage" 42 | jq -r '."40119"')"
    verdict="$(awk -v m="${mean% кВ}" 'BEGIN { sub(",", ".", m); print (m + 0 >= 45.5) ? "соответствует" : "не соответствует" }')"
    for want in "Протокол испытания № 00042" "$1" "ЗЕЛТ-12К, зав. № 0001" "не менее 45,50 кВ — $verdict<"; do
        grep -qF "$want" "$html" || fail "the protocol lacks \"$want\""
    done
    log "protocol \"$(basename "$html")\" saved$(drv_has_screen && echo " in the folder chosen last") and opened; norm 45,5: $verdict"
}

scenario_journal() {
    begin journal
    # Sixteen tests with the statistics' edge cases (the five set by hand in
    # the shared image), first seen an hour apart from 2 March 2026 09:00 UTC.
    local jimage="$work/journal.img" db="$work/journal.db" first_seen=1772442000 step=3600
    "$native_build/tools/archive-gen/zelt-archive-gen" -o "$jimage" --count 12 --first-number 40 \
        --start-slot 2395 --empty 1 --seed 11 >/dev/null || fail "zelt-archive-gen failed"
    local slot
    for slot in 100 101 102 103 104; do
        dd if="$image" of="$jimage" bs=16 skip="$slot" seek="$slot" count=1 conv=notrunc status=none
    done
    printf '%s\n' "45 Масло трансформаторное ГК" "47 Масло турбинное Тп-22С" "9 Oil sample A" >"$work/samples.txt"
    "$native_build/tools/journal-fill/zelt-journal-fill" --journal "$db" --archive "$jimage" \
        --serial 0001 --time "$first_seen" --step "$step" --samples "$work/samples.txt" >"$work/fill.log" ||
        fail "zelt-journal-fill failed: $(cat "$work/fill.log")"
    "$expect" journal "$jimage" "$first_seen" "$step" >"$work/expected-rows.txt" || fail "zelt-expect journal failed"
    local tests
    tests="$(wc -l <"$work/expected-rows.txt")"
    # The expected rows with the samples filled in, as one JSON array.
    jq -sc --rawfile samples "$work/samples.txt" '
        ($samples | split("\n") | map(select(. != "") | capture("^(?<n>[0-9]+) (?<t>.*)$"))
         | map({key: (.n | tonumber | tostring), value: .t}) | from_entries) as $s
        | map(.[2] = ($s[(.[0] | tonumber | tostring)] // ""))' "$work/expected-rows.txt" >"$work/expected.json"

    # No apparatus at all: the journal needs none.
    sim_port="$(e2e_free_port)"
    sim_absent
    if [ "$driver" = probe ]; then export ZELT_JOURNAL="$(e2e_winpath "$db")"; else export ZELT_JOURNAL="$db"; fi
    drv_start "$work"
    drv journal >/dev/null || fail "the journal window did not open from the system menu"
    local d faults
    d="$(dump_journal opened)"
    same "journal caption" "$(jq -r .title "$d")" "Журнал испытаний"
    same "column titles" "$(jq -c 'first(.controls[] | select(.class == "SysListView32")) | .columns' "$d")" \
        '["Испытание №","Дата и время","Образец","Измерений","Среднее","Ср. кв. ошибка","Коэфф. вариации","Макс. напряжение","Скорость"]'
    same "status line" "$(text_of "$d" 1106)" "Журнал ведётся"
    same "rows" "$(journal_count_of "$d")" "$tests"
    # Every test with its values; newest first by default.
    faults="$(jq -rn --slurpfile d "$d" --slurpfile want "$work/expected.json" '
        ($want[0] | reverse) as $w | (first($d[0].controls[] | select(.class == "SysListView32")) | .rows) as $g
        | range(0; $w | length) as $i | select($g[$i] != $w[$i])
        | "row \($i): \($g[$i] | tojson), not \($w[$i] | tojson)"')"
    [ -z "$faults" ] || fail "journal rows: $faults"
    same "nothing selected, edits off" "$(jq -r '[.controls[] | select(.id == 1103 or .id == 1105) | .enabled] | join(" ")' "$d")" "false false"
    log "$tests tests newest first, every cell as computed; \"Журнал ведётся\""

    # Sorting: the test number ascending, then descending.
    local ascending
    ascending="$(jq -r '[.[][0]] | join(" ")' "$work/expected.json")"
    drv journal-sort 0 >/dev/null || fail "journal-sort 0 failed"
    d="$(dump_journal sorted-up)"
    same "sorted by number" "$(journal_numbers "$d")" "$ascending"
    drv journal-sort 0 >/dev/null || fail "journal-sort 0 failed"
    d="$(dump_journal sorted-down)"
    same "sorted by number, reversed" "$(journal_numbers "$d")" "$(tr ' ' '\n' <<<"$ascending" | tac | tr '\n' ' ' | sed 's/ $//')"
    # By sample, ascending: the empty ones first, the three names last.
    drv journal-sort 2 >/dev/null || fail "journal-sort 2 failed"
    d="$(dump_journal sorted-sample)"
    same "last rows by sample" "$(jq -r 'first(.controls[] | select(.class == "SysListView32")) | [.rows[-3:][][2]] | join("|")' "$d")" \
        "$(printf '%s\n' "Oil sample A" "Масло трансформаторное ГК" "Масло турбинное Тп-22С" | LC_ALL=C sort | paste -sd '|')"
    log "sorted by number both ways and by sample"

    # Search: Cyrillic text of any case, a test number, then nothing.
    drv journal-search "МАСЛО" >/dev/null || fail "journal-search failed"
    d="$(dump_journal search-sample)"
    same "search МАСЛО" "$(jq -r 'first(.controls[] | select(.class == "SysListView32")) | [.rows[][0]] | sort | join(" ")' "$d")" "00045 00047"
    drv journal-search "9" >/dev/null || fail "journal-search failed"
    d="$(dump_journal search-number)"
    # A number as typed: 9 itself and every number starting with 9, newest first.
    same "search 9" "$(journal_numbers "$d")" \
        "$(jq -r '[.[][0] | select((tonumber | tostring | startswith("9")) or startswith("9"))] | reverse | join(" ")' \
            "$work/expected.json")"
    drv journal-search "" >/dev/null || fail "journal-search failed"
    d="$(dump_journal search-cleared)"
    same "search cleared" "$(journal_count_of "$d")" "$tests"
    log "search \"МАСЛО\": 00045 00047; \"9\": the numbers starting with 9; cleared: $tests rows"

    # A sample name typed in Cyrillic and saved.
    local name="Проба №3, масло ГК (ёлка)"
    drv journal-edit 00042 sample "$name" >/dev/null || fail "journal-edit 00042 failed"
    d="$(dump_journal edited)"
    same "sample of 00042" "$(jq -r --arg n 00042 'first(.controls[] | select(.class == "SysListView32")) | first(.rows[] | select(.[0] == $n)) | .[2]' "$d")" "$name"
    same "sample edit" "$(text_of "$d" 1103)" "$name"
    journal_ways_out "$name"
    drv journal-close >/dev/null || fail "journal-close failed"
    drv_close
    log "\"$name\" saved for test 00042; window and program closed"

    # Started again: the name is still there.
    drv_start "$work"
    drv journal >/dev/null || fail "the journal window did not open again"
    drv journal-select 00042 >/dev/null || fail "journal-select 00042 failed"
    d="$(dump_journal reopened)"
    same "sample of 00042 after the restart" "$(text_of "$d" 1103)" "$name"
    same "rows after the restart" "$(journal_count_of "$d")" "$tests"
    faults="$(jq -rn --slurpfile d "$d" --slurpfile want "$work/expected.json" --arg name "$name" '
        ($want[0] | map(if .[0] == "00042" then .[2] = $name else . end) | reverse) as $w
        | (first($d[0].controls[] | select(.class == "SysListView32")) | .rows) as $g
        | range(0; $w | length) as $i | select($g[$i] != $w[$i])
        | "row \($i): \($g[$i] | tojson), not \($w[$i] | tojson)"')"
    [ -z "$faults" ] || fail "journal rows after the restart: $faults"
    log "after the restart: \"$name\" for 00042, every other cell as before"
    # The norm typed and the folder chosen last are kept in the journal.
    same "norm after the restart" "$(text_of "$d" 1110)" "45,5"
    if [ "$driver" = probe ]; then
        drv journal-click 1109 >/dev/null || fail "no click on \"Протокол испытания…\""
        local dialog
        dialog="$(drv save-dialog)" || fail "Protocol after the restart: $dialog"
        same "folder offered after the restart" "$(jq -r .folder <<<"$dialog")" "$(e2e_winpath "$work/out")"
        drv save-cancel >/dev/null || fail "Save As did not close on Escape"
    fi
    log "after the restart: the norm 45,5 still there$(drv_has_screen && echo ", and the folder chosen last")"
    unset ZELT_JOURNAL
    finish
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

# The journal file read back, as JSON (zelt-journal export).
journal_export() {  # name
    local file="$work/$1.json"
    "$native_build/tools/journal-cli/zelt-journal" export --format json --journal "$journal_file" \
        --out "$file" || fail "zelt-journal could not read the journal"
    echo "$file"
}

# The rows of the journal window, one JSON array of texts a line.
journal_rows() {  # name
    local file="$work/$1.json"
    drv journal >/dev/null || fail "the journal window did not open"
    drv dump-journal >"$file" || fail "dump-journal failed"
    drv journal-close >/dev/null || fail "the journal window did not close"
    jq -c '.controls[] | select(.rows != null) | .rows[]' "$file"
}

scenario_journal_kept() {
    if [ "$program" = real ]; then
        e2e_log "journal-kept: run with the demo program only"
        return 0
    fi
    begin journal-kept
    journal_file="$work/journal.db"
    if [ "$driver" = probe ]; then
        ZELT_JOURNAL="$(e2e_winpath "$journal_file")"
    else
        ZELT_JOURNAL="$journal_file"
    fi
    export ZELT_JOURNAL

    # A whole download, then the program closed: every listed test journaled.
    sim_start "$work" --archive "$image"
    drv_start "$work"
    wait_connected
    wait_downloaded 60
    local d listed
    d="$(dump downloaded)"
    items_of "$d" | sort -u >"$work/listed.txt"
    listed="$(wc -l <"$work/listed.txt")"
    finish_quietly
    local e
    e="$(journal_export after-download)"
    jq -r '.[] | "\(.number)" | ("0000" + .)[-5:]' "$e" | sort -u >"$work/journaled.txt"
    cmp -s "$work/listed.txt" "$work/journaled.txt" ||
        fail "the journal holds other tests than the list: $(diff "$work/listed.txt" "$work/journaled.txt" | head -5)"
    same "apparatus of the rows" "$(jq -r '[.[].apparatus] | unique | join(",")' "$e")" "$product"
    same "rows seen otherwise than in the archive" "$(jq '[.[] | select(.seenFrom != "archive")] | length' "$e")" 0
    log "after the download and close: all $listed listed tests journaled, as downloaded"

    # Started again with no apparatus: the journal window lists every test
    # with the figures the archive view computes.  zelt-probe has no journal
    # window commands yet: under Wine the program's start without an
    # apparatus leaves the journal as it was, read back with zelt-journal.
    sim_port="$(e2e_free_port)"
    sim_absent
    drv_start "$work"
    if [ "$driver" = probe ]; then
        sleep 2
        drv_close
        cmp -s "$e" "$(journal_export offline)" || fail "a start without the apparatus changed the journal"
        log "no apparatus: the journal unchanged over a start (no journal window commands in zelt-probe yet)"
    else
    journal_rows offline >"$work/offline.rows"
    same "rows in the window" "$(wc -l <"$work/offline.rows")" "$listed"
    local n want row
    for n in 00007 00009 00010 00011 "$last_test"; do
        want="$("$expect" view "$image" "$n")" || fail "zelt-expect view $n failed"
        row="$(jq -c --arg n "$n" 'select(.[0] == $n)' "$work/offline.rows")"
        [ -n "$row" ] || fail "the journal window lists no test $n"
        same "test $n mean" "$(jq -r '.[4]' <<<"$row")" "$(jq -r --arg id "$ID_Mean" '.[$id] // ""' <<<"$want")"
        same "test $n error" "$(jq -r '.[5]' <<<"$row")" "$(jq -r --arg id "$ID_Error" '.[$id] // ""' <<<"$want")"
        same "test $n coefficient" "$(jq -r '.[6]' <<<"$row")" "$(jq -r --arg id "$ID_Coefficient" '.[$id] // ""' <<<"$want")"
    done
    log "no apparatus: the journal window lists all $listed tests; figures of 00007 00009 00010 00011 $last_test as the view's"

    # A sample name typed in the window survives a restart.
    local sample="Масло Т-1500 (бак 2)"
    drv journal >/dev/null || fail "the journal window did not open"
    drv journal-edit 00040 sample "$sample" >/dev/null || fail "journal-edit failed"
    drv journal-close >/dev/null || fail "the journal window did not close"
    drv_close
    drv_start "$work"
    journal_rows restarted >"$work/restarted.rows"
    same "sample of 00040 after a restart" \
        "$(jq -r 'select(.[0] == "00040") | .[2]' "$work/restarted.rows")" "$sample"
    drv_close
    log "sample name of 00040 kept over a restart"
    fi

    # A test run from zelt-sim's console appears with the time it ran.
    sim_start "$work" --archive "$image" --speed 50
    drv_start "$work"
    wait_connected
    local before after ran
    before="$(date -u +%s)"
    sim_cmd start >/dev/null
    drv wait-status 0 "$manufacturer" 5 >/dev/null || true
    local deadline=$((SECONDS + 60))
    until [ -n "$(jq -r '.[] | select(.seenFrom == "running") | .number' "$(journal_export running)" 2>/dev/null)" ]; do
        [ $SECONDS -lt $deadline ] || fail "no test seen running in the journal after 60 s"
        sleep 1
    done
    after="$(date -u +%s)"
    e="$work/running.json"
    ran="$(jq -r '[.[] | select(.seenFrom == "running")][0] | .firstSeen' "$e")"
    local ranAt
    ranAt="$(date -u -d "$ran" +%s)"
    [ "$ranAt" -ge "$((before - 1))" ] && [ "$ranAt" -le "$after" ] ||
        fail "the running test was first seen at $ran, not between $(date -u -d "@$before" +%T) and $(date -u -d "@$after" +%T)"
    n="$(jq -r '[.[] | select(.seenFrom == "running")][0] | .number' "$e")"
    row="$(jq -c --argjson n "$n" '.[] | select(.number == $n) | .measurementsKv' "$e")"
    if [ "$driver" = headless ]; then
        sleep 1.5
        row="$(journal_rows with-running | jq -c --arg n "$(printf '%05d' "$n")" 'select(.[0] == $n)')"
        [ -n "$row" ] || fail "the journal window does not list the running test $n"
    fi
    finish_quietly
    log "test $n run from the console: journaled as seen running at $ran, listed: $row"

    # Killed during a download: the journal is intact and holds what was
    # merged up to about a second before.
    # A full archive, so that tests come all through the walk, at 15 reports
    # a second: the download lasts about 53 s, and a dump of a long list takes
    # seconds through the probe (every entry is asked for across processes).
    rm -f "$journal_file" "$journal_file"-wal "$journal_file"-shm
    "$native_build/tools/archive-gen/zelt-archive-gen" -o "$work/full.img" --count 2400 \
        --first-number 1 --seed 11 >/dev/null || fail "zelt-archive-gen failed"
    sim_start "$work" --archive "$work/full.img" --rate 15
    drv_start "$work"
    wait_connected
    # About a third of the walk.
    local progress=0
    deadline=$((SECONDS + 90))
    until progress="$(progress_now)" && [ "$progress" -ge 30 ]; do
        [ $SECONDS -lt $deadline ] || fail "the download does not advance (at $progress %)"
        sleep 0.2
    done
    d="$(dump killing)"
    items_of "$d" | sort -u >"$work/listed-before-kill.txt"
    sleep 1.5
    progress="$(progress_now)"
    [ "$progress" -lt 100 ] || fail "the download ended before the kill"
    kill -9 "$drv_program_pid"
    wait "$drv_program_pid" 2>/dev/null || true
    drv_program_pid=""
    [ "$driver" != probe ] || "$e2e_wine_dir/wineserver" -k 2>/dev/null || true
    sim_stop
    same "integrity after the kill" "$(sqlite3 "file:$journal_file?mode=ro" 'PRAGMA integrity_check')" ok
    e="$(journal_export after-kill)"
    jq -r '.[] | "\(.number)" | ("0000" + .)[-5:]' "$e" | sort -u >"$work/journaled-after-kill.txt"
    local missing
    missing="$(comm -23 "$work/listed-before-kill.txt" "$work/journaled-after-kill.txt")"
    [ -z "$missing" ] || fail "tests listed 1.5 s before the kill are not in the journal: $missing"
    log "killed during the download: journal intact, all $(wc -l <"$work/listed-before-kill.txt") tests listed 1.5 s before are in it ($(wc -l <"$work/journaled-after-kill.txt") rows)"
    unset ZELT_JOURNAL
    log "passed in $((SECONDS - scenario_start)) s"
}

# As finish, the screenshot left out: the program closed, zelt-sim stopped.
finish_quietly() {
    drv_close
    sim_stop
}

run_start=$SECONDS
e2e_log "driver $driver, program $program, locale $locale_name ($LANG), scenarios: ${scenarios[*]}"
for s in "${scenarios[@]}"; do
    "scenario_${s//-/_}"
done
e2e_log "all ${#scenarios[@]} scenarios passed in $((SECONDS - run_start)) s; output in $out"
