#!/usr/bin/env bash
# The results library's file writes in the Windows build, under Wine: the
# Windows zelt-results-driver writes the exports and a test report (a Cyrillic
# file name) over longer files already there, and must leave exactly what the
# native build writes, with no temporary file beside them; a folder that is a
# file gives the error and exit code 1.
#
#   tests/results/wine_write_check.sh WINDOWS_BUILD NATIVE_BUILD
#
# Called by tools/run-tests.sh after the builds.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=results-wine
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"

windows="$(realpath "$1")" native="$(realpath "$2")"
exe="$windows/tools/results-driver/zelt-results-driver.exe"
driver="$native/tools/results-driver/zelt-results-driver"
archive_gen="$native/tools/archive-gen/zelt-archive-gen"
expect="$native/e2e/zelt-expect"
for f in "$exe" "$driver" "$archive_gen" "$expect"; do
    [ -x "$f" ] || [ -f "$f" ] || e2e_fail "$f is missing; build the windows and native presets first"
done

e2e_wine_env
e2e_loader_for "$exe" || e2e_fail "no Wine loader for $exe"
e2e_prefix "$windows"

work="$windows/results-wine"
rm -rf "$work"
mkdir -p "$work/native" "$work/wine"
image="$work/archive.img"
"$archive_gen" -o "$image" --count 30 --empty 2 --seed 5 >/dev/null
"$expect" put "$image" 40 12 c3 1234 5000 5100 5200 65535 65535 65535
printf '1234\t%s\t%s\n3\t%s\t\n' 'масло; "ГК"\nпартия' '=заметка' '@проба' >"$work/samples.tsv"
long=""
for _ in $(seq 2000); do long+='длинное имя '; done
printf '1234\t%s\t%s\n' "$long" "$long" >"$work/long.tsv"

args=(--utc-offset 180 --serial SN-1 --norm 5000 --test-report 1234)
"$driver" --archive "$image" --out "$work/native" --samples "$work/samples.tsv" "${args[@]}"

wine_driver() {  # SAMPLES OUT
    "$e2e_loader" "$exe" --archive "$(e2e_winpath "$image")" --out "$2" \
        --samples "$(e2e_winpath "$1")" "${args[@]}"
}
# First longer files, then the ordinary ones over them.
wine_driver "$work/long.tsv" "$(e2e_winpath "$work/wine")" || e2e_fail "the Windows driver failed (long texts)"
long_size=$(stat -c %s "$work/wine/export.csv")
wine_driver "$work/samples.tsv" "$(e2e_winpath "$work/wine")" || e2e_fail "the Windows driver failed"
[ "$(stat -c %s "$work/wine/export.csv")" -lt "$long_size" ] || e2e_fail "the second export is not the shorter"

want="$(cd "$work/native" && ls | sort)"
got="$(cd "$work/wine" && ls | sort)"
[ "$got" = "$want" ] || e2e_fail "files under Wine: $(echo $got), natively: $(echo $want)"
for f in "$work/native"/*; do
    cmp -s "$f" "$work/wine/$(basename "$f")" ||
        e2e_fail "$(basename "$f") written under Wine differs from the native one"
done
e2e_log "exports and test report replaced whole under Wine, identical to the native ones: $(echo $got)"

: >"$work/not-a-folder"
if wine_driver "$work/samples.tsv" "$(e2e_winpath "$work/not-a-folder")\\sub" 2>"$work/error.txt"; then
    e2e_fail "writing into a folder that is a file succeeded"
fi
grep -q "Не удалось записать файл" "$work/error.txt" || e2e_fail "no error text: $(cat "$work/error.txt")"
[ ! -s "$work/not-a-folder" ] || e2e_fail "the file in the folder's place changed"
e2e_log "a folder that cannot be written: $(head -n1 "$work/error.txt")"
