# shellcheck shell=bash
# Scenario "journal-kept": the test journal (a file of the scenario's own,
# read back with zelt-journal): a download journals every test, a number
# two slots hold as two tests; started
# again with no apparatus, the journal window lists them with the archive
# view's figures; a test run from zelt-sim's console appears with the time it
# ran; a sample name typed in the window survives a restart; the program
# killed during a download leaves an intact journal holding the rows of all
# but about the last second.
#
# Sourced by run.sh (e2e/scenarios/run.sh journal-kept), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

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
    # A number two slots hold (the counter was reset) is two tests, each
    # with its own measurements, in the export as in the window below.
    local repeated rows_of_number
    repeated="$("$expect" repeated "$image")" || fail "zelt-expect repeated failed"
    [ -n "$repeated" ] || fail "the image repeats no number"
    for n in $repeated; do
        rows_of_number="$(jq --argjson n "$((10#$n))" '[.[] | select(.number == $n) | .measurementsKv] | unique | length' "$e")"
        same "tests of number $n in the export" "$rows_of_number" 2
    done
    journal_tests="$(jq length "$e")"
    log "number(s) $repeated held by two slots: two tests each in the export ($journal_tests rows)"

    # Started again with no apparatus: the journal window lists every test
    # with the figures the archive view computes (headless; under Wine the
    # rows are counted, and the start without an apparatus leaves the journal
    # as it was, read back with zelt-journal).
    sim_port="$(e2e_free_port)"
    sim_absent
    drv_start "$work"
    if [ "$driver" = probe ]; then
        sleep 2
        # The journal window under Wine: every journaled test, the number two
        # slots hold twice.
        journal_rows offline >"$work/offline.rows"
        same "rows in the window" "$(wc -l <"$work/offline.rows")" "$journal_tests"
        for n in $repeated; do
            same "rows of $n in the window" "$(jq -c --arg n "$(printf %05d "$((10#$n))")" 'select(.[0] == $n) | .[3:]' "$work/offline.rows" | sort -u | wc -l)" 2
        done
        log "no apparatus: the journal window lists all $journal_tests tests ($repeated twice)"
        drv_close
        cmp -s "$e" "$(journal_export offline)" || fail "a start without the apparatus changed the journal"
        log "no apparatus: the journal unchanged over a start"
    else
    journal_rows offline >"$work/offline.rows"
    same "rows in the window" "$(wc -l <"$work/offline.rows")" "$journal_tests"
    for n in $repeated; do
        same "rows of $n in the window" "$(jq -c --arg n "$(printf %05d "$((10#$n))")" 'select(.[0] == $n) | .[3:]' "$work/offline.rows" | sort -u | wc -l)" 2
    done
    local n want row
    for n in 00007 00009 00010 00011 "$last_test"; do
        want="$("$expect" view "$image" "$n")" || fail "zelt-expect view $n failed"
        row="$(jq -c --arg n "$n" 'select(.[0] == $n)' "$work/offline.rows")"
        [ -n "$row" ] || fail "the journal window lists no test $n"
        same "test $n mean" "$(jq -r '.[4]' <<<"$row")" "$(jq -r --arg id "$ID_Mean" '.[$id] // ""' <<<"$want")"
        same "test $n error" "$(jq -r '.[5]' <<<"$row")" "$(jq -r --arg id "$ID_Error" '.[$id] // ""' <<<"$want")"
        same "test $n coefficient" "$(jq -r '.[6]' <<<"$row")" "$(jq -r --arg id "$ID_Coefficient" '.[$id] // ""' <<<"$want")"
    done
    log "no apparatus: the journal window lists all $journal_tests tests ($repeated twice); figures of 00007 00009 00010 00011 $last_test as the view's"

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
    # The journal is written on the next one-second tick: a second and the
    # tick's lateness on a loaded machine (checks.sh), and a little more.
    local kept_for
    kept_for="$(awk -v l="$tick_lateness" 'BEGIN { print 1 + l + 0.3 }')"
    sleep "$kept_for"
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
    [ -z "$missing" ] || fail "tests listed $kept_for s before the kill are not in the journal: $missing"
    log "killed during the download: journal intact, all $(wc -l <"$work/listed-before-kill.txt") tests listed $kept_for s before are in it ($(wc -l <"$work/journaled-after-kill.txt") rows)"
    unset ZELT_JOURNAL
    log "passed in $((SECONDS - scenario_start)) s"
}
