#!/usr/bin/env bash
# Figures of the journal window on a large journal (default 1 000 000 rows,
# made with zelt-journal-fill), under Wine (ZELT-12K-demo.exe on Xvfb, no
# apparatus), measured with zelt-probe:
#   - from the Enter on the system menu's item to the list's first row
#     painted (journal-open-time), and on to every row found (the list's
#     count reaching the journal's);
#   - the program's resident memory before the window opens, with it open
#     (every row found), and after it closed;
#   - the longest the window thread is held (WM_NULL's answer, sent every
#     5 ms by journal-hold) while a search is typed, while the list is
#     sorted by the mean and back, while a test is selected (and with
#     --objects an object chosen), while the Save As is opened and
#     cancelled, and while the whole journal is exported to CSV.
# --runs opens and closes the window that many times for the first figure.
# The figures are not a test: nothing fails on a slow run.
#
#   bench/wine/journal-million.sh [--windows BUILD_DIR] [--native BUILD_DIR]
#                                 [--rows N] [--runs N] [--objects N] [--reuse]
# --objects N: a lab's journal, the tests given to N objects in turn (each
# with an operator).  --reuse takes the journal an earlier run of the same
# --rows and --objects made (a million rows take minutes to write).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
E2E_NAME=journal-million
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"
# shellcheck source=journal_bench.sh
. "$here/journal_bench.sh"

windows_build="$repo/build/windows"
native_build="$repo/build/native"
rows=1000000
runs=3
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
    tools/journal-fill/zelt-journal-fill
windows_build="$(cd "$windows_build" && pwd)"
native_build="$(cd "$native_build" && pwd)"
work="$(journal_bench_work "$rows" "$objects")"
if [ "$reuse" = 0 ] || [ ! -s "$work/journal.db" ]; then
    rm -rf "$work"
    mkdir -p "$work"
    journal_bench_fill "$work" "$rows" "$objects"
fi
rm -f "$work/export.csv"
e2e_log "$(cat "$work/fill.log")"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
count_of() { probe dump-journal | jq -r 'first(.controls[] | select(.class == "SysListView32")) | .count'; }
# Polls the list until it holds `rows` rows; prints the milliseconds waited.
until_found() {
    local start n
    start=$(now_ms)
    for _ in $(seq 600); do
        n="$(count_of)"
        [ "$n" = "$1" ] && { echo $(($(now_ms) - start)); return 0; }
        sleep 0.05
    done
    e2e_fail "the list holds $n rows, not $1"
}

journal_bench_start_program "$work"
sleep 2
rss_before="$(rss_mb "$program_pid")"

painted=()
found=()
rss_open=()
rss_closed=()
for i in $(seq "$runs"); do
    answer="$(probe journal-open-time 20)" || e2e_fail "run $i: $answer"
    painted+=("$(jq -r .painted_ms <<<"$answer")")
    found+=("$(until_found "$rows")")
    rss_open+=("$(rss_mb "$program_pid")")
    [ "$i" = 1 ] && import -window root "$work/journal-$rows.png" 2>/dev/null
    probe journal-close >/dev/null || e2e_fail "run $i: journal-close failed"
    sleep 1
    rss_closed+=("$(rss_mb "$program_pid")")
done
e2e_log "wine: first row painted (ms): ${painted[*]}; median $(printf '%s\n' "${painted[@]}" | median)"
e2e_log "wine: then every row found (ms more, polled every 50 ms): ${found[*]}"
e2e_log "wine: resident memory (MB): before $rss_before; window open ${rss_open[*]}; closed ${rss_closed[*]}"

# The longest hold of the window thread while each is done.
probe journal >/dev/null || e2e_fail "the journal window did not open"
until_found "$rows" >/dev/null
hold() {  # hold SECONDS WHAT COMMAND...
    local seconds="$1" what="$2"
    shift 2
    probe journal-hold "$seconds" >"$work/hold.json" &
    local watcher=$!
    sleep 0.3
    "$@" >/dev/null || e2e_fail "$what failed"
    wait "$watcher" || e2e_fail "journal-hold failed during $what"
    e2e_log "wine: $what: window thread held at most $(jq -r .longest_ms "$work/hold.json") ms ($(jq -r .pings "$work/hold.json") WM_NULL, $(jq -r .over_100_ms "$work/hold.json") over 100 ms)"
}
hold 6 "typing the search \"Масло 12\"" probe journal-search "Масло 12"
hold 6 "clearing the search" probe journal-search ""
hold 8 "sorting by the mean, then back by the date" sh -c '"$0" "$1" journal-sort 4 && "$0" "$1" journal-sort 1' \
    "$e2e_loader" "$windows_build/zelt-probe.exe"
until_found "$rows" >/dev/null
# A test beyond the first screen selected (scrolled to and clicked), and with
# objects another object chosen (its trend read and drawn).
hold 4 "selecting test 00020" probe journal-select 00020
[ "$objects" = 0 ] || hold 4 "choosing the object \"Объект 17\"" probe journal-choose "$JOURNAL_ObjectChoice" "Объект 17"
# The Save As alone (it stays on the window thread, as a modal dialog does).
# The control ID goes in as an argument: the inner shell does not have the
# script's variables.
hold 10 "the Save As opened and cancelled" sh -c '"$0" "$1" journal-click "$2" && "$0" "$1" save-cancel' \
    "$e2e_loader" "$windows_build/zelt-probe.exe" "$JOURNAL_Export"
export_start=$(now_ms)
hold 20 "exporting every row to CSV" sh -c '"$0" "$1" journal-click "$3" && "$0" "$1" save-as "$2"' \
    "$e2e_loader" "$windows_build/zelt-probe.exe" "$(e2e_winpath "$work/export.csv")" "$JOURNAL_Export"
for _ in $(seq 600); do [ -f "$work/export.csv" ] && break; sleep 0.1; done
e2e_log "wine: export: $(($(wc -l <"$work/export.csv") - 1)) rows, $(du -m "$work/export.csv" | cut -f1) MB, written $(($(now_ms) - export_start)) ms after the click (the hold watch included)"
probe journal-close >/dev/null || true
probe close >/dev/null || true
wait "$program_pid" || true
e2e_log "screenshot $work/journal-$rows.png"
