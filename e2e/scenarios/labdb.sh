# shellcheck shell=bash
# Scenario "labdb": the journal pushed to the lab database, a throwaway
# PostgreSQL cluster (tests/labdb/pg_cluster.sh, in the run's output folder)
# named by ZELT_LAB_DB: the archive's tests downloaded, journaled and found
# on the server, the journal window saying so; then the faults, each ending
# with the server holding every test of the journals exactly once, equal to
# them (psql against zelt-journal export), and the window's line saying what
# happened: rows left unpushed by a stopped server go at the next start; the
# server down at start; the server killed during a push (pg_ctl stop -m
# immediate) and started again; a server that accepts and never answers
# (paused: the clock and the live readout go on, the close keeps its bound,
# the rows go at the next start); a test edited after it was pushed; two
# programs with two apparatus (different serials) pushing at once (headless);
# the journal window's lab-wide view showing both stations' tests as the
# server holds them, newest first.
#
# Sourced by run.sh (e2e/scenarios/run.sh labdb), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

labdb_cluster=""
labdb_paused=0

labdb_pg() { bash "$repo/tests/labdb/pg_cluster.sh" "$1" "$labdb_cluster" || fail "pg_cluster.sh $1 failed"; }
labdb_sql() {
    PGOPTIONS="-c client_min_messages=warning" psql -X -q -h 127.0.0.1 -p "$(cat "$labdb_cluster/port")" -U zelt \
        -d zelt_e2e -v ON_ERROR_STOP=1 -At "$@"
}
labdb_end() {
    [ -n "$labdb_cluster" ] || return 0
    [ "$labdb_paused" = 0 ] || bash "$repo/tests/labdb/pg_cluster.sh" resume "$labdb_cluster" || true
    bash "$repo/tests/labdb/pg_cluster.sh" stop "$labdb_cluster" || true
}

# The tests of the journal files, one "serial|number|sample|note" a line,
# sorted (a number two slots hold is two lines).
labdb_journaled() {  # journal...
    local f
    for f in "$@"; do
        "$native_build/tools/journal-cli/zelt-journal" export --format json --journal "$f" --out "$work/export.json" ||
            fail "zelt-journal could not read $f"
        jq -r '.[] | "\(.serial // "")|\(.number)|\(.sample)|\(.note)"' "$work/export.json"
    done | LC_ALL=C sort
}
labdb_held() {
    labdb_sql -c "SELECT serial || '|' || test_number || '|' || sample || '|' || note FROM zelt_tests" | LC_ALL=C sort
}

# Waits until the server holds exactly the journals' tests, each once.
labdb_wait_equal() {  # seconds what journal...
    local seconds="$1" what="$2" deadline
    shift 2
    labdb_journaled "$@" >"$work/journaled.txt"
    [ -s "$work/journaled.txt" ] || fail "$what: the journals hold no test"
    deadline=$((SECONDS + seconds))
    until labdb_held >"$work/held.txt" 2>/dev/null && cmp -s "$work/journaled.txt" "$work/held.txt"; do
        [ $SECONDS -lt $deadline ] ||
            fail "$what: after $seconds s the server holds $(wc -l <"$work/held.txt") rows, the journals $(wc -l <"$work/journaled.txt"): $(diff "$work/journaled.txt" "$work/held.txt" | head -5)"
        sleep 0.5
    done
    # Held once: one row per test the station has.
    same "$what: rows the server holds twice" \
        "$(labdb_sql -c "SELECT count(*) - count(DISTINCT (station_id, local_id)) FROM zelt_tests")" 0
}

# The journal window's line on the lab database.
labdb_line() {
    drv journal >/dev/null || fail "the journal window did not open"
    drv dump-journal >"$work/journal-window.json" || fail "dump-journal failed"
    drv journal-close >/dev/null || fail "the journal window did not close"
    text_of "$work/journal-window.json" "$JOURNAL_LabStatus"
}
# Waits until the line matches the pattern (grep -E).
labdb_wait_line() {  # pattern seconds what
    local deadline=$((SECONDS + $2)) line
    until line="$(labdb_line)" && grep -qE -- "$1" <<<"$line"; do
        [ $SECONDS -lt $deadline ] || fail "$3: the journal window says \"$line\""
        sleep 1
    done
    log "$3: \"$line\""
}

# One test run from zelt-sim's console to its end, until the journal holds it.
labdb_run_test() {  # journal
    local before after
    before="$(labdb_journaled "$1" | wc -l)"
    local mark
    mark="$(sim_mark)"
    sim_cmd start >/dev/null
    # To its end, so that the next START is not ignored and the journal's
    # row holds the whole test.
    wait_sim "$mark" "complete with" 60 "the test run from the console did not end"
    sleep 1.5
    local deadline=$((SECONDS + 60))
    until after="$(labdb_journaled "$1" | wc -l)" && [ "$after" -gt "$before" ]; do
        [ $SECONDS -lt $deadline ] || fail "the test run from the console is not journaled after 60 s"
        sleep 1
    done
}

# zelt-sim with the scenario's archive, each start with breakdowns of its
# own: a test run from the console is a new test, not the last start's again.
labdb_seed=100
labdb_sim() {
    labdb_seed=$((labdb_seed + 1))
    sim_start "$work" --archive "$image" --speed 50 --seed "$labdb_seed"
}

# How far the main window's clock (the one-second timer's own status bar
# text) moved on in SECONDS of wall time: read at both ends, so that a slow
# dump misses nothing.
labdb_clock_seconds() {
    status_of "$(dump clock)" 4 | awk -F: '{ print $1 * 3600 + $2 * 60 + $3 }'
}
labdb_clock_changes() {  # seconds
    local first last
    first="$(labdb_clock_seconds)"
    sleep "$1"
    last="$(labdb_clock_seconds)"
    echo $(((last - first + 86400) % 86400))
}

# The journal window's lab-wide view: switched on, its first rows once the
# reader brought them, against the server's own order (station, test number).
labdb_lab_view() {  # what
    local deadline=$((SECONDS + 30)) first
    drv journal >/dev/null || fail "$1: the journal window did not open"
    drv journal-click "$JOURNAL_LabWide" >/dev/null || fail "$1: the lab-wide switch did not take the click"
    until drv dump-journal >"$work/lab-view.json" &&
        first="$(jq -r --argjson id "$JOURNAL_List" 'first(.controls[] | select(.id == $id) | .rows[0][0]) // ""' \
            "$work/lab-view.json")" && [ -n "$first" ] && [ "$first" != "$TEXT_LabWideLoading" ]; do
        [ $SECONDS -lt $deadline ] || fail "$1: the lab-wide list shows \"$first\" after 30 s"
        sleep 0.5
    done
    same "$1: the first column" \
        "$(jq -r --argjson id "$JOURNAL_List" 'first(.controls[] | select(.id == $id) | .columns[0])' "$work/lab-view.json")" \
        "Станция"
    jq -r --argjson id "$JOURNAL_List" '[.controls[] | select(.id == $id)][0].rows[:50][] | "\(.[0])|\(.[1])"' \
        "$work/lab-view.json" >"$work/lab-view.txt"
    labdb_sql -c "SELECT coalesce(nullif(s.name, ''), t.station_id) || '|' || lpad(t.test_number::text, 5, '0')
                    FROM zelt_tests t LEFT JOIN zelt_stations s USING (station_id)
                   ORDER BY t.first_seen DESC, t.station_id DESC, t.local_id DESC LIMIT 50" >"$work/lab-held.txt"
    cmp -s "$work/lab-view.txt" "$work/lab-held.txt" ||
        fail "$1: the lab-wide list differs from the server: $(diff "$work/lab-held.txt" "$work/lab-view.txt" | head -6)"
    same "$1: stations among the first rows" "$(labdb_sql -c "SELECT count(DISTINCT station_id) FROM (SELECT station_id
            FROM zelt_tests ORDER BY first_seen DESC, station_id DESC, local_id DESC LIMIT 50) f")" 2
    drv journal-close >/dev/null || fail "$1: the journal window did not close"
    log "$1: the lab-wide view shows the server's newest 50 tests of two stations, newest first"
}

labdb_program_path() { if [ "$driver" = probe ]; then e2e_winpath "$1"; else echo "$1"; fi; }

scenario_labdb() {
    if [ "$program" = real ]; then
        e2e_log "labdb: run with the demo program only"
        return 0
    fi
    begin labdb
    e2e_require psql:postgresql-client odbcinst:unixodbc
    odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1 || fail "no ODBC driver \"PostgreSQL Unicode\" (odbc-postgresql)"
    labdb_cluster="$out/labdb-pg"
    e2e_cleanup_hooks+=(labdb_end)
    labdb_pg start
    PGOPTIONS="-c client_min_messages=warning" psql -X -q -h 127.0.0.1 -p "$(cat "$labdb_cluster/port")" -U zelt \
        -d postgres -v ON_ERROR_STOP=1 -c "DROP DATABASE IF EXISTS zelt_e2e" -c "CREATE DATABASE zelt_e2e" ||
        fail "the database cannot be made"
    ZELT_LAB_DB="$(bash "$repo/tests/labdb/pg_cluster.sh" url "$labdb_cluster")DATABASE=zelt_e2e;"
    export ZELT_LAB_DB
    local db="$work/station.db"
    ZELT_JOURNAL="$(labdb_program_path "$db")"
    export ZELT_JOURNAL

    # The archive downloaded and journaled, then pushed; the window says so.
    labdb_sim
    drv_start "$work"
    wait_connected
    wait_downloaded 60
    labdb_wait_equal 30 "after the download" "$db"
    local tests archive_tests
    tests="$(wc -l <"$work/journaled.txt")"
    archive_tests="$tests"
    labdb_wait_line "^${TEXT_LabAllFormat%%%s}" 10 "after the download"
    same "the line after the download" "$(labdb_line | sed 's/,.*//')" "$(printf "$TEXT_LabAllFormat" "$tests")"

    # A test edited after it was pushed: the server takes the edit.
    drv journal >/dev/null || fail "the journal window did not open"
    drv journal-edit 00040 sample "Масло ГК, бак 3" >/dev/null || fail "journal-edit failed"
    drv journal-close >/dev/null || fail "the journal window did not close"
    labdb_wait_equal 20 "after an edit" "$db"
    same "the sample of 00040 on the server" \
        "$(labdb_sql -c "SELECT DISTINCT sample FROM zelt_tests WHERE test_number = 40 AND sample <> ''")" "Масло ГК, бак 3"
    log "edited after the push: the server holds the new sample"

    # The server stopped: a test run, the program closed with it unpushed,
    # the server started, the program started: it goes.
    labdb_pg stop
    labdb_run_test "$db"
    labdb_wait_line "^${TEXT_LabUnreachableFormat%%%s}" 40 "with the server stopped"
    finish_quietly
    labdb_pg start
    same "rows on the server before the restart" "$(labdb_held | wc -l)" "$tests"
    labdb_sim
    drv_start "$work"
    labdb_wait_equal 30 "after a restart with a row unpushed" "$db"
    tests="$(wc -l <"$work/journaled.txt")"
    log "a row journaled while the server was down went at the next start ($tests tests)"
    finish_quietly

    # The server down at start, then started: the worker comes back to it.
    labdb_pg stop
    labdb_sim
    drv_start "$work"
    wait_connected
    labdb_wait_line "^${TEXT_LabUnreachableFormat%%%s}" 30 "down at start"
    labdb_run_test "$db"
    labdb_pg start
    labdb_wait_equal 60 "after the server came up" "$db"
    labdb_wait_line "^${TEXT_LabAllFormat%%%s}" 10 "after the server came up"

    # Paused: the server accepts and never answers.  The program's clock and
    # live readout go on, the close keeps its bound, the rows go next time.
    local ticks_before ticks_paused
    ticks_before="$(labdb_clock_changes 6)"
    bash "$repo/tests/labdb/pg_cluster.sh" pause "$labdb_cluster" || fail "pause failed"
    labdb_paused=1
    # The test's records come through the poll and are journaled meanwhile.
    labdb_run_test "$db"
    ticks_paused="$(labdb_clock_changes 6)"
    # A margin for a loaded machine: a tick or two late, never stopped.
    [ "$ticks_paused" -ge $((ticks_before - 2)) ] ||
        fail "the clock moved $ticks_paused s in 6 s with the server paused, $ticks_before s before"
    log "server paused: a test run and journaled; the clock moved $ticks_paused s in 6 s ($ticks_before s before the pause)"
    # The worker held: the new test is not said to be on the server.
    local journaled_now
    journaled_now="$(labdb_journaled "$db" | wc -l)"
    # (each of its records written counts until the worker says more).
    # shellcheck disable=SC2059  # the program's own format
    labdb_wait_line "^$(printf "$TEXT_LabPendingFormat" "[0-9 ]+" "$journaled_now")|^${TEXT_LabUnreachableFormat%%%s}" \
        15 "server paused"
    local closed_at=$SECONDS
    finish_quietly
    [ $((SECONDS - closed_at)) -le 8 ] || fail "the close took $((SECONDS - closed_at)) s with the server paused"
    log "server paused: the clock went on, the close took $((SECONDS - closed_at)) s"
    bash "$repo/tests/labdb/pg_cluster.sh" resume "$labdb_cluster" || fail "resume failed"
    labdb_paused=0
    labdb_sim
    drv_start "$work"
    labdb_wait_equal 60 "after the pause, at the next start" "$db"
    finish_quietly

    # Killed during a push: a fresh journal of a full archive, the server
    # killed while the first tests go, started again.
    local big="$work/big.db"
    "$native_build/tools/archive-gen/zelt-archive-gen" -o "$work/full.img" --count 2400 \
        --first-number 1 --seed 11 >/dev/null || fail "zelt-archive-gen failed"
    ZELT_JOURNAL="$(labdb_program_path "$big")"
    sim_start "$work" --archive "$work/full.img" --rate 200
    drv_start "$work"
    wait_connected
    local deadline=$((SECONDS + 60))
    until [ "$(labdb_sql -c "SELECT count(*) FROM zelt_tests" 2>/dev/null || echo 0)" -gt "$((tests + 100))" ]; do
        [ $SECONDS -lt $deadline ] || fail "nothing of the full archive reaches the server"
        sleep 0.2
    done
    local before_kill
    before_kill="$(labdb_held | wc -l)"
    labdb_pg kill
    log "server killed with $before_kill rows on it"
    sleep 2
    labdb_pg start
    wait_downloaded 120
    labdb_wait_equal 90 "after a kill during a push" "$db" "$big"
    labdb_wait_line "^${TEXT_LabAllFormat%%%s}" 30 "after a kill during a push"
    finish_quietly
    ZELT_JOURNAL="$(labdb_program_path "$db")"

    # Tables of a newer version of the program: refused and said, nothing
    # written; what waits goes once the tables are this program's again.
    local version held_before
    version="$(labdb_sql -c "SELECT version FROM zelt_schema")"
    labdb_sql -c "UPDATE zelt_schema SET version = version + 1" >/dev/null || fail "the schema version cannot be set"
    held_before="$(labdb_held | wc -l)"
    labdb_sim
    drv_start "$work"
    wait_connected
    labdb_run_test "$db"
    # The program's own words for it (labdb/lab_server.cpp).
    labdb_wait_line "^${TEXT_LabUnreachableFormat%%%s}.*новее" 30 "tables of a newer version"
    same "rows on a server of a newer version" "$(labdb_held | wc -l)" "$held_before"
    finish_quietly
    labdb_sql -c "UPDATE zelt_schema SET version = $version" >/dev/null || fail "the schema version cannot be set back"

    # Two stations on the server (the first journal's and the full one's):
    # a test run on the first, the newest, above the full archive's.
    labdb_sim
    drv_start "$work"
    wait_connected
    labdb_run_test "$db"
    labdb_wait_equal 30 "before the lab-wide view" "$db" "$big"
    labdb_lab_view "two stations"
    finish_quietly

    if [ "$driver" = headless ]; then
        # Two programs, two apparatus with their own serials, at once.
        local second="$work/second.db" second_port second_log
        second_port="$(e2e_free_port)"
        # Its console held open by a FIFO, as sim_start holds the first's.
        mkfifo "$work/sim2.in"
        "$native_build/sim/zelt-sim" --port "$second_port" --serial ZS-000777 --archive "$image" \
            <"$work/sim2.in" >"$work/sim2.log" 2>&1 &
        local second_sim=$!
        e2e_track "$second_sim"
        exec {second_sim_in}>"$work/sim2.in"
        labdb_sim
        drv_start "$work"
        mkfifo "$work/second.in"
        second_log="$work/second.out"
        ZELT_JOURNAL="$second" "$native_build/app/headless/zelt-headless" --port "$second_port" \
            <"$work/second.in" >"$second_log" 2>&1 &
        local second_program=$!
        e2e_track "$second_program"
        exec {second_in}>"$work/second.in"
        wait_connected
        deadline=$((SECONDS + 60))
        until [ -f "$second" ] && [ "$(labdb_journaled "$second" | wc -l)" -ge "$archive_tests" ]; do
            [ $SECONDS -lt $deadline ] || fail "the second program has not journaled its apparatus's archive after 60 s"
            sleep 0.5
        done
        labdb_wait_equal 90 "two stations at once" "$db" "$big" "$second"
        same "stations on the server" "$(labdb_sql -c "SELECT count(DISTINCT station_id) FROM zelt_tests")" 3
        echo close >&"$second_in"
        exec {second_in}>&-
        wait "$second_program" || fail "the second program did not end with exit code 0"
        exec {second_sim_in}>&-
        kill "$second_sim" 2>/dev/null || true
        log "two programs at once: both journals on the server, each test once"
        finish
    else
        # The end state with the journal window open, for the screenshot.
        labdb_sim
        drv_start "$work"
        wait_connected
        labdb_wait_line "^${TEXT_LabAllFormat%%%s}" 30 "at the end"
        drv journal >/dev/null || fail "the journal window did not open"
        sleep 1  # painted before the screenshot
        finish
    fi
    unset ZELT_LAB_DB ZELT_JOURNAL
}
