#!/usr/bin/env bash
# zelt-journal.exe under Wine: with no --journal it reads the Windows
# program's journal, %LOCALAPPDATA%\ZELT-12K\journal.db, which in the prefix
# is drive_c/users/<user>/AppData/Local/ZELT-12K/journal.db, and says so; its
# bytes are the native tool's; numbers with leading zeros; --out never
# replaces the journal, not even by a name of other letter case (Windows file
# names ignore it) or through another spelling of its path; an object's
# history by its Cyrillic name (the command line read as UTF-16) gives the
# native tool's bytes.
#
#   tests/results/wine_journal_cli_check.sh WINDOWS_BUILD NATIVE_BUILD
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=journal-cli-wine
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"

windows="$(realpath "$1")" native="$(realpath "$2")"
exe="$windows/tools/journal-cli/zelt-journal.exe"
tool="$native/tools/journal-cli/zelt-journal"
driver="$native/tools/results-driver/zelt-results-driver"
archive_gen="$native/tools/archive-gen/zelt-archive-gen"
expect="$native/e2e/zelt-expect"
for f in "$exe" "$tool" "$driver" "$archive_gen" "$expect"; do
    [ -f "$f" ] || e2e_fail "$f is missing; build the windows and native presets first"
done

e2e_wine_env
e2e_loader_for "$exe" || e2e_fail "no Wine loader for $exe"
e2e_prefix "$windows"
unset ZELT_JOURNAL
export TZ=UTC

work="$windows/journal-cli-wine"
rm -rf "$work"
mkdir -p "$work/fill" "$work/out"
image="$work/archive.img"
"$archive_gen" -o "$image" --count 5 --seed 2 >/dev/null
"$expect" put "$image" 30 00 00 10 3000 3100 65535 65535 65535 65535
"$expect" put "$image" 31 00 00 8 2000 2100 65535 65535 65535 65535
journal="$work/journal.db"
"$driver" --archive "$image" --out "$work/fill" --serial SN-1 --journal "$journal" >/dev/null
want="$("$tool" export --journal "$journal" | sha256sum)"

# The program's default journal inside the prefix; one already there is
# kept aside and put back.
user="$(id -un)"
default_dir="$WINEPREFIX/drive_c/users/$user/AppData/Local/ZELT-12K"
default="$default_dir/journal.db"
[ -d "$WINEPREFIX/drive_c/users/$user/AppData/Local" ] ||
    e2e_fail "the prefix has no drive_c/users/$user/AppData/Local (LOCALAPPDATA)"
saved=""
if [ -e "$default" ]; then saved="$work/kept-journal.db"; mv "$default" "$saved"; fi
restore() { rm -f "$default"; [ -z "$saved" ] || mv "$saved" "$default"; }
trap restore EXIT
mkdir -p "$default_dir"
cp "$journal" "$default"

wine_tool() { (cd "$work" && "$e2e_loader" "$exe" "$@"); }

got="$(wine_tool export 2>"$work/default.err" | sha256sum)" || e2e_fail "export of the default journal failed: $(cat "$work/default.err")"
[ "$got" = "$want" ] || e2e_fail "the default journal's export differs from the native tool's"
grep -Fq 'читается журнал «C:\users\'"$user"'\AppData\Local\ZELT-12K\journal.db» (журнал программы по умолчанию)' "$work/default.err" ||
    e2e_fail "the tool does not say it read the default journal: $(cat "$work/default.err")"
e2e_log "no --journal: read $default, said so, the native tool's bytes"

wine_tool protocol 00010 >"$work/p10.html" 2>"$work/p10.err" || e2e_fail "protocol 00010: $(cat "$work/p10.err")"
grep -q 'Протокол испытания № 00010' "$work/p10.html" || e2e_fail "protocol 00010 is not test 10"
set +e
wine_tool protocol 65535 >/dev/null 2>"$work/p65535.err"; code=$?
set -e
[ "$code" = 2 ] || e2e_fail "protocol 65535: exit $code, not 2"
e2e_log "00010 is test 10; 65535 is a usage error (2)"
# Tests 8 and 10 assigned to the object «Т-1 Северная» in a journal of their own.
printf '8\t\t\tТ-1 Северная\t\tИванова\t215\n10\t\t\tТ-1 Северная\t\t\t\n' >"$work/lab.tsv"
mkdir -p "$work/fill-lab"
"$driver" --archive "$image" --out "$work/fill-lab" --samples "$work/lab.tsv" --object-norm 2000 \
    --journal "$work/lab.db" >/dev/null
for format in json html; do
    want_history="$("$tool" history --object "Т-1 Северная" --format "$format" --journal "$work/lab.db" | sha256sum)"
    got_history="$(wine_tool history --object "Т-1 Северная" --format "$format" --journal "$(e2e_winpath "$work/lab.db")" \
        2>"$work/history.err" | sha256sum)" || e2e_fail "history --format $format: $(cat "$work/history.err")"
    [ "$got_history" = "$want_history" ] || e2e_fail "history --format $format differs from the native tool's"
done
e2e_log "history of «Т-1 Северная»: the native tool's bytes in JSON and HTML"

before="$(sha256sum <"$journal") $(sha256sum <"$default")"
# journal option (empty: the default one) | target
cases=(
    "$(e2e_winpath "$journal")|$(e2e_winpath "$journal" | sed 's/journal\.db$/JOURNAL.DB/')"
    "$(e2e_winpath "$journal")|$(e2e_winpath "$work")\\fill\\..\\journal.db"
    "|$(e2e_winpath "$default")"
)
for c in "${cases[@]}"; do
    option="${c%%|*}" target="${c#*|}"
    set +e
    if [ -n "$option" ]; then
        wine_tool export --journal "$option" --out "$target" >/dev/null 2>"$work/out.err"
    else
        wine_tool export --out "$target" >/dev/null 2>"$work/out.err"
    fi
    code=$?
    set -e
    [ "$code" = 1 ] || e2e_fail "--out $target (journal ${option:-default}): exit $code, not 1"
    grep -q 'файл журнала испытаний' "$work/out.err" || e2e_fail "--out $target: $(cat "$work/out.err")"
done
[ "$(sha256sum <"$journal") $(sha256sum <"$default")" = "$before" ] || e2e_fail "a journal changed"
wine_tool export --out "$(e2e_winpath "$work/out")\\export.csv" 2>/dev/null || e2e_fail "--out a new file failed"
[ "$(sha256sum <"$work/out/export.csv")" = "$want" ] || e2e_fail "--out wrote other bytes"
[ "$(ls "$work/out")" = export.csv ] || e2e_fail "left beside the export: $(ls "$work/out")"
e2e_log "ok: --out refuses the journal by other letter case and path spellings, writes a new file and nothing else"

# The lab's writes: Cyrillic names typed on the command line reach the
# journal whole (as UTF-8), and the native tool reads them back.
lab="$work/lab.db"
cp "$journal" "$lab"
lab_win="$(e2e_winpath "$lab")"
wine_tool object set "Т-1 ПС Северная" --kind "трансформатор" --norm "30,5" --journal "$lab_win" 2>"$work/object.err" ||
    e2e_fail "object set: $(cat "$work/object.err")"
wine_tool assign 00010 --object "Т-1 ПС Северная" --operator "Иванов" --temperature "20,5" --journal "$lab_win" \
    2>"$work/assign.err" || e2e_fail "assign: $(cat "$work/assign.err")"
grep -Fq 'испытание 00010 отнесено к объекту «Т-1 ПС Северная»' "$work/assign.err" ||
    e2e_fail "assign said: $(cat "$work/assign.err")"
assigned="$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(
    "SELECT o.name, o.kind, o.norm_min_mean, t.operator, t.temperature FROM tests t JOIN objects o ON o.id = t.object_id"
    " WHERE t.test_number = 10").fetchall())' "$lab")"
[ "$assigned" = "[('Т-1 ПС Северная', 'трансформатор', 3050, 'Иванов', 205)]" ] ||
    e2e_fail "the journal holds: $assigned"
e2e_log "ok: object set and assign with Cyrillic names under Wine, kept as typed"
