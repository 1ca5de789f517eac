#!/usr/bin/env bash
# Figures of the Windows program under Wine, and a soak of unplugging and
# plugging the apparatus in again:
#
#   bench/wine/measure.sh [--windows BUILD_DIR] [--native BUILD_DIR]
#                         [--cycles N] [--cpu-seconds S]
#                         [--soak-only | --rate-table | --cpu-only]
#                         [--rates "R ..."] [--rate-cap S] [--repeat N]
#                         [--program demo|real]
#
# The default run measures, in this order:
#   start-up   launch of ZELT-12K-demo.exe to its window answering a dump,
#              warm prefix and running wineserver, median of 5 (after one
#              run that is not counted)
#   download   zelt-sim at 50 reports/s with a full archive (2400 tests,
#              800 reports a walk): the program's connection (its open of
#              the device on zelt-sim's link; with real, its first question
#              for the USB strings) to the progress bar at 100 %, beside the
#              floor of 16 s.  The bar is
#              watched with `zelt-probe progress` (one PBM_GETPOS every
#              10 ms); at 100 % the list must hold every test number exactly
#              once, and the program must not reach 100 % before zelt-sim has
#              sent its 800th report (a report taken twice would get it there
#              early)
#   cpu        utime + stime (/proc/PID/stat) over S seconds (default 60) of
#              ZELT-12K-demo.exe connected at 50 reports/s after the
#              download, of wineserver and of Xvfb; then, after the soak and
#              with the program closed, the same for zelt-floor (a window
#              with a 20 ms timer that does nothing) on the same server and
#              display
#   soak       N cycles (default 100): unplug, wait for "Поиск аппарата",
#              plug, wait for the manufacturer, then zelt-probe gui-resources;
#              fails if the USER or GDI count stays above the level it had
#              after the first connection
#   allocations  ZELT-12K-demo-alloccount.exe (the same program counting the
#              process's heap allocations, bench/wine/alloc_count_main.cpp)
#              during the download at 50 reports/s and for S seconds after
#              it: allocations per poll tick, inside the tick and in the whole
#              process
# --soak-only: the download at 50 reports/s and the soak (the test command's
# run).  --rate-table: only the download time against zelt-sim --rate for
# each of --rates (default "50 100 200 500 1000"), a download that has not
# finished after --rate-cap seconds (default 120) counting as the per cent
# reached.  --cpu-only: the CPU figures alone, --repeat times (default 3)
# with the median: idle at 50 reports/s after the download, during the rise
# of a running test (zelt-sim's START, its delay and pauses between
# measurements passing quickly, so that the test is rising nearly all the
# time; the share of the readings taken while rising is printed), the
# floor and the live floor (`zelt-floor --live`: only the two live edits'
# texts and the panel's copy written every tick, as during a rise), each
# over S seconds.
# --program (with --cpu-only or --rate-table; default demo): demo measures ZELT-12K-demo.exe
# on the native zelt-sim over TCP; real measures the unmodified ZELT-12K.exe
# of an x86_64 build, which reaches the apparatus through SetupAPI and
# hid.dll: the virtual HID driver zelt-vhid.sys, installed once into the
# prefix BUILD_DIR/wineprefix-vhid, serves zelt-sim.exe (the Windows build of
# zelt-sim, run under Wine with --pipe zelt-vhid and the same options).  With
# real, zelt-sim.exe and the driver's host run on the same wineserver, so the
# wineserver column includes their work.
#
# ZELT-12K-demo.exe and zelt-probe.exe come from the Windows build (default
# build/windows; bench/zelt-floor.exe and bench/ZELT-12K-demo-alloccount.exe
# too), zelt-sim and zelt-archive-gen from the native build (default
# build/native).  Runs on Xvfb (a private display).  Exits 1 when a check
# fails (reports lost or taken twice, objects that grow, a step that does not
# come); the time and CPU targets are printed as met or not met.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
E2E_NAME=wine-bench
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"

windows_build="$repo/build/windows"
native_build="$repo/build/native"
cycles=100
cpu_seconds=60
mode=all
rates="50 100 200 500 1000"
rate_cap=120
repeat=3
program=demo
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) e2e_help; exit 0 ;;
        --windows) windows_build="$(e2e_value "$@")"; shift 2 ;;
        --native) native_build="$(e2e_value "$@")"; shift 2 ;;
        --cycles) cycles="$(e2e_value "$@")"; shift 2 ;;
        --cpu-seconds) cpu_seconds="$(e2e_value "$@")"; shift 2 ;;
        --soak-only) mode=soak; shift ;;
        --rate-table) mode=rates; shift ;;
        --cpu-only) mode=cpu; shift ;;
        --repeat) repeat="$(e2e_value "$@")"; shift 2 ;;
        --program) program="$(e2e_value "$@")"; shift 2 ;;
        --rates) rates="$(e2e_value "$@")"; shift 2 ;;
        --rate-cap) rate_cap="$(e2e_value "$@")"; shift 2 ;;
        *) e2e_usage_error "unknown argument $1" ;;
    esac
done

e2e_require jq:jq bc:bc
[[ $cycles =~ ^[0-9]+$ && $cpu_seconds =~ ^[1-9][0-9]*$ && $repeat =~ ^[1-9][0-9]*$ ]] ||
    e2e_usage_error "--cycles, --cpu-seconds and --repeat take whole numbers"
case "$program" in
    demo) ;;
    real) [ "$mode" = cpu ] || [ "$mode" = rates ] ||
        e2e_usage_error "--program real runs with --cpu-only or --rate-table only" ;;
    *) e2e_usage_error "unknown program $program (demo or real)" ;;
esac
e2e_need_built "$windows_build" "$(e2e_preset_of "$windows_build" windows)" ZELT-12K-demo.exe zelt-probe.exe
e2e_need_built "$native_build" "$(e2e_preset_of "$native_build" native)" sim/zelt-sim tools/archive-gen/zelt-archive-gen
windows_build="$(cd "$windows_build" && pwd)"
native_build="$(cd "$native_build" && pwd)"
exe="$windows_build/ZELT-12K-demo.exe"
[ "$program" = real ] && exe="$windows_build/ZELT-12K.exe"
probe_exe="$windows_build/zelt-probe.exe"
floor_exe="$windows_build/bench/zelt-floor.exe"
alloc_exe="$windows_build/bench/ZELT-12K-demo-alloccount.exe"
sim_exe="$native_build/sim/zelt-sim"
gen_exe="$native_build/tools/archive-gen/zelt-archive-gen"
needed=("$exe" "$probe_exe" "$sim_exe" "$gen_exe")
[ "$mode" = all ] && needed+=("$floor_exe" "$alloc_exe")
[ "$mode" = cpu ] && needed+=("$floor_exe")
[ "$program" = real ] && needed+=("$windows_build/zelt-vhid.exe" "$windows_build/zelt-vhid.sys"
    "$windows_build/zelt-vhid.inf" "$windows_build/sim/zelt-sim.exe")
for f in "${needed[@]}"; do
    [ -f "$f" ] || e2e_fail "no $f (build the windows and native presets)"
done

e2e_texts "$windows_build"
manufacturer="$USB_Manufacturer"
search_text="$TEXT_Searching"
progress_id=40128
walk_reports=800  # a full archive: 2400 slots, 3 a report

run_start=$SECONDS
e2e_wine_env
e2e_loader_for "$exe" || e2e_fail "no Wine for $exe"
[ "$program" = demo ] || [ "$e2e_arch" = x86_64 ] ||
    e2e_fail "--program real needs an x86_64 build (the driver is x86_64 only)"
unset DISPLAY
e2e_virtual_display || true

if [ "$program" = real ]; then e2e_vhid_prefix "$windows_build"; else e2e_prefix "$windows_build"; fi
work="$windows_build/bench-wine"
rm -rf "$work"
mkdir -p "$work"

now() { date +%s.%N; }
met() { [ "$(echo "$1" | bc)" = 1 ] && echo met || echo "NOT met"; }
elapsed() { echo "$2 - $1" | bc; }  # from to
probe() { "$e2e_loader" "$probe_exe" "$@"; }
clk_tck="$(getconf CLK_TCK)"

# utime + stime of a process in clock ticks (the name in field 2 may hold
# blanks, so count from its closing parenthesis); 0 without a process.
cpu_ticks() {
    if [ -n "$1" ] && [ -r "/proc/$1/stat" ]; then
        sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
    else
        echo 0
    fi
}

# This prefix's wineserver: it works in a directory server-DEV-INODE of the
# prefix (other prefixes may have servers running too).
wineserver_pid() {
    local dir p
    dir="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
    for p in $(pgrep -U "$(id -u)" "^wineserver" || true); do
        [ "$(basename "$(readlink "/proc/$p/cwd" 2>/dev/null)")" = "$dir" ] && echo "$p" && return 0
    done
    return 0
}

# CPU of PROGRAM_PID, wineserver and Xvfb over S seconds, in per cent of one
# core; sets cpu_program cpu_server cpu_display.
cpu_reading() {  # pid seconds
    local server p0 s0 x0 p1 s1 x1 w0 w1 wall
    server="$(wineserver_pid)"
    p0="$(cpu_ticks "$1")" s0="$(cpu_ticks "$server")" x0="$(cpu_ticks "$e2e_xvfb_pid")"
    w0="$(now)"
    sleep "$2"
    p1="$(cpu_ticks "$1")" s1="$(cpu_ticks "$server")" x1="$(cpu_ticks "$e2e_xvfb_pid")"
    w1="$(now)"
    wall="$(elapsed "$w0" "$w1")"
    percent() { echo "scale=3; ($2 - $1) * 100 / $clk_tck / $wall" | bc; }
    cpu_program="$(percent "$p0" "$p1")"
    cpu_server="$(percent "$s0" "$s1")"
    cpu_display="$(percent "$x0" "$x1")"
    [ -n "$server" ] || cpu_server="?"
}

# ---- zelt-sim -----------------------------------------------------------------

sim_log="" sim_t0="" sim_runs=0
# Starts zelt-sim (e2e_start_sim): the native one on a free port (demo), or
# zelt-sim.exe serving the virtual HID driver (real); sets sim_port, sim_log
# and sim_t0.
sim_start() {  # args...
    sim_log="$work/sim-$program-$((++sim_runs)).log"
    if [ "$program" = real ]; then
        e2e_start_sim real "$windows_build" "$sim_log" "$@"
    else
        e2e_start_sim demo "$native_build" "$sim_log" "$@"
    fi
    sim_port="$e2e_sim_port" sim_t0="$e2e_sim_t0"
}
sim_cmd() { printf '%s\n' "$1" >&"$e2e_sim_fd"; }
sim_stop() { e2e_stop_sim; }
# The time of zelt-sim's first log line matching a pattern, on the shell's
# clock (zelt-sim stamps its lines with the seconds since its start, which is
# a few milliseconds after sim_t0); empty when there is none.
sim_line_time() {  # pattern
    local line
    line="$(grep -m1 "$1" "$sim_log" || true)"
    [ -n "$line" ] || return 0
    echo "$sim_t0 + $(sed -n 's/^\[ *\([0-9.]*\)\].*/\1/p' <<<"$line")" | bc
}

# ---- The program ----------------------------------------------------------------

program_pid=""
# Starts a program (default ZELT-12K-demo.exe); sets start_seconds, the
# seconds from its launch to the first dump that succeeds (the probe is
# waiting for the window before the launch).
program_start() {  # port [exe]
    local probe_pid t0 t1
    probe --timeout 60 dump >"$work/start.json" &
    probe_pid=$!
    e2e_track "$probe_pid"
    sleep 0.3
    t0="$(now)"
    (cd "$work" && ZELT_SIM_PORT="$1" exec "$e2e_loader" "${2:-$exe}") >>"$work/program.log" 2>&1 &
    program_pid=$!
    e2e_track "$program_pid"
    wait "$probe_pid" || e2e_fail "the window did not appear"
    t1="$(now)"
    start_seconds="$(elapsed "$t0" "$t1")"
}
program_close() {
    probe close >/dev/null || e2e_fail "close: the program did not end with exit code 0"
    wait "$program_pid" || e2e_fail "the program's exit code is not 0"
    program_pid=""
}
stop_all() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    sim_stop
}
e2e_cleanup_hooks+=(stop_all)

# ---- Start-up --------------------------------------------------------------------

startup_median=""
if [ "$mode" = all ]; then
    e2e_log "start-up: 1 + 5 runs"
    no_port="$(e2e_free_port)"
    program_start "$no_port"
    program_close
    times=()
    for _ in 1 2 3 4 5; do
        program_start "$no_port"
        times+=("$start_seconds")
        program_close
    done
    startup_median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)"
    e2e_log "start-up to the first dump: $(printf '%.3f ' "${times[@]}")s; median $(printf '%.3f' "$startup_median") s"
fi

# ---- Download ------------------------------------------------------------------------

image="$work/archive.img"
"$gen_exe" -o "$image" --count 2400 --first-number 1 --seed 11 >/dev/null || e2e_fail "zelt-archive-gen failed"
seq -f '%05g' 1 2400 | sort >"$work/want.txt"

# Starts zelt-sim at RATE reports/s with the full archive and a program on
# it, and watches the bar for at most CAP seconds after the device's open.
# Sets: dl_seconds (the program's connection, "the open", to 100 %, empty
# when not reached), dl_reached (the last position seen), dl_walk (open to
# zelt-sim's 800th report, which with real counts from the driver's open,
# before the program's), dl_after
# (800th report to 100 %), dl_progress (positions 1/4, 1/2, 3/4 of the way
# and at the end of a pass, in seconds after the open).  When the bar reached
# 100 %, checks the list and that 100 % did not come before the 800th report.
# The program and zelt-sim stay running.
download() {  # rate cap [exe [zelt-sim options...]]
    local rate="$1" cap="$2" watch="$work/progress-$1.txt" t_open t_walk t_full pass i
    sim_start --archive "$image" --rate "$rate" "${@:4}"
    program_start "$sim_port" "${3:-}"
    # The stopwatch starts before the device is open: the bar stands at 0
    # until the first archive report.
    probe progress "$progress_id" 100 "$((cap + 15))" >"$watch" || true
    # The stopwatch's start: the program's connection.  ZELT-12K-demo.exe
    # opens the device on zelt-sim's link when it connects; with real the
    # virtual HID driver holds the device open from its plug-in on, and the
    # program's connection is its first question for the USB strings.
    local connected='opened for read'
    [ "$program" = demo ] || connected='driver: string 1 asked'
    for _ in $(seq 50); do
        t_open="$(sim_line_time "$connected")"
        [ -n "$t_open" ] && break
        sleep 0.1
    done
    [ -n "$t_open" ] || e2e_fail "zelt-sim's log lacks the program's connection (\"$connected\")"
    dl_reached="$(tail -n 1 "$watch" | awk '{ print $2 + 0 }')"
    dl_seconds="" dl_after=""
    t_full="$(awk '$2 >= 100 { print $1; exit }' "$watch")"
    if [ -n "$t_full" ]; then
        dl_seconds="$(elapsed "$t_open" "$t_full")"
        if [ "$(echo "$dl_seconds > $cap" | bc)" = 1 ]; then
            dl_seconds=""
            dl_reached="$(awk -v t="$(echo "$t_open + $cap" | bc)" '$1 <= t { p = $2 } END { print p + 0 }' "$watch")"
        fi
    fi
    t_walk="$(sim_line_time "$walk_reports idle reports sent")"
    dl_walk=""
    [ -n "$t_walk" ] && dl_walk="$(elapsed "$t_open" "$t_walk")"
    pass="$(echo "scale=3; $walk_reports / $rate" | bc)"
    dl_progress=""
    for i in 1 2 3 4; do
        local t
        t="$(echo "$t_open + $pass * $i / 4" | bc -l)"
        dl_progress+="$(printf '%.2f s %s %%, ' "$(echo "$pass * $i / 4" | bc -l)" \
            "$(awk -v t="$t" '$1 <= t { p = $2 } END { print p + 0 }' "$watch")")"
    done
    dl_progress="${dl_progress%, }"
    [ -n "$dl_seconds" ] || return 0

    [ -n "$t_walk" ] || e2e_fail "100 % at $rate reports/s, but zelt-sim has not sent $walk_reports reports"
    dl_after="$(elapsed "$t_walk" "$t_full")"
    # The 100 % cannot come before the report that completes it; allow for
    # zelt-sim's clock starting a little after sim_t0.
    [ "$(echo "$dl_after > -0.1" | bc)" = 1 ] ||
        e2e_fail "100 % seen $dl_after s before zelt-sim sent its ${walk_reports}th report: reports taken twice"
    # Every test number exactly once, and nothing else.  The list can trail
    # the bar, so it is read again until it holds 2400 items (5 s at most).
    local count=0
    for _ in $(seq 20); do
        probe dump >"$work/download.json" || e2e_fail "dump failed"
        jq -r '.controls[] | select(.id == 1002) | .items[]' "$work/download.json" | sort >"$work/list.txt"
        count="$(wc -l <"$work/list.txt")"
        [ "$count" -ge 2400 ] && break
        sleep 0.25
    done
    cmp -s "$work/list.txt" "$work/want.txt" ||
        e2e_fail "the list after 100 % at $rate reports/s is not the 2400 numbers once each: $count items, $(uniq -d "$work/list.txt" | wc -l) repeated, $(comm -13 "$work/want.txt" "$work/list.txt" | wc -l) foreign"
}

# One line of the rate table.
rate_row() {  # rate
    local pass
    pass="$(echo "scale=3; $walk_reports / $1" | bc)"
    if [ -n "$dl_seconds" ]; then
        printf '%5s /s  one pass %6.2f s  finished %7.2f s  (%+.1f %%)  800th report at %s s, 100 %% %s s after it\n' \
            "$1" "$pass" "$dl_seconds" "$(echo "($dl_seconds - $pass) * 100 / $pass" | bc -l)" \
            "$(printf '%.2f' "${dl_walk:-0}")" "$(printf '%.2f' "$dl_after")"
    else
        printf '%5s /s  one pass %6.2f s  NOT finished: %s %% after %s s\n' "$1" "$pass" "$dl_reached" "$rate_cap"
    fi
}

if [ "$mode" = rates ]; then
    table="$work/rate-table.txt"
    : >"$table"
    for rate in $rates; do
        e2e_log "rate $rate reports/s: download, at most $rate_cap s"
        download "$rate" "$rate_cap"
        rate_row "$rate" | tee -a "$table"
        e2e_log "  progress after the open: $dl_progress"
        program_close
        sim_stop
    done
    echo
    echo "== download time against zelt-sim --rate, $(basename "$exe") under $("$e2e_loader" --version) =="
    cat "$table"
    echo "whole run: $((SECONDS - run_start)) s"
    exit 0
fi

# ---- CPU alone -------------------------------------------------------------------------

# zelt-sim's state line of the running test after a `status` command: "rising,
# 41.20 kV", "countdown 0:03", or "idle" when no test runs.
sim_test_state() {
    local before line
    before="$(grep -c 'slots used' "$sim_log" || true)"
    sim_cmd status
    for _ in $(seq 50); do
        [ "$(grep -c 'slots used' "$sim_log" || true)" -gt "$before" ] && break
        sleep 0.02
    done
    line="$(grep -E '^\[[ 0-9.]*\] +(test [0-9]+ in slot|idle, last test)' "$sim_log" | tail -n 1 | tr -d '\r')"
    case "$line" in
        *rising*) sed 's/.*\(rising, .*\)/\1/' <<<"$line" ;;
        *countdown*) sed 's/.*\(countdown .*\)/\1/' <<<"$line" ;;
        *) echo idle ;;
    esac
}

# CPU of the program during a running test: one-second readings from the
# test's START until S seconds of them were taken while zelt-sim reported the
# rise at both ends of the reading (a pause or the test's end in between is
# left out; a test that ends is started again).  Sets cpu_program cpu_server
# cpu_display over the rising seconds and rising_share ("rising/read": the
# rising seconds and all the seconds read).
rising_reading() {  # pid seconds
    local server p0 s0 x0 w0 p1 s1 x1 w1 sp=0 ss=0 sx=0 wall=0 all=0 state0 state1 taken=0
    server="$(wineserver_pid)"
    sim_cmd start
    state0="$(sim_test_state)"
    while [ "$(echo "$wall < $2" | bc)" = 1 ]; do
        [ "$taken" -lt $(($2 * 4)) ] || e2e_fail "zelt-sim's test was not rising for $2 s within $taken s"
        [ "$state0" = idle ] && sim_cmd start
        p0="$(cpu_ticks "$1")" s0="$(cpu_ticks "$server")" x0="$(cpu_ticks "$e2e_xvfb_pid")"
        w0="$(now)"
        sleep 1
        p1="$(cpu_ticks "$1")" s1="$(cpu_ticks "$server")" x1="$(cpu_ticks "$e2e_xvfb_pid")"
        w1="$(now)"
        state1="$(sim_test_state)"
        taken=$((taken + 1))
        all="$(echo "$all + $w1 - $w0" | bc)"
        if [[ $state0 == rising* && $state1 == rising* ]]; then
            sp=$((sp + p1 - p0)) ss=$((ss + s1 - s0)) sx=$((sx + x1 - x0))
            wall="$(echo "$wall + $w1 - $w0" | bc)"
        fi
        state0="$state1"
    done
    sim_cmd stop
    cpu_program="$(echo "scale=3; $sp * 100 / $clk_tck / $wall" | bc)"
    cpu_server="$(echo "scale=3; $ss * 100 / $clk_tck / $wall" | bc)"
    cpu_display="$(echo "scale=3; $sx * 100 / $clk_tck / $wall" | bc)"
    [ -n "$server" ] || cpu_server="?"
    rising_share="$(printf '%.0f/%.0f' "$wall" "$all")"
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

if [ "$mode" = cpu ]; then
    rows="$work/cpu-rows.txt"
    : >"$rows"
    for ((run = 1; run <= repeat; run++)); do
        e2e_log "cpu run $run of $repeat: download at 50 reports/s"
        download 50 60 "$exe" --countdown-speed 1000
        [ -n "$dl_seconds" ] || e2e_fail "the download did not reach 100 % in 60 s (reached $dl_reached %)"
        sleep 2
        cpu_reading "$program_pid" "$cpu_seconds"
        idle=("$cpu_program" "$cpu_server" "$cpu_display")
        e2e_log "  idle: program $cpu_program %, wineserver $cpu_server %, Xvfb $cpu_display %"
        rising_reading "$program_pid" "$cpu_seconds"
        rising=("$cpu_program" "$cpu_server" "$cpu_display")
        e2e_log "  rising ($rising_share s): program $cpu_program %, wineserver $cpu_server %, Xvfb $cpu_display %"
        program_close
        sim_stop
        "$e2e_loader" "$floor_exe" "$((cpu_seconds + 10))" >>"$work/floor.log" 2>&1 &
        floor_pid=$!
        e2e_track "$floor_pid"
        sleep 3
        cpu_reading "$floor_pid" "$cpu_seconds"
        wait "$floor_pid" || true
        floor=("$cpu_program" "$cpu_server" "$cpu_display")
        e2e_log "  floor: program $cpu_program %, wineserver $cpu_server %, Xvfb $cpu_display %"
        "$e2e_loader" "$floor_exe" --live "$((cpu_seconds + 10))" >>"$work/floor.log" 2>&1 &
        floor_pid=$!
        e2e_track "$floor_pid"
        sleep 3
        cpu_reading "$floor_pid" "$cpu_seconds"
        wait "$floor_pid" || true
        e2e_log "  live floor: program $cpu_program %, wineserver $cpu_server %, Xvfb $cpu_display %"
        echo "$run ${idle[*]} ${rising[*]} ${floor[*]} $cpu_program $cpu_server $cpu_display $rising_share" >>"$rows"
    done
    col() { awk -v c="$1" '{ print $c }' "$rows"; }
    echo
    echo "== CPU of $(basename "$exe") under $("$e2e_loader" --version), % of one core, $cpu_seconds s a reading =="
    [ "$program" = demo ] ||
        echo "(zelt-sim.exe and the virtual HID driver run under Wine on the same wineserver: its column includes their work)"
    printf '%-4s %24s %24s %24s %24s %8s\n' run "idle: prog/server/Xvfb" "rising: prog/server/Xvfb" \
        "floor: prog/server/Xvfb" "live floor: prog/srv/Xvfb" "rising s"
    while read -r r a b c d e f g h i j k l share; do
        printf '%-4s %8s %7s %7s %8s %7s %7s %8s %7s %7s %8s %7s %7s %8s\n' \
            "$r" "$a" "$b" "$c" "$d" "$e" "$f" "$g" "$h" "$i" "$j" "$k" "$l" "$share"
    done <"$rows"
    # shellcheck disable=SC2046
    printf '%-4s %8s %7s %7s %8s %7s %7s %8s %7s %7s %8s %7s %7s\n' median \
        $(for c in 2 3 4 5 6 7 8 9 10 11 12 13; do median $(col "$c"); done)
    idle_median="$(median $(col 2))" rising_median="$(median $(col 5))"
    printf 'program idle target <= 1 %%: %s; rising target <= 3 %%: %s\n' \
        "$(met "$idle_median <= 1")" "$(met "$rising_median <= 3")"
    echo "whole run: $((SECONDS - run_start)) s"
    exit 0
fi

e2e_log "download at 50 reports/s"
download 50 60
[ -n "$dl_seconds" ] || e2e_fail "the download did not reach 100 % in 60 s (reached $dl_reached %)"
download_seconds="$dl_seconds"
e2e_log "download: $(printf '%.2f' "$dl_seconds") s from the open to 100 %; zelt-sim's 800th report at $(printf '%.2f' "$dl_walk") s, 100 % $(printf '%.2f' "$dl_after") s after it; progress: $dl_progress"
download_line="$(rate_row 50)"
download_progress="$dl_progress"

# ---- CPU -------------------------------------------------------------------------------

if [ "$mode" = all ]; then
    e2e_log "cpu: $cpu_seconds s of ZELT-12K-demo.exe connected at 50 reports/s, nothing else running"
    cpu_reading "$program_pid" "$cpu_seconds"
    program_cpu=("$cpu_program" "$cpu_server" "$cpu_display")
    e2e_log "cpu: program $cpu_program %, wineserver $cpu_server %, Xvfb $cpu_display % of one core"
fi

# ---- Soak ----------------------------------------------------------------------------

# One reading of the program's counts.  A probe that fails is run again
# (at most three times in a row), and each failure is logged with its exit
# code and what the probe said, so that a failure that repeats says why.
# Wine's own errors are kept for that log.
probe_counts() {
    local r rc attempt err="$work/gui-resources.err"
    for attempt in 1 2 3; do
        rc=0
        r="$(WINEDEBUG=err+all,fixme-all probe gui-resources 2>"$err")" || rc=$?
        [ "$rc" -ne 0 ] || { echo "$r"; return 0; }
        e2e_log "zelt-probe gui-resources failed (attempt $attempt, exit code $rc): stdout \"$r\"; stderr \"$(tr '\n' ' ' <"$err")\"" >&2
        sleep 0.5
    done
    e2e_fail "zelt-probe gui-resources failed three times in a row"
}

# The counts once the program has settled: a reading that differs from the
# level is taken again a few times, since a paint in progress holds objects
# for a moment; a leak stays.
read_counts() {  # level-json or ""
    local r i
    for i in 1 2 3 4 5 6; do
        r="$(probe_counts)" || exit 1
        [ -n "$1" ] && [ "$(jq -c '[.user, .gdi]' <<<"$r")" != "$(jq -c '[.user, .gdi]' <<<"$1")" ] || break
        sleep 0.2
    done
    echo "$r"
}
baseline="$(read_counts "")"
source_name="$(jq -r .source <<<"$baseline")"
e2e_log "soak: $cycles cycles; level after the first connection $(jq -c '{user, gdi}' <<<"$baseline") ($source_name)"
soak_start=$SECONDS
series="$work/soak.txt"
: >"$series"
for ((i = 1; i <= cycles; i++)); do
    sim_cmd unplug
    probe wait-status 0 "$search_text" 10 >/dev/null || e2e_fail "cycle $i: part 0 never showed \"$search_text\""
    sim_cmd plug
    probe wait-status 0 "$manufacturer" 15 >/dev/null || e2e_fail "cycle $i: no reconnection"
    r="$(read_counts "$baseline")"
    echo "$i $(jq -r '"\(.user) \(.gdi)"' <<<"$r")" >>"$series"
done
soak_seconds=$((SECONDS - soak_start))
b_user="$(jq .user <<<"$baseline")" b_gdi="$(jq .gdi <<<"$baseline")"
read -r u_min u_max g_min g_max < <(awk 'NR == 1 { a = b = $2; c = d = $3 }
    { if ($2 < a) a = $2; if ($2 > b) b = $2; if ($3 < c) c = $3; if ($3 > d) d = $3 }
    END { print a, b, c, d }' "$series")
read -r u_last g_last < <(tail -n 1 "$series" | awk '{ print $2, $3 }')
e2e_log "soak: $cycles cycles in $soak_seconds s; USER $u_min..$u_max (level $b_user, last $u_last), GDI $g_min..$g_max (level $b_gdi, last $g_last)"
soak_ok=1
[ "$u_max" -le "$b_user" ] && [ "$g_max" -le "$b_gdi" ] || soak_ok=0

program_close
sim_stop

# ---- The floor --------------------------------------------------------------------------

if [ "$mode" = all ]; then
    e2e_log "cpu: $cpu_seconds s of zelt-floor (a window with a 20 ms timer)"
    "$e2e_loader" "$floor_exe" "$((cpu_seconds + 10))" >>"$work/floor.log" 2>&1 &
    floor_pid=$!
    e2e_track "$floor_pid"
    sleep 3  # its window shown, its timer running
    cpu_reading "$floor_pid" "$cpu_seconds"
    floor_cpu=("$cpu_program" "$cpu_server" "$cpu_display")
    wait "$floor_pid" || true
    e2e_log "cpu: floor $cpu_program %, wineserver $cpu_server %, Xvfb $cpu_display % of one core"
fi

# ---- Allocations ---------------------------------------------------------------------

# Allocations per poll tick between two lines of the counting program's log:
# "new crt heap" inside the tick, then the same for the whole process.
alloc_rates() {  # line-a line-b
    awk -v a="$1" -v b="$2" 'function parse(s, m,   n, i, kv, f) {
            n = split(s, f, " ")
            for (i = 1; i <= n; i++) { split(f[i], kv, "="); m[kv[1]] = kv[2] }
        }
        BEGIN {
            parse(a, x); parse(b, y); t = y["ticks"] - x["ticks"]
            if (t <= 0) { print "no ticks"; exit }
            printf "%d ticks; per tick in the poll handler: new %.2f, crt %.2f, heap %.2f; whole process: new %.2f, crt %.2f, heap %.2f\n", t,
                (y["tick_new"] - x["tick_new"]) / t, (y["tick_crt"] - x["tick_crt"]) / t, (y["tick_heap"] - x["tick_heap"]) / t,
                (y["all_new"] - x["all_new"]) / t, (y["all_crt"] - x["all_crt"]) / t, (y["all_heap"] - x["all_heap"]) / t
        }'
}
alloc_download="" alloc_settled="" alloc_max=""
if [ "$mode" = all ]; then
    e2e_log "allocations: ZELT-12K-demo-alloccount.exe, the download at 50 reports/s and $cpu_seconds s after it"
    alloc_log="$work/alloc.log"
    rm -f "$alloc_log"
    export ZELT_ALLOC_LOG
    ZELT_ALLOC_LOG="$(e2e_winpath "$work")\\alloc.log"
    download 50 60 "$alloc_exe"
    unset ZELT_ALLOC_LOG
    [ -n "$dl_seconds" ] || e2e_fail "the counting program's download did not reach 100 % (reached $dl_reached %)"
    [ -s "$alloc_log" ] || e2e_fail "the counting program wrote no $alloc_log"
    # The download alone: from the first line (written a second after the
    # connection, when the poll ticks began) to the last line the program
    # wrote before 100 %, found on the program's own clock (ms=): the first
    # line's time plus the download's seconds less that first second.
    line_first="$(head -n 1 "$alloc_log")"
    line_full="$(awk -v end="$(echo "$(sed 's/.* ms=\([0-9]*\).*/\1/' <<<"$line_first") + ($dl_seconds - 1) * 1000" | bc)" '
        { ms = $0; sub(/.* ms=/, "", ms); sub(/ .*/, "", ms) } ms + 0 <= end { line = $0 } END { print line }' "$alloc_log")"
    alloc_download="$(alloc_rates "$line_first" "$line_full")"
    sleep 2
    line_a="$(tail -n 1 "$alloc_log")"
    sleep "$cpu_seconds"
    line_b="$(tail -n 1 "$alloc_log")"
    alloc_settled="$(alloc_rates "$line_a" "$line_b")"
    alloc_max="$(sed 's/.*\(max_new=[0-9]* max_crt=[0-9]* max_heap=[0-9]*\).*/\1/' <<<"$line_b")"
    e2e_log "allocations, download: $alloc_download"
    e2e_log "allocations, settled: $alloc_settled; most in one tick: $alloc_max"
    program_close
    sim_stop
fi

# ---- Summary ---------------------------------------------------------------------------

echo
echo "== ZELT-12K-demo.exe under $("$e2e_loader" --version) =="
if [ -n "$startup_median" ]; then
    printf 'start-up to the first painted window (median of 5): %.3f s\n' "$startup_median"
fi
pass50="$(echo "scale=3; $walk_reports / 50" | bc)"
printf 'archive download at 50 reports/s (open to 100 %%): %.2f s; one pass %s s: target <= +5 %%: %s\n' \
    "$download_seconds" "$pass50" "$(met "$download_seconds <= $pass50 * 1.05")"
echo "  $download_line"
echo "  progress after the open: $download_progress"
if [ "$mode" = all ]; then
    printf 'CPU, %% of one core over %s s    %10s %10s %10s\n' "$cpu_seconds" program wineserver Xvfb
    printf '  ZELT-12K-demo.exe at 50 /s     %10s %10s %10s\n' "${program_cpu[@]}"
    printf '  zelt-floor (20 ms timer)       %10s %10s %10s\n' "${floor_cpu[@]}"
    printf '  program target < 1 %%: %s\n' "$(met "${program_cpu[0]} < 1")"
    echo "allocations during the download: $alloc_download"
    echo "allocations once settled:        $alloc_settled"
    echo "  most in one poll tick:         $alloc_max"
fi
echo "soak: $cycles unplug/plug cycles in $soak_seconds s ($source_name): USER $u_min..$u_max (level $b_user), GDI $g_min..$g_max (level $b_gdi): $([ $soak_ok = 1 ] && echo passed || echo FAILED)"
echo "whole run: $((SECONDS - run_start)) s"
[ "$soak_ok" = 1 ] || e2e_fail "GUI objects grew over the soak"
