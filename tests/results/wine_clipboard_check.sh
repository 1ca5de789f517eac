#!/usr/bin/env bash
# "Копировать испытание" of the Windows program under Wine, read back from the
# clipboard: ZELT-12K-demo.exe downloads an archive from zelt-sim, the probe
# shows test 00003 and chooses the system-menu item, then reads
# CF_UNICODETEXT and compares it with the native results driver's clipboard
# text of that test (from the record alone: the journal is off, so no
# apparatus and no time).
#
#   tests/results/wine_clipboard_check.sh WINDOWS_BUILD NATIVE_BUILD
#
# Called by tools/run-tests.sh after the builds.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=results-clipboard
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"
[ "${1:-}" = --help ] && { e2e_help; exit 0; }

windows="$(realpath "$1")" native="$(realpath "$2")"
exe="$windows/ZELT-12K-demo.exe" probe="$windows/zelt-probe.exe"
sim="$native/sim/zelt-sim" archive_gen="$native/tools/archive-gen/zelt-archive-gen"
driver="$native/tools/results-driver/zelt-results-driver"
for f in "$exe" "$probe" "$sim" "$archive_gen" "$driver"; do
    [ -f "$f" ] || e2e_fail "$f is missing; build the windows and native presets first"
done
trap e2e_cleanup EXIT
e2e_wine_env
e2e_loader_for "$exe" || e2e_fail "no Wine loader for $exe"
e2e_prefix "$windows"
e2e_virtual_display || true

work="$windows/results-clipboard"
rm -rf "$work"
mkdir -p "$work/out"
"$archive_gen" -o "$work/archive.img" --count 12 --seed 9 >/dev/null
"$driver" --archive "$work/archive.img" --out "$work/out" >/dev/null

port="$(e2e_free_port)"
"$sim" --port "$port" --archive "$work/archive.img" </dev/null >"$work/sim.log" 2>&1 &
e2e_track $!
(cd "$work" && ZELT_SIM_PORT="$port" ZELT_JOURNAL=off exec "$e2e_loader" "$exe") >"$work/program.log" 2>&1 &
e2e_track $!
probe() { "$e2e_loader" "$probe" --timeout 60 "$@" | tr -d '\r'; }

shown=""
for _ in $(seq 60); do
    if probe select-test 00003 >/dev/null 2>&1; then shown=1; break; fi
    sleep 0.5
done
[ -n "$shown" ] || e2e_fail "test 00003 never appeared in the test list"
probe system-menu 32 >/dev/null || e2e_fail "system-menu failed"  # "Копировать испытание"
got=""
for _ in $(seq 20); do
    got="$(probe clipboard)"
    [ "$got" != null ] && break
    sleep 0.25
done
printf '%s\n' "$got" >"$work/clipboard.json"

# The driver's header and the row of 00003, with no apparatus and no time
# first seen.
want="$(python3 - "$work/out/clipboard.txt" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8", newline="").read().split("\r\n")
row = next(l for l in lines if l.startswith("00003\t")).split("\t")
row[1] = row[2] = ""
print(json.dumps(lines[0] + "\r\n" + "\t".join(row) + "\r\n", ensure_ascii=False))
PY
)"
[ "$got" = "$want" ] || e2e_fail "the clipboard holds $got, not $want"
probe close >/dev/null || e2e_fail "the program did not close"
e2e_log "ok: the clipboard holds test 00003 as the program copied it ($work/clipboard.json)"
