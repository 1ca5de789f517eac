#!/usr/bin/env bash
# Figures of the Windows program under Wine, and a soak of unplugging and
# plugging the apparatus in again, in one run:
#
#   bench/wine/measure.sh [--windows BUILD_DIR] [--native BUILD_DIR]
#                         [--cycles N] [--cpu-seconds S] [--soak-only]
#
#   start-up   launch of ZELT-12K-demo.exe to its window answering a dump,
#              warm prefix and running wineserver, median of 5 (after one
#              run that is not counted)
#   download   zelt-sim at 50 reports/s with a full archive (2400 tests,
#              800 reports a walk): status part 0 showing the manufacturer
#              to the progress bar at 100 %, beside the floor of 16 s; at
#              100 % the list must hold every test number exactly once, and
#              the program must not reach 100 % before zelt-sim has sent its
#              800th report (a report taken twice would get it there early)
#   cpu        utime + stime of the Linux process running ZELT-12K-demo.exe
#              (/proc/PID/stat) over S seconds (default 60) while connected,
#              after the download; wineserver's share beside it
#   soak       N cycles (default 100): unplug, wait for "Поиск аппарата",
#              plug, wait for the manufacturer, then zelt-probe gui-resources;
#              fails if the USER or GDI count stays above the level it had
#              after the first connection
#
# ZELT-12K-demo.exe and zelt-probe.exe come from the Windows build (default
# build/windows), zelt-sim and zelt-archive-gen from the native build
# (default build/native).  Runs on Xvfb (a private display).  Exits 1 when a
# check fails (reports lost or taken twice, objects that grow, a step that
# does not come); the time and CPU targets are printed as met or not met.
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
soak_only=0
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) e2e_help; exit 0 ;;
        --windows) windows_build="$(e2e_value "$@")"; shift 2 ;;
        --native) native_build="$(e2e_value "$@")"; shift 2 ;;
        --cycles) cycles="$(e2e_value "$@")"; shift 2 ;;
        --cpu-seconds) cpu_seconds="$(e2e_value "$@")"; shift 2 ;;
        --soak-only) soak_only=1; shift ;;
        *) e2e_usage_error "unknown argument $1" ;;
    esac
done

e2e_require jq:jq bc:bc
[[ $cycles =~ ^[0-9]+$ && $cpu_seconds =~ ^[1-9][0-9]*$ ]] ||
    e2e_usage_error "--cycles and --cpu-seconds take whole numbers"
e2e_need_built "$windows_build" "$(e2e_preset_of "$windows_build" windows)" ZELT-12K-demo.exe zelt-probe.exe
e2e_need_built "$native_build" "$(e2e_preset_of "$native_build" native)" sim/zelt-sim tools/archive-gen/zelt-archive-gen
windows_build="$(cd "$windows_build" && pwd)"
native_build="$(cd "$native_build" && pwd)"
exe="$windows_build/ZELT-12K-demo.exe"
probe_exe="$windows_build/zelt-probe.exe"
sim_exe="$native_build/sim/zelt-sim"
gen_exe="$native_build/tools/archive-gen/zelt-archive-gen"
for f in "$exe" "$probe_exe" "$sim_exe" "$gen_exe"; do
    [ -f "$f" ] || e2e_fail "no $f (build the windows and native presets)"
done

manufacturer="Испытательная техника"
search_text="Поиск аппарата"
floor_seconds=16  # 800 reports of 3 slots, 20 ms apart

run_start=$SECONDS
e2e_wine_env
e2e_loader_for "$exe" || e2e_fail "no Wine for $exe"
unset DISPLAY
e2e_virtual_display || true
e2e_prefix "$windows_build"
work="$windows_build/bench-wine"
rm -rf "$work"
mkdir -p "$work"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }  # from to
probe() { "$e2e_loader" "$probe_exe" "$@"; }
clk_tck="$(getconf CLK_TCK)"

# utime + stime of a process in clock ticks (the name in field 2 may hold
# blanks, so count from its closing parenthesis).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# ---- zelt-sim -----------------------------------------------------------------

sim_pid="" sim_fd="" sim_log="$work/sim.log" sim_t0=""
sim_start() {  # args...
    local fifo="$work/sim.in"
    rm -f "$fifo"
    mkfifo "$fifo"
    sim_port="$(e2e_free_port)"
    sim_t0="$(now)"
    "$sim_exe" --port "$sim_port" "$@" <"$fifo" >"$sim_log" 2>&1 &
    sim_pid=$!
    e2e_track "$sim_pid"
    exec {sim_fd}>"$fifo"
    for _ in $(seq 100); do
        grep -q '] serving ' "$sim_log" && return 0
        sleep 0.05
    done
    e2e_fail "zelt-sim did not start: $(tail -n 3 "$sim_log")"
}
sim_cmd() { printf '%s\n' "$1" >&"$sim_fd"; }
sim_stop() {
    [ -n "$sim_pid" ] || return 0
    sim_cmd quit 2>/dev/null || true
    exec {sim_fd}>&-
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}

# ---- The program ----------------------------------------------------------------

program_pid=""
# Starts the program; sets start_seconds, the seconds from its launch to the
# first dump that succeeds (the probe is waiting for the window before the
# launch).
program_start() {  # port
    local probe_pid t0 t1
    probe --timeout 60 dump >"$work/start.json" &
    probe_pid=$!
    e2e_track "$probe_pid"
    sleep 0.3
    t0="$(now)"
    (cd "$work" && ZELT_SIM_PORT="$1" exec "$e2e_loader" "$exe") >>"$work/program.log" 2>&1 &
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
if [ "$soak_only" = 0 ]; then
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

# ---- Download -----------------------------------------------------------------------

image="$work/archive.img"
"$gen_exe" -o "$image" --count 2400 --first-number 1 --seed 11 >/dev/null || e2e_fail "zelt-archive-gen failed"
sim_start --archive "$image" --rate 50
program_start "$sim_port"
probe wait-status 0 "$manufacturer" 20 >/dev/null || e2e_fail "no connection"
t_connected="$(now)"

download_seconds="" t_full=""
deadline=$((SECONDS + 60))
: >"$work/progress.txt"  # seconds since the connection, progress
while :; do
    probe dump >"$work/download.json" || e2e_fail "dump failed"
    t_dump="$(now)"
    position="$(jq -r '.controls[] | select(.id == 40128) | .position' "$work/download.json")"
    echo "$(elapsed "$t_connected" "$t_dump") $position" >>"$work/progress.txt"
    if [ "$position" = 100 ]; then
        t_full="$t_dump"
        break
    fi
    [ $SECONDS -lt $deadline ] || e2e_fail "the download did not reach 100 % in 60 s"
done
download_seconds="$(elapsed "$t_connected" "$t_full")"

# Every test number exactly once, and nothing else.  The list can trail the
# bar by up to a second or two, so it is read again until it holds 2400
# items (5 s at most).
seq -f '%05g' 1 2400 | sort >"$work/want.txt"
list_lag=""
for _ in $(seq 20); do
    jq -r '.controls[] | select(.id == 1002) | .items[]' "$work/download.json" | sort >"$work/list.txt"
    if [ "$(wc -l <"$work/list.txt")" -ge 2400 ]; then
        list_lag="$(elapsed "$t_full" "$(now)")"
        break
    fi
    sleep 0.25
    probe dump >"$work/download.json" || e2e_fail "dump failed"
done
list_count="$(wc -l <"$work/list.txt")"
cmp -s "$work/list.txt" "$work/want.txt" ||
    e2e_fail "the list after 100 % is not the 2400 numbers once each: $list_count items, $(uniq -d "$work/list.txt" | wc -l) repeated, $(comm -13 "$work/want.txt" "$work/list.txt" | wc -l) foreign"
[ "$(echo "$list_lag < 0.01" | bc)" = 1 ] && list_lag=0
last_gap="$(tail -n 2 "$work/progress.txt" | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }')"

# zelt-sim's 800th report against the program's 100 %, on one clock.
walk_line="$(grep -m1 '800 idle reports sent' "$sim_log" || true)"
open_line="$(grep -m1 'opened for read' "$sim_log" || true)"
[ -n "$walk_line" ] && [ -n "$open_line" ] || e2e_fail "zelt-sim's log lacks the open or the 800th report"
sim_at() { sed -n 's/^\[ *\([0-9.]*\)\].*/\1/p' <<<"$1"; }
t_walk="$(echo "$sim_t0 + $(sim_at "$walk_line")" | bc)"
sim_walk_seconds="$(elapsed "$(sim_at "$open_line")" "$(sim_at "$walk_line")")"
full_after_walk="$(elapsed "$t_walk" "$t_full")"
# The 100 % cannot come before the report that completes it; allow for the
# start of zelt-sim's clock being a little after sim_t0.
[ "$(echo "$full_after_walk > -0.1" | bc)" = 1 ] ||
    e2e_fail "100 % seen $full_after_walk s before zelt-sim sent its 800th report: reports taken twice"
progress_at() { awk -v t="$1" '$1 <= t { p = $2 } END { print p + 0 }' "$work/progress.txt"; }
progress_line="$(for t in 4 8 12 16 18; do printf '%s s %s %%, ' "$t" "$(progress_at "$t")"; done)"
e2e_log "download progress: ${progress_line%, }"
e2e_log "download: $(printf '%.2f' "$download_seconds") s from the manufacturer text to 100 % (zelt-sim: 800 reports in $(printf '%.2f' "$sim_walk_seconds") s from the open; 100 % seen $(printf '%.2f' "$full_after_walk") s after the 800th); list: 2400 numbers once each, complete $(printf '%.1f' "$list_lag") s after the bar's 100 %; resolution: $(printf '%.2f' "$last_gap") s between the last two dumps"

# ---- CPU -------------------------------------------------------------------------------

cpu_percent="" server_percent=""
if [ "$soak_only" = 0 ]; then
    # This prefix's wineserver: it works in a directory server-DEV-INODE of
    # the prefix (other prefixes may have servers running too).
    server_dir="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
    server_pid=""
    for p in $(pgrep -U "$(id -u)" "^wineserver" || true); do
        [ "$(basename "$(readlink "/proc/$p/cwd" 2>/dev/null)")" = "$server_dir" ] && server_pid="$p"
    done
    c0="$(cpu_ticks "$program_pid")"
    s0="$( [ -n "$server_pid" ] && cpu_ticks "$server_pid" || echo 0)"
    w0="$(now)"
    e2e_log "cpu: $cpu_seconds s connected at 50 reports/s, nothing else running"
    sleep "$cpu_seconds"
    c1="$(cpu_ticks "$program_pid")"
    s1="$( [ -n "$server_pid" ] && cpu_ticks "$server_pid" || echo 0)"
    w1="$(now)"
    wall="$(elapsed "$w0" "$w1")"
    cpu_percent="$(echo "scale=3; ($c1 - $c0) * 100 / $clk_tck / $wall" | bc)"
    server_percent="$(echo "scale=3; ($s1 - $s0) * 100 / $clk_tck / $wall" | bc)"
    e2e_log "cpu: ZELT-12K-demo.exe $((c1 - c0)) ticks of 1/$clk_tck s in $(printf '%.1f' "$wall") s = $cpu_percent % of one core; wineserver (pid ${server_pid:-none}) $server_percent %"
fi

# ---- Soak ----------------------------------------------------------------------------

# The counts once the program has settled: a reading that differs from the
# level is taken again a few times, since a paint in progress holds objects
# for a moment; a leak stays.
read_counts() {  # level-json or ""
    local r i
    for i in 1 2 3 4 5 6; do
        r="$(probe gui-resources)" || e2e_fail "zelt-probe gui-resources failed"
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

# ---- Summary ---------------------------------------------------------------------------

met() { [ "$(echo "$1" | bc)" = 1 ] && echo met || echo "NOT met"; }
echo
echo "== ZELT-12K-demo.exe under $("$e2e_loader" --version) =="
if [ -n "$startup_median" ]; then
    printf 'start-up to the first painted window (median of 5): %.3f s\n' "$startup_median"
fi
printf 'archive download (connection to 100 %%): %.2f s; floor %d s; +%.1f %%: target <= 5 %%: %s\n' \
    "$download_seconds" "$floor_seconds" "$(echo "($download_seconds - $floor_seconds) * 100 / $floor_seconds" | bc -l)" \
    "$(met "$download_seconds <= $floor_seconds * 1.05")"
echo "  lower bound: the 800th report came $(printf '%.2f' "$(elapsed "$t_connected" "$t_walk")") s after the connection was seen; the figure above is the first dump showing 100 % (an upper bound)"
echo "  progress after the connection: ${progress_line%, }"
echo "  dumps $(printf '%.2f' "$last_gap") s apart at the end; 100 % seen $(printf '%.2f' "$full_after_walk") s after zelt-sim's 800th report (zelt-sim: 800 reports in $(printf '%.2f' "$sim_walk_seconds") s)"
echo "  list: the 2400 numbers, each once, complete $(printf '%.1f' "$list_lag") s after the bar showed 100 %"
if [ -n "$cpu_percent" ]; then
    printf 'CPU while connected at 50 reports/s (%s s): %.2f %% of one core (/proc/PID/stat utime+stime): target < 2 %%: %s; wineserver %.2f %%\n' \
        "$cpu_seconds" "$cpu_percent" "$(met "$cpu_percent < 2")" "$server_percent"
fi
echo "soak: $cycles unplug/plug cycles in $soak_seconds s ($source_name): USER $u_min..$u_max (level $b_user), GDI $g_min..$g_max (level $b_gdi): $([ $soak_ok = 1 ] && echo passed || echo FAILED)"
echo "whole run: $((SECONDS - run_start)) s"
[ "$soak_ok" = 1 ] || e2e_fail "GUI objects grew over the soak"
