#!/usr/bin/env bash
# Figures of the journal window's lab-wide view on the server that
# bench/wine/lab-million.sh fills (--rows tests of 100 stations, default
# 1 000 000; run it first, its database is taken as it is): from the click on
# the switch to the list's first row showing a row of the server, the reader
# connecting anew each run (a new window each time):
#   headless  zelt-headless's `journal-lab-time`: until the list's first cell
#             is a server row's (the headless window system paints nothing)
#   wine      ZELT-12K-demo.exe under Wine on Xvfb, no apparatus, through
#             odbc32 and the host's PostgreSQL ODBC driver: `zelt-probe
#             journal-lab-time`, until that row is painted on the screen
#             (pixels read back)
# Prints each run and the median; the goal is under 1 s.  The figures are not
# a test: nothing fails on a slow run.
#
#   bench/wine/lab-window.sh [--windows BUILD_DIR] [--native BUILD_DIR] [--rows N] [--runs N]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
E2E_NAME=lab-window
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"
# shellcheck source=journal_bench.sh
. "$here/journal_bench.sh"

windows_build="$repo/build/windows"
native_build="$repo/build/native"
rows=1000000
runs=5
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) e2e_help; exit 0 ;;
        --windows) windows_build="$(e2e_value "$@")"; shift 2 ;;
        --native) native_build="$(e2e_value "$@")"; shift 2 ;;
        --rows) rows="$(e2e_value "$@")"; shift 2 ;;
        --runs) runs="$(e2e_value "$@")"; shift 2 ;;
        *) e2e_usage_error "unknown argument $1" ;;
    esac
done
[[ $rows =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] || e2e_usage_error "--rows and --runs take whole numbers"
e2e_require jq:jq psql:postgresql-client
e2e_need_built "$windows_build" "$(e2e_preset_of "$windows_build" windows)" ZELT-12K-demo.exe zelt-probe.exe
e2e_need_built "$native_build" "$(e2e_preset_of "$native_build" native)" app/headless/zelt-headless
windows_build="$(cd "$windows_build" && pwd)"
native_build="$(cd "$native_build" && pwd)"

# lab-million.sh's cluster and database.
cluster="$native_build/lab-million-pg"
db="lab_million_$rows"
stop_cluster() { bash "$repo/tests/labdb/pg_cluster.sh" stop "$cluster"; }
e2e_cleanup_hooks+=(stop_cluster)
bash "$repo/tests/labdb/pg_cluster.sh" start "$cluster" || e2e_fail "the PostgreSQL server did not start"
held="$(PGOPTIONS="-c client_min_messages=warning" psql -X -q -h 127.0.0.1 -p "$(cat "$cluster/port")" -U zelt \
    -d "$db" -At -c "SELECT count(*) FROM zelt_tests" 2>/dev/null || echo 0)"
[ "$held" = "$rows" ] || e2e_fail "$db holds $held tests, not $rows: run bench/wine/lab-million.sh --rows $rows first"
ZELT_LAB_DB="$(bash "$repo/tests/labdb/pg_cluster.sh" url "$cluster")DATABASE=$db;"
export ZELT_LAB_DB
work="$native_build/lab-window"
rm -rf "$work"
mkdir -p "$work"

# ---- headless --------------------------------------------------------------------

headless_ms=()
for i in $(seq "$runs"); do
    coproc HL { ZELT_JOURNAL="$work/journal.db" exec "$native_build/app/headless/zelt-headless" --port "$(e2e_free_port)" 2>>"$work/headless.log"; }
    e2e_track "$HL_PID"
    exec {hl_in}>&"${HL[1]}" {hl_out}<&"${HL[0]}"
    printf 'journal\njournal-lab-time 30\n' >&"$hl_in"
    IFS= read -r -t 60 answer <&"$hl_out" || e2e_fail "zelt-headless did not open the journal window"
    [ "$answer" = ok ] || e2e_fail "journal: $answer"
    IFS= read -r -t 60 answer <&"$hl_out" || e2e_fail "zelt-headless did not answer journal-lab-time"
    jq -e '.rows > 1' <<<"$answer" >/dev/null 2>&1 || e2e_fail "run $i: $answer"
    headless_ms+=("$(jq -r .painted_ms <<<"$answer")")
    printf 'close\n' >&"$hl_in"
    wait "$HL_PID" || true
    exec {hl_in}>&- {hl_out}<&-
done
e2e_log "headless: switch to the first server row (ms): ${headless_ms[*]}; median $(printf '%s\n' "${headless_ms[@]}" | median)"

# ---- Wine ------------------------------------------------------------------------

journal_bench_start_program "$work"
painted=()
for i in $(seq "$runs"); do
    probe journal >/dev/null || e2e_fail "run $i: the journal window did not open"
    answer="$(probe journal-lab-time 30)" || e2e_fail "run $i: $answer"
    painted+=("$(jq -r .painted_ms <<<"$answer")")
    [ "$i" = 1 ] && import -window root "$work/lab-window.png" 2>/dev/null
    probe journal-close >/dev/null || e2e_fail "run $i: journal-close failed"
done
probe close >/dev/null || true
wait "$program_pid" || true
e2e_log "wine: switch to the first server row painted (ms): ${painted[*]}; median $(printf '%s\n' "${painted[@]}" | median) (goal: under 1000)"
e2e_log "screenshot $work/lab-window.png"
