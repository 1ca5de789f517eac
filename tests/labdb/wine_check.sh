#!/usr/bin/env bash
# The lab database's client in the Windows build, under Wine: Wine's odbc32
# hands the calls to the host's unixODBC and its PostgreSQL ODBC driver,
# which reach a throwaway cluster.  zelt-labdb-check.exe makes the tables
# and pushes Cyrillic text directly and through the push worker; psql then
# reads what the server holds, which must be the text as written, the lab's
# fields of a test and its registers too.  zelt-journal.exe export --lab
# then reads every station's rows back as CSV and JSON.  Then
# zelt-journal.exe sync pushes
# a journal the Windows build's own zelt-journal-fill.exe made (the journal's
# path and the connection string given as UTF-16 command lines): every test
# once, said as "отправлено N, осталось 0", nothing the second time, and a
# server out of reach exits with 1 without showing the password.
#
#   tests/labdb/wine_check.sh WINDOWS_BUILD...
#
# Each build (x86_64 or i686; i686 needs Debian's libodbc2:i386 and
# odbc-postgresql:i386) gets a database of its own.  Called by
# tools/run-tests.sh after the builds; the cluster lives in the first
# build's labdb-pg and is stopped at the end.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=labdb-wine
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"
case "${1:-}" in
    -h | --help) e2e_help; exit 0 ;;
    "") e2e_usage_error "no Windows build folder given" ;;
esac

builds=()
for arg in "$@"; do
    e2e_need_built "$arg" "$(e2e_preset_of "$arg" windows)" tests/labdb/wine/zelt-labdb-check.exe \
        tools/journal-cli/zelt-journal.exe tools/journal-fill/zelt-journal-fill.exe tools/archive-gen/zelt-archive-gen.exe
    builds+=("$(realpath "$arg")")
done
e2e_require psql:postgresql-client odbcinst:unixodbc
odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1 || e2e_fail "no ODBC driver \"PostgreSQL Unicode\" (Debian package odbc-postgresql)"
e2e_wine_env

cluster="${builds[0]}/labdb-pg"
stop_cluster() { bash "$repo/tests/labdb/pg_cluster.sh" stop "$cluster"; }
e2e_cleanup_hooks+=(stop_cluster)
bash "$repo/tests/labdb/pg_cluster.sh" start "$cluster" || e2e_fail "the test PostgreSQL server did not start"
url="$(bash "$repo/tests/labdb/pg_cluster.sh" url "$cluster")"
port="$(cat "$cluster/port")"
sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -h 127.0.0.1 -p "$port" -U zelt -v ON_ERROR_STOP=1 -At "$@"; }

check() {  # BUILD
    local build="$1" exe="$1/tests/labdb/wine/zelt-labdb-check.exe" answer got want station db
    e2e_loader_for "$exe" || e2e_fail "no Wine loader for $exe"
    e2e_prefix "$build"
    db="wine_check_$e2e_arch"
    sql -d postgres -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db ENCODING 'UTF8' TEMPLATE template0"
    answer="$("$e2e_loader" "$exe" "${url}DATABASE=$db;" wine 2>&1 | tr -d '\r')" ||
        e2e_fail "zelt-labdb-check ($e2e_arch) failed:"$'\n'"$answer"
    e2e_log "$e2e_arch: $(echo $answer)"

    got="$(sql -d "$db" -c "SELECT station_id || '|' || serial || '|' || sample || '|' || note FROM zelt_tests WHERE station_id IN ('wine', 'wine-worker') ORDER BY station_id, local_id")"
    want=""
    for station in wine wine-worker; do
        want+="$station|СН-7|Масло трансформаторное ГК|пробой на 38 кВ «повтор»"$'\n'
        want+="$station|СН-7|кабель АПвПу 1х240|"$'\n'
        want+="$station|СН-7|x'); DROP TABLE zelt_tests; --|"$'\n'
    done
    [ "$got"$'\n' = "$want" ] || e2e_fail "$e2e_arch: the server holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
    [ "$(sql -d "$db" -c "SELECT name FROM zelt_stations WHERE station_id = 'wine'")" = "Стенд под Wine" ] ||
        e2e_fail "$e2e_arch: the station's name did not arrive as written"
    got="$(sql -d "$db" -c "SELECT object || '|' || operator || '|' || verdict || '|' || valid || '|' || temperature_tenths FROM zelt_tests WHERE station_id = 'wine' AND local_id = 1")"
    [ "$got" = "Т-1 ПС Северная|Иванова А. П.|не соответствует|true|215" ] ||
        e2e_fail "$e2e_arch: what the lab adds to a test arrived as: $got"
    got="$(sql -d "$db" -c "SELECT o.name || '|' || o.place || '|' || o.changed_by || '|' || m.name || '|' || m.setup_b FROM zelt_objects o, zelt_methods m")"
    [ "$got" = "Т-1 ПС Северная|ячейка 4|wine|ГОСТ 6581-75|165" ] ||
        e2e_fail "$e2e_arch: the registers arrived as: $got"
    e2e_log "$e2e_arch: the server holds every row once, Cyrillic as written, with the lab's fields and registers"

    # The lab-wide export of the Windows tool: both stations' rows, the
    # station's name first, the text as written, the station's verdict.
    local format out
    for format in csv json; do
        out="$build/labdb-export-$e2e_arch.$format"
        "$e2e_loader" "$build/tools/journal-cli/zelt-journal.exe" export --lab --database "${url}DATABASE=$db;" \
            --format "$format" >"$out" 2>"$out.err" ||
            e2e_fail "$e2e_arch: zelt-journal.exe export --lab --format $format failed:"$'\n'"$(cat "$out.err")"
        python3 - "$format" "$out" <<'PY' || e2e_fail "$e2e_arch: export --lab --format $format: see above"
import csv, io, json, sys
fmt, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read().decode("utf-8")
if fmt == "csv":
    rows = list(csv.DictReader(io.StringIO(data.lstrip("\ufeff"), newline=""), delimiter=";"))
    station, sample, verdict, obj = "Станция", "Образец", "Заключение", "Объект"
else:
    rows = json.loads(data)
    station, sample, verdict, obj = "station", "sample", "verdict", "object"
stations = sorted(r[station] for r in rows)
want = ["", "", "", "Стенд под Wine", "Стенд под Wine", "Стенд под Wine"]
samples = sorted(r[sample] for r in rows if r[station] == "Стенд под Wine")
judged = [r for r in rows if r[obj] == "Т-1 ПС Северная" and r[station] == "Стенд под Wine"]
problems = []
if stations != want: problems.append(f"stations {stations}")
if samples != sorted(["Масло трансформаторное ГК", "кабель АПвПу 1х240", "x'); DROP TABLE zelt_tests; --"]):
    problems.append(f"samples {samples}")
if len(judged) != 1 or judged[0][verdict] != "не соответствует": problems.append(f"verdict {judged}")
if problems: sys.exit(fmt + ": " + "; ".join(problems))
PY
    done
    e2e_log "$e2e_arch: zelt-journal.exe export --lab gives both stations' rows as CSV and JSON, as written"
    sync_check "$build" "$db"
}

sync_check() {  # BUILD DATABASE
    local build="$1" db="$2" work out code sent got
    work="$build/labdb-wine-sync/журнал станции"
    rm -rf "$build/labdb-wine-sync"
    mkdir -p "$work"
    sync_tool() { (cd "$work" && "$e2e_loader" "$build/tools/journal-cli/zelt-journal.exe" "$@"); }
    # The fill and the generator take ANSI command lines: they work in a
    # folder of ASCII name, and the journal is then moved where sync reads it.
    "$e2e_loader" "$build/tools/archive-gen/zelt-archive-gen.exe" -o "$build/labdb-wine-sync/archive.img" \
        --count 7 --seed 5 >/dev/null || e2e_fail "$e2e_arch: zelt-archive-gen.exe failed"
    "$e2e_loader" "$build/tools/journal-fill/zelt-journal-fill.exe" --journal "$build/labdb-wine-sync/journal.db" \
        --archive "$build/labdb-wine-sync/archive.img" --serial SN-W >/dev/null ||
        e2e_fail "$e2e_arch: zelt-journal-fill.exe failed"
    mv "$build/labdb-wine-sync/journal.db" "$work/journal.db"
    for round in first second; do
        set +e
        out="$(sync_tool sync --journal "$work/journal.db" --database "${url}DATABASE=$db;" 2>"$work/sync.err" | tr -d '\r')"
        code=$?
        set -e
        [ "$code" = 0 ] || e2e_fail "$e2e_arch: sync ($round) exit $code: $(cat "$work/sync.err")"
        if [ "$round" = first ]; then
            [[ "$out" =~ ^отправлено\ ([1-9][0-9]*),\ осталось\ 0$ ]] || e2e_fail "$e2e_arch: sync said: $out"
            sent="${BASH_REMATCH[1]}"
        else
            [ "$out" = "отправлено 0, осталось 0" ] || e2e_fail "$e2e_arch: the second sync said: $out"
        fi
    done
    got="$(sql -d "$db" -c "SELECT count(*) || '|' || count(DISTINCT local_id) || '|' || min(serial) || '|' || min(station_change) FROM zelt_tests WHERE station_id NOT IN ('wine', 'wine-worker')")"
    [ "$got" = "$sent|$sent|SN-W|1" ] || e2e_fail "$e2e_arch: after sync the server holds (rows|ids|serial|lowest counter): $got, sent $sent"
    set +e
    sync_tool sync --journal "$work/journal.db" --database "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=1;UID=zelt;PWD=s3cr3t;" \
        >/dev/null 2>"$work/sync.err"
    code=$?
    set -e
    [ "$code" = 1 ] || e2e_fail "$e2e_arch: sync to a server out of reach exit $code, not 1"
    ! grep -q s3cr3t "$work/sync.err" || e2e_fail "$e2e_arch: sync showed the password: $(cat "$work/sync.err")"
    grep -q 'PWD=\*\*\*' "$work/sync.err" || e2e_fail "$e2e_arch: sync did not name the server: $(cat "$work/sync.err")"
    e2e_log "$e2e_arch: zelt-journal.exe sync pushed $sent tests once (a Cyrillic journal path), nothing the second time, exit 1 without the password when out of reach"
}
for build in "${builds[@]}"; do check "$build"; done
