# What the journal window's benchmarks share (sourced after e2e/lib.sh, with
# windows_build and native_build set): a journal of many rows, and the demo
# program under Wine on it.

# A journal of ROWS rows at WORK/journal.db: the 2400 tests of a full archive
# image again under further serials; what zelt-journal-fill said is logged.
# With OBJECTS (more than 0), a lab's journal: that many objects, the tests
# given to them in turn, each with one of 12 operators (SQL through the
# sqlite3 shell, the count as a bound parameter).
journal_bench_fill() {  # WORK ROWS [OBJECTS]
    "$native_build/tools/archive-gen/zelt-archive-gen" -o "$1/archive.img" --count 2400 --seed 3 >/dev/null
    "$native_build/tools/journal-fill/zelt-journal-fill" --journal "$1/journal.db" --archive "$1/archive.img" \
        --rows "$2" --step 20 >"$1/fill.log"
    [ "${3:-0}" -gt 0 ] || return 0
    e2e_require sqlite3:sqlite3
    sqlite3 "$1/journal.db" ".parameter set @objects $3" \
        "BEGIN;
         WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @objects)
         INSERT INTO objects(id, name, kind, norm_min_mean, last_changed)
             SELECT i, 'Объект ' || i, 'трансформатор', 3000, 0 FROM n;
         UPDATE tests SET object_id = id % @objects + 1, operator = 'Оператор ' || (id % 12);
         COMMIT;" >>"$1/fill.log"
    echo "the tests given to $3 objects in turn, with 12 operators" >>"$1/fill.log"
}

# Where a benchmark keeps the journal of ROWS rows on OBJECTS objects.
journal_bench_work() {  # ROWS OBJECTS
    if [ "$2" -gt 0 ]; then echo "$windows_build/bench-journal-$1-on-$2"; else echo "$windows_build/bench-journal-$1"; fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

probe() { "$e2e_loader" "$windows_build/zelt-probe.exe" "$@"; }

# ZELT-12K-demo.exe under Wine on a private display, no apparatus, with the
# journal WORK/journal.db; returns once its window answers.  Sets program_pid.
journal_bench_start_program() {  # WORK
    local exe="$windows_build/ZELT-12K-demo.exe"
    e2e_wine_env
    e2e_loader_for "$exe" || e2e_fail "no Wine for $exe"
    unset DISPLAY
    e2e_virtual_display || true
    e2e_prefix "$windows_build"
    (cd "$1" && ZELT_JOURNAL="$(e2e_winpath "$1/journal.db")" ZELT_SIM_PORT="$(e2e_free_port)" \
        exec "$e2e_loader" "$exe") >"$1/program.log" 2>&1 &
    program_pid=$!
    e2e_track "$program_pid"
    probe --timeout 60 dump >/dev/null || e2e_fail "the program's window did not appear"
    # The journal window's control IDs by name (JOURNAL_Export, ...), as the build wrote them.
    # shellcheck source=/dev/null
    . "$windows_build/control_ids.sh"
}
