# What the journal window's benchmarks share (sourced after e2e/lib.sh, with
# windows_build and native_build set): a journal of many rows, and the demo
# program under Wine on it.

# A journal of ROWS rows at WORK/journal.db: the 2400 tests of a full archive
# image again under further serials; what zelt-journal-fill said is logged.
journal_bench_fill() {  # WORK ROWS
    "$native_build/tools/archive-gen/zelt-archive-gen" -o "$1/archive.img" --count 2400 --seed 3 >/dev/null
    "$native_build/tools/journal-fill/zelt-journal-fill" --journal "$1/journal.db" --archive "$1/archive.img" \
        --rows "$2" --step 20 >"$1/fill.log"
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
