#!/usr/bin/env bash
# The test report and the object history printed by a real browser: Debian's
# chromium, headless, prints two test reports to PDF (an ordinary test, and one
# with a 10 000-character sample name full of control characters and object,
# method and operator names of 1 000 characters) and one object's history;
# each must be one A4 page whose text holds the values the scenarios' oracle
# (zelt-expect) works out for the test, the lab's part and its verdicts.
# pdftoppm keeps a PNG of each page as a screenshot in WORK.
#
#   test_report_browser_test.sh DRIVER ARCHIVE_GEN EXPECT WORK
#
# Exit codes: 0 passed, 1 failed, 77 chromium is not installed (skipped).
set -euo pipefail
driver="$1" archive_gen="$2" expect="$3" work="$4"

browser="$(command -v chromium || true)"
if [ -z "$browser" ]; then
    echo "SKIP: chromium is not installed (Debian package chromium; tools/install-deps.sh)"
    exit 77
fi
for tool in pdfinfo pdftotext pdftoppm; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (Debian package poppler-utils)"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

image="$work/archive.img"
"$archive_gen" -o "$image" --count 20 --seed 3 >/dev/null
"$expect" put "$image" 30 12 c3 1234 5000 5100 5200 65535 65535 65535
"$expect" put "$image" 31 05 00 1235 3000 3100 3200 3300 3400 3500
"$expect" put "$image" 32 12 c3 1236 4000 4100 4200 65535 65535 65535
"$expect" put "$image" 33 12 c3 1237 5500 65535 65535 65535 65535 65535
long=""
for _ in $(seq 1250); do long+='Ж\x07<&>\t\n\x1b'; done  # 10 000 characters after unescaping
name="$(printf 'Ш<&>%.0s' $(seq 250))"  # 1 000 characters
object='Т-1 ПС Северная'
{
    printf '1234\t%s\t%s\t%s\t%s\t%s\t%s\n' 'Масло ГК <партия 7> & "Т"' 'Проба из бака №2' \
        "$object" 'Методика 1' 'Иванова И. И.' 215
    printf '1235\t%s\t%s\t%s\t%s\t%s\t%s\n' "$long" "$(printf 'примечание %.0s' $(seq 500))" \
        "$name" "$name" "$name" -125
    printf '1236\t\t\t%s\tМетодика 1\tПетров П. П.\t\n' "$object"
    printf '1237\t\t\t%s\t\t\t190\n' "$object"
} >"$work/samples.tsv"
"$driver" --archive "$image" --out "$work/out" --samples "$work/samples.tsv" --serial SN-1 \
    --norm 5000 --object-norm 5000 --max-range 5 --test-report 1234 --test-report 1235 \
    --history-report "$object"

sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)

# print NAME [HTML]: the test report of test NAME (or the page HTML) to
# WORK/test-report-NAME.pdf and .png; sets `text` to the PDF's text.
print() {
    local html="${2:-$work/out/Протокол $1.html}" pdf="$work/test-report-$1.pdf" info
    [ -f "$html" ] || { fail "$html was not written"; return 1; }
    HOME="$work" timeout 120 "$browser" --headless --disable-gpu --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$work/profile-$1" "${sandbox[@]}" --no-pdf-header-footer \
        --print-to-pdf-no-header --print-to-pdf="$pdf" "file://$html" >"$work/chromium-$1.log" 2>&1 ||
        { fail "chromium did not print $html (log: $work/chromium-$1.log)"; return 1; }
    info="$(pdfinfo "$pdf")"
    grep -Eq '^Pages: +1$' <<<"$info" || fail "test report $1 is not one page: $(grep Pages <<<"$info")"
    grep -Eq '^Page size: .*\(A4\)' <<<"$info" || fail "test report $1 is not A4: $(grep 'Page size' <<<"$info")"
    pdftoppm -png -r 100 -singlefile "$pdf" "$work/test-report-$1"
    text="$(pdftotext -layout "$pdf" -)"
}

has() {  # NUMBER TEXT
    grep -Fq -- "$2" <<<"$text" || fail "test report $1 lacks \"$2\""
}

# The view's texts of a test, as zelt-expect gives them (units kept, padding off).
view() { "$expect" view "$image" "$1" | jq -r ".\"$2\" // \"\"" | sed 's/^ *//'; }

if print 01234; then
    has 01234 "Протокол испытания № 01234"
    has 01234 "Аппарат: ZELT-12K, зав. № SN-1"
    has 01234 "$(date -u -d @$((1714557600 + 61 * 1234)) '+%d.%m.%Y %H:%M:%S')"
    has 01234 'Масло ГК <партия 7> & "Т"'
    has 01234 "Проба из бака №2"
    for id in 40112 40113 40114 40119 40120; do has 01234 "$(view 1234 $id)"; done
    coefficient="$(view 1234 40121 | sed 's/ *%//')"
    grep -Eq "Коэфф\. вариации +$coefficient ?%" <<<"$text" ||
        fail "test report 01234 lacks the coefficient $coefficient %"
    has 01234 "$(view 1234 40123)"
    has 01234 "$(view 1234 40125)"
    has 01234 "$(view 1234 40127)"
    has 01234 "$object"
    has 01234 "Методика 1"
    has 01234 "Иванова И. И."
    has 01234 "21,5 °C"
    has 01234 "среднее не менее"
    has 01234 "объекта)"
    grep -Eq "Заключение +соответствует" <<<"$text" || fail "test report 01234 lacks its verdict"
    has 01234 "серия достоверна"
    has 01234 "пунктир — норма"  # the chart's legend, printed below the chart
    has 01234 "Испытание провёл"
fi
if print 01235; then
    has 01235 "Протокол испытания № 01235"
    has 01235 "…"
    for id in 40112 40117 40119 40120; do has 01235 "$(view 1235 $id)"; done
    has 01235 "Ш<&>Ш<&>"
    has 01235 "-12,5 °C"
    grep -Eq "Заключение +не соответствует" <<<"$text" || fail "test report 01235 lacks its verdict"
    has 01235 "серия недостоверна"
    has 01235 "пунктир — норма"
    has 01235 "Испытание провёл"
fi
if print history "$work/out/История.html"; then
    has history "История испытаний объекта «$object»"
    has history "среднее не менее 50,00 кВ"
    for number in 01234 01236 01237; do has history "$number"; done
    has history "Петров П. П."
    has history "19,0 °C"
    has history "соответствует норме: 1; не соответствует: 1; без заключения: 1"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; PDFs and PNGs in $work"
    exit 1
fi
echo "ok: both test reports and the object history one A4 page each with the expected values;" \
    "screenshots: $work/test-report-01234.png, $work/test-report-01235.png, $work/test-report-history.png"
