#!/usr/bin/env bash
# Today's figures with the lab database beside them: whether the push
# worker costs the window thread anything, with a server that answers and
# with one that hangs.  Each figure is taken in these modes:
#   none     no lab database (ZELT_LAB_DB=off)
#   answer   a throwaway PostgreSQL cluster (tests/labdb/pg_cluster.sh), an
#            empty database made for the figure, the journal holding
#            --busy-rows tests (default 400 000) the server has not got, so
#            that the worker is pushing while the figure is taken (the rows
#            on the server after it are printed)
#   paused   the same cluster frozen (pg_cluster.sh pause): it accepts
#            connections and never answers
#   listener a loopback socket that is listened on and never accepted from
#            (the kernel completes the connection, nothing ever answers)
# The figures:
#   push     a journal of --rows tests (default 100 000) reaching an empty server the first
#            time: zelt-journal sync natively and zelt-journal.exe under Wine
#            (GNU time: wall time, peak resident memory), and the headless
#            program's own worker (start to the server holding every row,
#            read with psql every 0.2 s; the program's peak memory, VmHWM)
#   tick     zelt_bench's six PollTick benchmarks, medians of 5, natively
#   alloc    zelt_reliability_tests' PollAllocations (the window thread's
#            heap allocations over the poll path, the journal's flushes
#            waking the worker), natively
#   close    the program's close to its process's exit, a second after its
#            start (the worker still busy in answer): zelt-headless (its
#            `close` on standard input) and ZELT-12K-demo.exe under Wine
#            (`zelt-probe close`, the probe's own start included), median of 3
#   wine     bench/wine/measure.sh --cycles 2 --cpu-seconds 10 for each mode:
#            start-up, the download at 50 reports/s, CPU, the counting
#            program's allocations a tick, the soak's GUI objects
# The figures are not a test: nothing fails on a slow run.  The summary is
# printed at the end and kept in BUILD/lab-load/summary.txt.
#
#   bench/wine/lab-load.sh [--native BUILD_DIR] [--windows BUILD_DIR] [--rows N] [--busy-rows N]
#                          [--only "push tick alloc close wine"] [--modes "none answer paused listener"]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
E2E_NAME=lab-load
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"

native_build="$repo/build/native"
windows_build="$repo/build/windows"
rows=100000
busy_rows=400000
only="push tick alloc close wine"
modes="none answer paused listener"
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) e2e_help; exit 0 ;;
        --native) native_build="$(e2e_value "$@")"; shift 2 ;;
        --windows) windows_build="$(e2e_value "$@")"; shift 2 ;;
        --rows) rows="$(e2e_value "$@")"; shift 2 ;;
        --busy-rows) busy_rows="$(e2e_value "$@")"; shift 2 ;;
        --only) only="$(e2e_value "$@")"; shift 2 ;;
        --modes) modes="$(e2e_value "$@")"; shift 2 ;;
        *) e2e_usage_error "unknown option $1" ;;
    esac
done
[[ $rows =~ ^[1-9][0-9]*$ && $busy_rows =~ ^[1-9][0-9]*$ ]] || e2e_usage_error "--rows and --busy-rows take whole numbers"
native_build="$(realpath "$native_build")"
windows_build="$(realpath "$windows_build")"
e2e_need_built "$native_build" native tools/archive-gen/zelt-archive-gen tools/journal-fill/zelt-journal-fill \
    tools/journal-cli/zelt-journal app/headless/zelt-headless bench/zelt_bench
e2e_require psql:postgresql-client /usr/bin/time:time python3:python3
wants() { [[ " $only " == *" $1 "* ]]; }

work="$native_build/lab-load"
mkdir -p "$work"
summary="$work/summary.txt"
: >"$summary"
say() { printf '%s\n' "$*" | tee -a "$summary"; }
run_start=$SECONDS
say "== lab-load, $(date -u '+%F %T') UTC, load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) =="

cluster="$native_build/lab-load-pg"
paused=0
listener_pid=""
end_all() {
    [ "$paused" = 1 ] && bash "$repo/tests/labdb/pg_cluster.sh" resume "$cluster" || true
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null || true
    bash "$repo/tests/labdb/pg_cluster.sh" stop "$cluster" || true
}
e2e_cleanup_hooks+=(end_all)
bash "$repo/tests/labdb/pg_cluster.sh" start "$cluster" || e2e_fail "the PostgreSQL server did not start"
base_url="$(bash "$repo/tests/labdb/pg_cluster.sh" url "$cluster")"
port="$(cat "$cluster/port")"
sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -h 127.0.0.1 -p "$port" -U zelt -v ON_ERROR_STOP=1 -At "$@"; }
held() { sql -d "$1" -c "SELECT count(*) FROM zelt_tests" 2>/dev/null || echo 0; }

# The hanging listener: accepts into the backlog, never reads or answers.
listener_port="$(e2e_free_port)"
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(128)
while True: time.sleep(3600)' "$listener_port" &
listener_pid=$!
e2e_track "$listener_pid"

# Journals of N tests none of which any server holds, made once and kept
# in BUILD/lab-load; each run takes a fresh copy (the program journals what
# it downloads into it).
journal_of() {  # N
    local master="$work/journal-$1.db"
    if [ ! -f "$master" ]; then
        [ -f "$work/archive.img" ] ||
            "$native_build/tools/archive-gen/zelt-archive-gen" -o "$work/archive.img" --count 2400 --seed 3 >/dev/null
        "$native_build/tools/journal-fill/zelt-journal-fill" --journal "$master.tmp" --archive "$work/archive.img" \
            --rows "$1" --step 20 >"$work/fill-$1.log" || e2e_fail "zelt-journal-fill failed"
        mv "$master.tmp" "$master"
    fi
    echo "$master"
}
push_master="$(journal_of "$rows")"
busy_master="$(journal_of "$busy_rows")"
# A copy of the push journal (push) or of the busy one (every other figure).
fresh_journal() {  # NAME
    local from="$busy_master"
    [[ $1 == push-* ]] && from="$push_master"
    cp "$from" "$work/$1.db"
    rm -f "$work/$1.db-wal" "$work/$1.db-shm"
    echo "$work/$1.db"
}

# An empty database NAME on the cluster; prints its connection string.
fresh_db() {
    sql -d postgres -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1" >/dev/null || e2e_fail "database $1 not made"
    echo "${base_url}DATABASE=$1;"
}
# Sets the mode's ZELT_LAB_DB (a fresh database for answer) and pauses or
# resumes the cluster; `lab_db` keeps the answer mode's database name.
enter_mode() {  # MODE NAME
    if [ "$paused" = 1 ]; then bash "$repo/tests/labdb/pg_cluster.sh" resume "$cluster"; paused=0; fi
    lab_db=""
    case "$1" in
        none) ZELT_LAB_DB=off ;;
        answer) lab_db="$2"; ZELT_LAB_DB="$(fresh_db "$2")" ;;
        paused) ZELT_LAB_DB="${base_url}DATABASE=postgres;"
            bash "$repo/tests/labdb/pg_cluster.sh" pause "$cluster"; paused=1 ;;
        listener) ZELT_LAB_DB="DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=$listener_port;UID=zelt;DATABASE=x;" ;;
        *) e2e_usage_error "unknown mode $1" ;;
    esac
    export ZELT_LAB_DB
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
windows_ready() { [ -f "$windows_build/ZELT-12K-demo.exe" ] && [ -f "$windows_build/zelt-probe.exe" ]; }

# ---- push: a journal reaching an empty server ------------------------------------

if wants push; then
    say ""
    say "-- push: $rows tests to an empty server --"
    # zelt-journal sync (one push of everything).
    sync_run() {  # LABEL LOADER... (the journal and database added)
        local label="$1" db journal start t
        shift
        db="$(fresh_db "push_$label")"
        journal="$(fresh_journal "push-$label")"
        [ "$label" = native ] || journal="$(e2e_winpath "$journal")"
        /usr/bin/time -f '%e %M' -o "$work/time-$label.txt" "$@" sync --database "$db" --journal "$journal" \
            >"$work/sync-$label.log" 2>&1 || e2e_fail "sync ($label) failed: $(tail -3 "$work/sync-$label.log")"
        read -r t mem <"$work/time-$label.txt"
        local n
        n="$(held "push_$label")"
        say "$(printf 'zelt-journal sync, %-8s %7d rows in %6.2f s: %6.0f rows/s, peak %5.1f MiB' "$label" "$n" "$t" \
            "$(echo "$n / $t" | bc -l)" "$(echo "$mem / 1024" | bc -l)")"
    }
    sync_run native "$native_build/tools/journal-cli/zelt-journal"
    if [ -f "$windows_build/tools/journal-cli/zelt-journal.exe" ]; then
        e2e_wine_env
        e2e_loader_for "$windows_build/tools/journal-cli/zelt-journal.exe" || e2e_fail "no Wine"
        e2e_prefix "$windows_build"
        sync_run wine "$e2e_loader" "$windows_build/tools/journal-cli/zelt-journal.exe"
    fi
    # The headless program's own worker.
    journal="$(fresh_journal push-worker)"
    ZELT_LAB_DB="$(fresh_db push_worker)"
    mkfifo "$work/worker.in" 2>/dev/null || true
    t0="$(date +%s.%N)"
    ZELT_JOURNAL="$journal" ZELT_LAB_DB="$ZELT_LAB_DB" "$native_build/app/headless/zelt-headless" \
        --port "$(e2e_free_port)" <"$work/worker.in" >"$work/worker.log" 2>&1 &
    worker_pid=$!
    e2e_track "$worker_pid"
    exec {worker_in}>"$work/worker.in"
    deadline=$((SECONDS + 600))
    until [ "$(held push_worker)" -ge "$rows" ]; do
        [ $SECONDS -lt $deadline ] || e2e_fail "the worker has not pushed $rows rows in 600 s"
        sleep 0.2
    done
    t1="$(date +%s.%N)"
    hwm="$(awk '/VmHWM/ { print $2 }' "/proc/$worker_pid/status")"
    echo close >&"$worker_in"
    exec {worker_in}>&-
    wait "$worker_pid" || true
    t="$(echo "$t1 - $t0" | bc)"
    say "$(printf 'the headless program'"'"'s worker %7d rows in %6.2f s: %6.0f rows/s (its start included), peak %5.1f MiB' \
        "$rows" "$t" "$(echo "$rows / $t" | bc -l)" "$(echo "$hwm / 1024" | bc -l)")"
fi

# ---- tick: the poll tick natively ------------------------------------------------

if wants tick; then
    say ""
    say "-- tick: zelt_bench PollTick, median of 5 (ns per tick) --"
    for mode in $modes; do
        enter_mode "$mode" tick_answer
        export ZELT_JOURNAL
        ZELT_JOURNAL="$(fresh_journal "tick-$mode")"
        t0=$SECONDS
        "$native_build/bench/zelt_bench" --benchmark_filter=PollTick --benchmark_repetitions=5 \
            --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 >"$work/tick-$mode.txt" 2>&1 ||
            e2e_fail "zelt_bench failed ($mode): $(tail -3 "$work/tick-$mode.txt")"
        pushed=""
        [ -n "$lab_db" ] && pushed=", $(held "$lab_db") rows on the server after it"
        say "$mode ($((SECONDS - t0)) s$pushed, load $(cut -d' ' -f1 /proc/loadavg)):"
        awk '/_median/ { printf "  %-40s %8.0f ns\n", $1, $2 }' "$work/tick-$mode.txt" | tee -a "$summary"
        grep -q "ERROR OCCURRED" "$work/tick-$mode.txt" && say "  a benchmark reported an error: see $work/tick-$mode.txt"
        unset ZELT_JOURNAL
    done
fi

# ---- alloc: the window thread's allocations natively -------------------------------

if wants alloc; then
    say ""
    say "-- alloc: PollAllocations (the window thread's heap allocations on the poll path) --"
    tests_exe="$native_build/tests/zelt_reliability_tests"
    [ -x "$tests_exe" ] || tests_exe="$(find "$native_build/tests" -name zelt_reliability_tests -type f | head -n1)"
    for mode in $modes; do
        enter_mode "$mode" alloc_answer
        if "$tests_exe" --gtest_filter='PollAllocations.*' >"$work/alloc-$mode.txt" 2>&1; then
            say "$mode: $(grep -c '^\[       OK \]' "$work/alloc-$mode.txt") cases passed (0 allocations each)$([ -n "$lab_db" ] && echo ", $(held "$lab_db") rows pushed meanwhile")"
        else
            say "$mode: FAILED: $(grep -m3 -A3 'Failure' "$work/alloc-$mode.txt" | tr '\n' ' ')"
        fi
    done
fi

# ---- close: the close to the process's exit -----------------------------------------

if wants close; then
    say ""
    say "-- close: from the close to the process's exit, a second after the start, median of 3 --"
    close_headless() {  # prints seconds
        local journal pid fd t0 t1
        journal="$(fresh_journal close-h)"
        rm -f "$work/close.in"; mkfifo "$work/close.in"
        ZELT_JOURNAL="$journal" "$native_build/app/headless/zelt-headless" --port "$(e2e_free_port)" \
            <"$work/close.in" >"$work/close-h.log" 2>&1 &
        pid=$!
        e2e_track "$pid"
        exec {fd}>"$work/close.in"
        sleep 1
        t0="$(date +%s.%N)"
        echo close >&"$fd"
        wait "$pid" || true
        t1="$(date +%s.%N)"
        exec {fd}>&-
        echo "$t1 - $t0" | bc
    }
    close_wine() {  # prints seconds
        local journal pid t0 t1
        journal="$(fresh_journal close-w)"
        (cd "$work" && ZELT_JOURNAL="$(e2e_winpath "$journal")" ZELT_SIM_PORT="$(e2e_free_port)" \
            exec "$e2e_loader" "$windows_build/ZELT-12K-demo.exe") >"$work/close-w.log" 2>&1 &
        pid=$!
        e2e_track "$pid"
        "$e2e_loader" "$windows_build/zelt-probe.exe" --timeout 60 dump >/dev/null || e2e_fail "the window did not appear"
        sleep 1
        t0="$(date +%s.%N)"
        "$e2e_loader" "$windows_build/zelt-probe.exe" close >/dev/null || true
        wait "$pid" || true
        t1="$(date +%s.%N)"
        echo "$t1 - $t0" | bc
    }
    if windows_ready; then
        e2e_wine_env
        e2e_loader_for "$windows_build/ZELT-12K-demo.exe" || e2e_fail "no Wine"
        unset DISPLAY
        e2e_virtual_display || true
        e2e_prefix "$windows_build"
    fi
    for mode in $modes; do
        hs=() ws=()
        for i in 1 2 3; do
            enter_mode "$mode" "close_answer_$i"
            hs+=("$(close_headless)")
            if windows_ready; then
                enter_mode "$mode" "close_answer_w$i"
                ws+=("$(close_wine)")
            fi
        done
        line="$(printf '%-9s headless %5.2f s (%s)' "$mode" "$(printf '%s\n' "${hs[@]}" | median)" "$(printf '%.2f ' "${hs[@]}")")"
        [ ${#ws[@]} -gt 0 ] && line+="$(printf '   Wine %5.2f s (%s)' "$(printf '%s\n' "${ws[@]}" | median)" "$(printf '%.2f ' "${ws[@]}")")"
        say "$line"
    done
fi

# ---- wine: today's Wine figures in each mode --------------------------------------------

if wants wine && windows_ready; then
    say ""
    say "-- wine: bench/wine/measure.sh --cycles 2 --cpu-seconds 10 --"
    for mode in $modes; do
        enter_mode "$mode" wine_answer
        export ZELT_JOURNAL
        ZELT_JOURNAL="$(e2e_winpath "$(fresh_journal "wine-$mode")")"
        t0=$SECONDS
        load0="$(cut -d' ' -f1 /proc/loadavg)"
        bash "$here/measure.sh" --windows "$windows_build" --native "$native_build" --cycles 2 --cpu-seconds 10 \
            >"$work/wine-$mode.txt" 2>&1 || say "$mode: measure.sh failed: $(tail -3 "$work/wine-$mode.txt")"
        unset ZELT_JOURNAL
        pushed=""
        if [ -n "$lab_db" ]; then
            [ "$paused" = 1 ] || pushed=", $(held "$lab_db") rows on the server after it"
        fi
        say "$mode ($((SECONDS - t0)) s, load $load0 to $(cut -d' ' -f1 /proc/loadavg)$pushed):"
        sed -n '/^== ZELT-12K-demo.exe/,$p' "$work/wine-$mode.txt" | sed 's/^/  /' | tee -a "$summary"
    done
fi

say ""
say "whole run: $((SECONDS - run_start)) s; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
