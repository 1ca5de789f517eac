#!/bin/bash
# zelt-journal reads a journal and nothing else: a damaged, truncated,
# foreign, empty or missing file is an error naming the file (exit code not
# 0), and no file is made, converted, renamed or left beside it.
set -u
journal_cli=$1 fill=$2 archive_gen=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$archive_gen" -o "$work/archive.img" --count 300 --seed 4 >/dev/null || exit 1
"$fill" --journal "$work/good.db" --archive "$work/archive.img" --time 1700000000 >/dev/null || exit 1
size=$(stat -c %s "$work/good.db")
head -c $((size / 2)) "$work/good.db" >"$work/truncated.db"
head -c 8192 /dev/urandom >"$work/random.db"
printf 'номер;образец\n' >"$work/text.db"
: >"$work/empty.db"
sqlite_foreign=$work/foreign.db
"$fill" --journal "$sqlite_foreign" --archive "$work/archive.img" --rows 1 >/dev/null || exit 1
# the program's own file with a table of someone else's
python3 - "$sqlite_foreign" <<'PY' || exit 1
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE contacts(name TEXT)")
db.commit()
db.close()
PY

listing() { (cd "$work" && ls -A | sort && sha256sum -- *.db); }
before=$(listing)
for name in truncated random text empty foreign missing; do
    file=$work/$name.db
    for command in "export --format csv" "export --format json" "protocol 1"; do
        # shellcheck disable=SC2086
        "$journal_cli" $command --journal "$file" >"$work/out" 2>"$work/err"
        code=$?
        [ "$code" -ne 0 ] || fail "$name: $command exit code 0"
        grep -qF "$file" "$work/err" || fail "$name: $command does not name the file: $(cat "$work/err")"
        [ -s "$work/out" ] && fail "$name: $command wrote output"
        rm -f "$work/out" "$work/err"
    done
done
[ "$(listing)" = "$before" ] || fail "files changed: $(diff <(echo "$before") <(listing))"
"$journal_cli" export --format csv --journal "$work/good.db" >"$work/out" 2>/dev/null || fail "good journal: exit $?"
[ "$(wc -l <"$work/out")" -gt 1 ] || fail "good journal: no rows"
rm -f "$work/out"
[ "$(listing)" = "$before" ] || fail "reading the good journal changed files"
[ "$failures" -eq 0 ] && echo "ok: damaged, foreign, empty and missing journals refused, nothing changed"
exit $((failures > 0))
