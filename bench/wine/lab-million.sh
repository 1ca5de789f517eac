#!/usr/bin/env bash
# Figures of the lab-wide view on a throwaway PostgreSQL server holding
# (by default) 1 000 000 tests of 100 stations and 5 000 objects, filled
# with SQL (generate_series):
#   - zelt-lab-view-bench natively and, for each Windows build, under Wine
#     through odbc32 and the host's PostgreSQL ODBC driver: connecting, the
#     first page of 100 rows (what a window opening on the view waits for
#     before its first row), the count, a page half-way down, one object's
#     first page and count;
#   - zelt-journal export --lab of every test to CSV and to JSON: the time,
#     the peak resident memory and the file's size, at the full size and at
#     a tenth of it (the memory must not follow the server).
# The figures are not a test: nothing fails on a slow run.
#
#   bench/wine/lab-million.sh [--native BUILD_DIR] [--windows BUILD_DIR]... [--rows N] [--reuse]
# --reuse takes the databases an earlier run of the same --rows filled.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
E2E_NAME=lab-million
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"

native_build="$repo/build/native"
windows_builds=()
rows=1000000
reuse=0
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) e2e_help; exit 0 ;;
        --native) native_build="$(e2e_value "$@")"; shift 2 ;;
        --windows) windows_builds+=("$(realpath "$(e2e_value "$@")")"); shift 2 ;;
        --rows) rows="$(e2e_value "$@")"; shift 2 ;;
        --reuse) reuse=1; shift ;;
        *) e2e_usage_error "unknown option $1" ;;
    esac
done
[ ${#windows_builds[@]} -gt 0 ] || windows_builds=("$repo/build/windows")
native_build="$(realpath "$native_build")"
e2e_need_built "$native_build" native bench/zelt-lab-view-bench tools/journal-cli/zelt-journal
for build in "${windows_builds[@]}"; do
    e2e_need_built "$build" "$(e2e_preset_of "$build" windows)" bench/zelt-lab-view-bench.exe \
        tools/journal-cli/zelt-journal.exe
done
e2e_require psql:postgresql-client /usr/bin/time:time
e2e_wine_env

cluster="$native_build/lab-million-pg"
stop_cluster() { bash "$repo/tests/labdb/pg_cluster.sh" stop "$cluster"; }
e2e_cleanup_hooks+=(stop_cluster)
bash "$repo/tests/labdb/pg_cluster.sh" start "$cluster" || e2e_fail "the PostgreSQL server did not start"
url="$(bash "$repo/tests/labdb/pg_cluster.sh" url "$cluster")"
port="$(cat "$cluster/port")"
sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -h 127.0.0.1 -p "$port" -U zelt -v ON_ERROR_STOP=1 -At "$@"; }
work="$native_build/lab-million"
mkdir -p "$work"

# A database of N tests: the program's own tables, then the rows in one
# statement; three tests a second, so first_seen ties across stations.
fill() {  # DB N
    local db="$1" n="$2" start
    if [ "$reuse" = 1 ] && [ "$(sql -d postgres -c "SELECT count(*) FROM pg_database WHERE datname = '$db'")" = 1 ]; then
        [ "$(sql -d "$db" -c "SELECT count(*) FROM zelt_tests")" = "$n" ] && return 0
    fi
    sql -d postgres -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db ENCODING 'UTF8' TEMPLATE template0"
    "$native_build/bench/zelt-lab-view-bench" "${url}DATABASE=$db;" schema
    start=$(date +%s.%N)
    sql -d "$db" <<SQL
INSERT INTO zelt_stations(station_id, name, first_contact, last_contact)
    SELECT 'station-' || lpad(s::text, 3, '0'), 'Стенд №' || s, 0, 0 FROM generate_series(1, 100) s;
INSERT INTO zelt_tests(station_id, local_id, apparatus, serial, test_number, record, first_seen, seen_from,
                       last_changed, sample, note, object, method, operator, temperature_tenths, verdict, valid)
    SELECT 'station-' || lpad((1 + i % 100)::text, 3, '0'), i / 100 + 1, 'ZELT-12K', 'SN-' || (i % 100),
           (i / 100) % 65535,
           decode('0012' || lpad(to_hex((i / 100) % 65535), 4, '0') || '138814001518' || '16a01770ffff', 'hex'),
           1700000000 + i / 3, i % 2, 1700000000 + i / 3, 'Масло ГК, проба ' || i, '',
           'Объект ' || (i % 5000), 'ГОСТ 6581-75', 'Оператор ' || (i % 20), 200 + i % 50,
           CASE i % 3 WHEN 0 THEN 'соответствует' WHEN 1 THEN 'не соответствует' END,
           CASE WHEN i % 4 = 0 THEN NULL ELSE i % 4 <> 1 END
    FROM generate_series(0, $n - 1) i;
VACUUM ANALYZE zelt_tests;
SQL
    e2e_log "$db: $n tests written in $(awk "BEGIN {printf \"%.0f\", $(date +%s.%N) - $start}") s"
}

db="lab_million_$rows"
small_rows=$((rows / 10))
small="lab_million_$small_rows"
fill "$db" "$rows"
fill "$small" "$small_rows"
connection="${url}DATABASE=$db;"
# The key of the row half-way down, for the page deep in (found with OFFSET
# here only: the view itself never counts rows off).
deep="$(sql -d "$db" -F ' ' -c "SELECT first_seen, station_id, local_id FROM zelt_tests
    ORDER BY first_seen DESC, station_id DESC, local_id DESC OFFSET $((rows / 2)) LIMIT 1")"
read -r -a deep_key <<<"$deep"
[ ${#deep_key[@]} = 3 ] || e2e_fail "no row half-way down ($deep)"
bench_args=(time --deep "${deep_key[@]}" --object "Объект 1234" --rounds 7)

e2e_log "native:"
"$native_build/bench/zelt-lab-view-bench" "$connection" "${bench_args[@]}"
for build in "${windows_builds[@]}"; do
    exe="$build/bench/zelt-lab-view-bench.exe"
    e2e_loader_for "$exe" || continue
    e2e_prefix "$build"
    e2e_log "$e2e_arch under Wine:"
    "$e2e_loader" "$exe" "$connection" "${bench_args[@]}" 2>&1 | tr -d '\r'
done

# The export: wall time and peak resident memory (GNU time), file size.
export_figures() {  # LABEL DB FORMAT TARGET_AS_GIVEN COMMAND...
    local label="$1" database="$2" format="$3" target="$4" out="$work/export-$2.$3" figures
    shift 4
    rm -f "$out"
    figures="$(/usr/bin/time -f '%e %M' "$@" export --lab --database "${url}DATABASE=$database;" \
        --format "$format" --out "$target" 2>&1 >/dev/null | tail -1)"
    [ -s "$out" ] || e2e_fail "$label: no export written ($figures)"
    e2e_log "$label export --lab --format $format of $database: $(echo "$figures" |
        awk '{printf "%s s, peak %.1f MiB resident", $1, $2 / 1024}'), file $(du -m "$out" | cut -f1) MiB"
}
for format in csv json; do
    for database in "$small" "$db"; do
        export_figures native "$database" "$format" "$work/export-$database.$format" \
            "$native_build/tools/journal-cli/zelt-journal"
    done
done
for build in "${windows_builds[@]}"; do
    exe="$build/tools/journal-cli/zelt-journal.exe"
    e2e_loader_for "$exe" || continue
    e2e_prefix "$build"
    export_figures "$e2e_arch under Wine" "$db" csv "$(e2e_winpath "$work")\\export-$db.csv" "$e2e_loader" "$exe"
done
