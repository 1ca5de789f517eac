#!/usr/bin/env bash
# Figures of opening the journal window on a large journal: a journal of
# --rows rows (default 100 000: the 2400 tests of a full archive image again
# under further serials), made with zelt-journal-fill, then
#   wine      ZELT-12K-demo.exe under Wine on Xvfb, no apparatus: `zelt-probe
#             journal-open-time` chooses the system menu's item with the
#             keyboard and times, from the Enter, the window shown and the
#             list's first row painted on the screen (pixels read back); the
#             window is closed and opened again --runs times (default 5)
#   headless  zelt-headless: the `journal` command's round trip on its
#             standard input (the system menu's item to the window made, its
#             journal read, sorted and the virtual list given its count; the
#             headless window system paints nothing), then until every
#             row is found, and its resident memory before the window and
#             then, --runs times
# Prints each run and the median; the goal is under 300 ms to the first
# painted list.  The figures are not a test: nothing fails on a slow run.
#
#   bench/wine/journal-open.sh [--windows BUILD_DIR] [--native BUILD_DIR]
#                              [--rows N] [--runs N] [--objects N] [--reuse]
# --objects and --reuse as journal-million.sh has them (the same journals).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
E2E_NAME=journal-open
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"
# shellcheck source=journal_bench.sh
. "$here/journal_bench.sh"

windows_build="$repo/build/windows"
native_build="$repo/build/native"
rows=100000
runs=5
objects=0
reuse=0
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) e2e_help; exit 0 ;;
        --windows) windows_build="$(e2e_value "$@")"; shift 2 ;;
        --native) native_build="$(e2e_value "$@")"; shift 2 ;;
        --rows) rows="$(e2e_value "$@")"; shift 2 ;;
        --runs) runs="$(e2e_value "$@")"; shift 2 ;;
        --objects) objects="$(e2e_value "$@")"; shift 2 ;;
        --reuse) reuse=1; shift ;;
        *) e2e_usage_error "unknown argument $1" ;;
    esac
done
[[ $rows =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ && $objects =~ ^(0|[1-9][0-9]*)$ ]] ||
    e2e_usage_error "--rows, --runs and --objects take whole numbers"
e2e_require jq:jq
e2e_need_built "$windows_build" "$(e2e_preset_of "$windows_build" windows)" ZELT-12K-demo.exe zelt-probe.exe
e2e_need_built "$native_build" "$(e2e_preset_of "$native_build" native)" tools/archive-gen/zelt-archive-gen \
    tools/journal-fill/zelt-journal-fill app/headless/zelt-headless
windows_build="$(cd "$windows_build" && pwd)"
native_build="$(cd "$native_build" && pwd)"
work="$(journal_bench_work "$rows" "$objects")"
if [ "$reuse" = 0 ] || [ ! -s "$work/journal.db" ]; then
    rm -rf "$work"
    mkdir -p "$work"
    journal_bench_fill "$work" "$rows" "$objects"
fi
e2e_log "$(cat "$work/fill.log")"

# ---- headless --------------------------------------------------------------------

headless_ms=()
found_ms=()
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
rss_before=()
rss_open=()
for _ in $(seq "$runs"); do
    coproc HL { ZELT_JOURNAL="$work/journal.db" exec "$native_build/app/headless/zelt-headless" --port "$(e2e_free_port)" 2>>"$work/headless.log"; }
    e2e_track "$HL_PID"
    exec {hl_in}>&"${HL[1]}" {hl_out}<&"${HL[0]}"
    printf 'dump\n' >&"$hl_in"
    IFS= read -r -t 20 _ <&"$hl_out" || e2e_fail "zelt-headless did not answer"
    rss_before+=("$(rss_mb "$HL_PID")")
    start=$(date +%s%N)
    printf 'journal\n' >&"$hl_in"
    IFS= read -r -t 60 answer <&"$hl_out" || e2e_fail "zelt-headless did not open the journal window"
    end=$(date +%s%N)
    [ "$answer" = ok ] || e2e_fail "journal: $answer"
    # The list reads on in slices after the window opens: until every row is found.
    for _ in $(seq 1200); do
        printf 'dump-journal\n' >&"$hl_in"
        IFS= read -r -t 60 answer <&"$hl_out" || e2e_fail "no dump-journal"
        count="$(jq -r 'first(.controls[] | select(.class == "SysListView32")) | .count' <<<"$answer")"
        [ "$count" = "$rows" ] && break
        sleep 0.05
    done
    found=$(date +%s%N)
    [ "$count" = "$rows" ] || e2e_fail "the headless list holds $count rows, not $rows"
    found_ms+=("$(((found - start) / 1000))")
    rss_open+=("$(rss_mb "$HL_PID")")
    printf 'close\n' >&"$hl_in"
    wait "$HL_PID" || true
    exec {hl_in}>&- {hl_out}<&-
    headless_ms+=("$(((end - start) / 1000))")
done
headless_line="$(printf '%s\n' "${headless_ms[@]}" | awk '{ printf "%s%.1f", (NR > 1 ? " " : ""), $1 / 1000 }')"
e2e_log "headless: journal command round trip (ms): $headless_line; median $(printf '%s\n' "${headless_ms[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }') ms"
e2e_log "headless: every row found (ms from the command, polled every 50 ms): $(printf '%s\n' "${found_ms[@]}" | awk '{ printf "%s%.0f", (NR > 1 ? " " : ""), $1 / 1000 }')"
e2e_log "headless: resident memory (MB): before the window ${rss_before[*]}; every row found ${rss_open[*]}"

# ---- Wine ------------------------------------------------------------------------

journal_bench_start_program "$work"
shown=()
painted=()
for i in $(seq "$runs"); do
    answer="$(probe journal-open-time 20)" || e2e_fail "run $i: $answer"
    # The first rows are painted before the list has found every row.
    jq -e '.rows > 0' <<<"$answer" >/dev/null || e2e_fail "run $i: the list holds no rows: $answer"
    shown+=("$(jq -r .shown_ms <<<"$answer")")
    painted+=("$(jq -r .painted_ms <<<"$answer")")
    [ "$i" = 1 ] && import -window root "$work/journal-100k.png" 2>/dev/null
    probe journal-close >/dev/null || e2e_fail "run $i: journal-close failed"
done
probe close >/dev/null || true
wait "$program_pid" || true
e2e_log "wine: window shown (ms): ${shown[*]}; median $(printf '%s\n' "${shown[@]}" | median)"
e2e_log "wine: first row painted (ms): ${painted[*]}; median $(printf '%s\n' "${painted[@]}" | median) (goal: under 300)"
e2e_log "screenshot $work/journal-100k.png"
