# shellcheck shell=bash
# Scenario "journal": no apparatus, a journal prepared by zelt-journal-fill:
# the journal window from the main window's system menu, every test with its
# values, sorting, search, a Cyrillic sample name typed and saved, still
# there after the program starts again; under Wine the ways out as a user
# takes them: the copy read from the clipboard, the export through the real
# Save As dialog as CSV and as JSON, the protocol saved in the folder chosen
# last and opened in a stand-in browser (screenshots journal.png and
# journal-save-as.png).
#
# Sourced by run.sh (e2e/scenarios/run.sh journal), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

# The journal window's list in a dump-journal: [count, rows].
journal_rows_of() { jq -c 'first(.controls[] | select(.class == "SysListView32")) | .rows' "$1"; }
journal_count_of() { jq -r 'first(.controls[] | select(.class == "SysListView32")) | .count' "$1"; }

dump_journal() {  # name
    local file="$work/$1.json"
    drv dump-journal >"$file" || fail "dump-journal failed: $(head -c 300 "$file")"
    jq -e . "$file" >/dev/null || fail "the journal dump is no JSON: $(head -c 300 "$file")"
    echo "$file"
}

# The numbers of a dump's rows, one line.
journal_numbers() { jq -r 'first(.controls[] | select(.class == "SysListView32")) | [.rows[][0]] | join(" ")' "$1"; }

# The journal window's ways out: "Копировать испытание" read back from the
# clipboard; "Экспорт в CSV…" as CSV and then as its second file type, JSON;
# "Протокол испытания…" with a norm typed, saved in the folder chosen last
# and opened.  Everything read back against the oracle (journal_out_check.py).
# Under Wine as a user does it: the real Save As dialog, typed into after the
# click, and the shell opening the protocol in a stand-in browser that records
# what it was asked to open, then, with no program for .html, saved again and
# the one information message read (zelt-probe message-ok); headless, the
# dialog answered before the click.
# Test 00042 is selected, its sample NAME.
journal_ways_out() {  # name
    local dir="$work/out" dialog shown said folder
    rm -rf "$dir"
    mkdir -p "$dir"
    folder="$(e2e_winpath "$dir")"
    jq -c --arg name "$1" 'map(if .[0] == "00042" then .[2] = $name else . end)' "$work/expected.json" \
        >"$work/expected-now.json"
    local check=(python3 "$here/journal_out_check.py" --expect "$expect" --image "$jimage"
                 --rows "$work/expected-now.json" --apparatus "ЗЕЛТ-12К, зав. № 0001")
    shown="$(journal_numbers "$work/edited.json")"

    drv journal-click ${JOURNAL_Copy} >/dev/null || fail "no click on \"Копировать испытание\""
    if [ "$driver" = probe ]; then
        drv clipboard >"$work/clipboard.json" || fail "the clipboard cannot be read"
    else
        drv dump | jq .clipboard >"$work/clipboard.json" || fail "no dump"
    fi
    said="$("${check[@]}" clipboard "$work/clipboard.json" 00042)" || fail "$said"
    log "$said"

    if [ "$driver" = probe ]; then
        drv journal-click ${JOURNAL_Export} >/dev/null || fail "no click on \"Экспорт в CSV…\""
        dialog="$(drv save-dialog)" || fail "Export: $dialog"
        echo "$dialog" >"$work/save-dialog.json"
        same "Save As title" "$(jq -r .title <<<"$dialog")" "Экспорт в CSV"
        same "file name offered" "$(jq -r .file <<<"$dialog")" "Журнал испытаний.csv"
        same "file type offered" "$(jq -r .type <<<"$dialog")" "CSV для электронной таблицы (*.csv)"
        drv_screenshot "$out/journal-save-as.png"
        drv save-as "$folder\\Журнал.csv" >/dev/null || fail "Save As did not take the CSV's name"
        # A name without an extension: the dialog adds the chosen type's.
        drv journal-click ${JOURNAL_Export} >/dev/null || fail "no click on \"Экспорт в CSV…\""
        drv save-as "$folder\\Журнал" as 1 >/dev/null || fail "Save As did not take the JSON's name and type"
    else
        drv save-as "$dir/Журнал.csv" >/dev/null && drv journal-click ${JOURNAL_Export} >/dev/null &&
            drv save-as "$dir/Журнал.json" as 1 >/dev/null && drv journal-click ${JOURNAL_Export} >/dev/null ||
            fail "the exports were not made"
    fi
    [ -f "$dir/Журнал.csv" ] || fail "no CSV: $(ls "$dir")"
    said="$("${check[@]}" csv "$dir/Журнал.csv" "$shown")" || fail "$said"
    log "$said"
    [ -f "$dir/Журнал.json" ] || fail "no JSON: $(ls "$dir")"
    said="$("${check[@]}" json "$dir/Журнал.json" "$shown")" || fail "$said"
    log "$said"

    local html="$dir/Протокол 00042.html" opened i
    drv journal-norm "45,5" >/dev/null || fail "the norm cannot be typed"
    if [ "$driver" = probe ]; then
        # A new Wine prefix associates no program with .html (Windows always
        # does): .html to Wine's htmlfile class, whose winebrowser runs the
        # browsers listed under WineBrowser, here the stand-in; both removed after.
        printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$work/browser.txt" >"$work/browser.sh"
        chmod +x "$work/browser.sh"
        "$e2e_loader" reg add 'HKCR\.html' /ve /d htmlfile /f >/dev/null 2>&1 &&
            "$e2e_loader" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/browser.sh" /f >/dev/null 2>&1 ||
            fail "the browser stand-in cannot be set"
        drv journal-click ${JOURNAL_TestReport} >/dev/null || fail "no click on \"Протокол испытания…\""
        dialog="$(drv save-dialog)" || fail "Protocol: $dialog"
        same "protocol's file name offered" "$(jq -r .file <<<"$dialog")" "Протокол 00042.html"
        same "protocol's folder offered" "$(jq -r .folder <<<"$dialog")" "$folder"
        drv save-as >/dev/null || fail "Save As did not save the protocol"
        for i in $(seq 100); do [ -s "$work/browser.txt" ] && break; sleep 0.1; done
        "$e2e_loader" reg delete 'HKCU\Software\Wine\WineBrowser' /v Browsers /f >/dev/null 2>&1 || true
        "$e2e_loader" reg delete 'HKCR\.html' /f >/dev/null 2>&1 || true
        opened="$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(open(sys.argv[1]).read().strip()))' \
            "$work/browser.txt" 2>/dev/null)"
        same "the browser was asked to open" "$opened" "file://$(realpath "$html")"
        # No program for .html any more: the protocol is saved all the same,
        # and one information message (no box of the shell's own) says where.
        drv journal-click ${JOURNAL_TestReport} >/dev/null || fail "no click on \"Протокол испытания…\""
        drv save-as "$folder\\Без браузера.html" >/dev/null || fail "Save As did not save the second protocol"
        local message
        message="$(drv message-ok)" || fail "no message when no browser opened: $message"
        same "no browser: the message" "$(jq -r .text <<<"$message")" \
            "Протокол сохранён в файле «$folder\\Без браузера.html». Браузер для него в системе не найден: откройте файл в браузере сами."
        same "no browser: one message" "$(jq -r .more <<<"$message")" false
        [ -f "$dir/Без браузера.html" ] || fail "no protocol saved with no browser: $(ls "$dir")"
        log "no browser for .html: saved, and one message said where"
    else
        drv save-as "$html" >/dev/null && drv journal-click ${JOURNAL_TestReport} >/dev/null || fail "the protocol was not made"
        same "opened" "$(drv dump | jq -r '.opened[-1]')" "$html"
    fi
    [ -f "$html" ] || fail "no protocol in the folder chosen last: $(ls "$dir")"
    local mean verdict
    mean="$("$expect" view "$jimage" 42 | jq -r '."40119"')"
    verdict="$(awk -v m="${mean% кВ}" 'BEGIN { sub(",", ".", m); print (m + 0 >= 45.5) ? "соответствует" : "не соответствует" }')"
    for want in "Протокол испытания № 00042" "$1" "ЗЕЛТ-12К, зав. № 0001" \
        "среднее не менее 45,50 кВ (указана для протокола)<" "<th>Заключение</th><td><div class=\"name\">$verdict<"; do
        grep -qF "$want" "$html" || fail "the protocol lacks \"$want\""
    done
    log "protocol \"$(basename "$html")\" saved$(drv_has_screen && echo " in the folder chosen last") and opened; norm 45,5: $verdict"
}

scenario_journal() {
    begin journal
    # Sixteen tests with the statistics' edge cases (the five set by hand in
    # the shared image), first seen an hour apart from 2 March 2026 09:00 UTC.
    local jimage="$work/journal.img" db="$work/journal.db" first_seen=1772442000 step=3600
    "$native_build/tools/archive-gen/zelt-archive-gen" -o "$jimage" --count 12 --first-number 40 \
        --start-slot 2395 --empty 1 --seed 11 >/dev/null || fail "zelt-archive-gen failed"
    local slot
    for slot in 100 101 102 103 104; do
        dd if="$image" of="$jimage" bs=16 skip="$slot" seek="$slot" count=1 conv=notrunc status=none
    done
    printf '%s\n' "45 Масло трансформаторное ГК" "47 Масло турбинное Тп-22С" "9 Oil sample A" >"$work/samples.txt"
    "$native_build/tools/journal-fill/zelt-journal-fill" --journal "$db" --archive "$jimage" \
        --serial 0001 --time "$first_seen" --step "$step" --samples "$work/samples.txt" >"$work/fill.log" ||
        fail "zelt-journal-fill failed: $(cat "$work/fill.log")"
    "$expect" journal "$jimage" "$first_seen" "$step" >"$work/expected-rows.txt" || fail "zelt-expect journal failed"
    local tests
    tests="$(wc -l <"$work/expected-rows.txt")"
    # The expected rows with the samples filled in, as one JSON array.
    jq -sc --rawfile samples "$work/samples.txt" '
        ($samples | split("\n") | map(select(. != "") | capture("^(?<n>[0-9]+) (?<t>.*)$"))
         | map({key: (.n | tonumber | tostring), value: .t}) | from_entries) as $s
        | map(.[2] = ($s[(.[0] | tonumber | tostring)] // ""))' "$work/expected-rows.txt" >"$work/expected.json"

    # No apparatus at all: the journal needs none.
    sim_port="$(e2e_free_port)"
    sim_absent
    if [ "$driver" = probe ]; then export ZELT_JOURNAL="$(e2e_winpath "$db")"; else export ZELT_JOURNAL="$db"; fi
    drv_start "$work"
    drv journal >/dev/null || fail "the journal window did not open from the system menu"
    local d faults
    d="$(dump_journal opened)"
    same "journal caption" "$(jq -r .title "$d")" "Журнал испытаний"
    same "column titles" "$(jq -c 'first(.controls[] | select(.class == "SysListView32")) | .columns' "$d")" \
        '["Испытание №","Дата и время","Образец","Измерений","Среднее","Ср. кв. ошибка","Коэфф. вариации","Макс. напряжение","Скорость","Объект","Методика","Оператор","Температура, °C","Заключение","Достоверность"]'
    same "status line" "$(text_of "$d" ${JOURNAL_Status})" "Журнал ведётся: $ZELT_JOURNAL"
    same "rows" "$(journal_count_of "$d")" "$tests"
    # Every test with its values; newest first by default.
    # No test has an object, operator or temperature, and no norm judges them yet.
    faults="$(jq -rn --slurpfile d "$d" --slurpfile want "$work/expected.json" '
        ($want[0] | map(. + ["", "", "", "", "", ""]) | reverse) as $w
        | (first($d[0].controls[] | select(.class == "SysListView32")) | .rows) as $g
        | range(0; $w | length) as $i | select($g[$i] != $w[$i])
        | "row \($i): \($g[$i] | tojson), not \($w[$i] | tojson)"')"
    [ -z "$faults" ] || fail "journal rows: $faults"
    same "nothing selected, edits off" "$(jq -r '[.controls[] | select(.id == ($ENV.JOURNAL_Sample | tonumber) or .id == ($ENV.JOURNAL_Save | tonumber)) | .enabled] | join(" ")' "$d")" "false false"
    log "$tests tests newest first, every cell as computed; \"Журнал ведётся\""

    # Sorting: the test number ascending, then descending.
    local ascending
    ascending="$(jq -r '[.[][0]] | join(" ")' "$work/expected.json")"
    drv journal-sort 0 >/dev/null || fail "journal-sort 0 failed"
    d="$(dump_journal sorted-up)"
    same "sorted by number" "$(journal_numbers "$d")" "$ascending"
    drv journal-sort 0 >/dev/null || fail "journal-sort 0 failed"
    d="$(dump_journal sorted-down)"
    same "sorted by number, reversed" "$(journal_numbers "$d")" "$(tr ' ' '\n' <<<"$ascending" | tac | tr '\n' ' ' | sed 's/ $//')"
    # By sample, ascending: the empty ones first, the three names last.
    drv journal-sort 2 >/dev/null || fail "journal-sort 2 failed"
    d="$(dump_journal sorted-sample)"
    same "last rows by sample" "$(jq -r 'first(.controls[] | select(.class == "SysListView32")) | [.rows[-3:][][2]] | join("|")' "$d")" \
        "$(printf '%s\n' "Oil sample A" "Масло трансформаторное ГК" "Масло турбинное Тп-22С" | LC_ALL=C sort | paste -sd '|')"
    log "sorted by number both ways and by sample"

    # Search: Cyrillic text of any case, a test number, then nothing.
    drv journal-search "МАСЛО" >/dev/null || fail "journal-search failed"
    d="$(dump_journal search-sample)"
    same "search МАСЛО" "$(jq -r 'first(.controls[] | select(.class == "SysListView32")) | [.rows[][0]] | sort | join(" ")' "$d")" "00045 00047"
    drv journal-search "9" >/dev/null || fail "journal-search failed"
    d="$(dump_journal search-number)"
    # A number as typed: 9 itself and every number starting with 9, newest first.
    same "search 9" "$(journal_numbers "$d")" \
        "$(jq -r '[.[][0] | select((tonumber | tostring | startswith("9")) or startswith("9"))] | reverse | join(" ")' \
            "$work/expected.json")"
    drv journal-search "" >/dev/null || fail "journal-search failed"
    d="$(dump_journal search-cleared)"
    same "search cleared" "$(journal_count_of "$d")" "$tests"
    log "search \"МАСЛО\": 00045 00047; \"9\": the numbers starting with 9; cleared: $tests rows"

    # A sample name typed in Cyrillic and saved.
    local name="Проба №3, масло ГК (ёлка)"
    drv journal-edit 00042 sample "$name" >/dev/null || fail "journal-edit 00042 failed"
    d="$(dump_journal edited)"
    same "sample of 00042" "$(jq -r --arg n 00042 'first(.controls[] | select(.class == "SysListView32")) | first(.rows[] | select(.[0] == $n)) | .[2]' "$d")" "$name"
    same "sample edit" "$(text_of "$d" ${JOURNAL_Sample})" "$name"
    journal_ways_out "$name"
    drv journal-close >/dev/null || fail "journal-close failed"
    drv_close
    log "\"$name\" saved for test 00042; window and program closed"

    # Started again: the name is still there.
    drv_start "$work"
    drv journal >/dev/null || fail "the journal window did not open again"
    drv journal-select 00042 >/dev/null || fail "journal-select 00042 failed"
    d="$(dump_journal reopened)"
    same "sample of 00042 after the restart" "$(text_of "$d" ${JOURNAL_Sample})" "$name"
    same "rows after the restart" "$(journal_count_of "$d")" "$tests"
    faults="$(jq -rn --slurpfile d "$d" --slurpfile want "$work/expected.json" --arg name "$name" '
        ($want[0] | map(if .[0] == "00042" then .[2] = $name else . end) | reverse) as $w
        | (first($d[0].controls[] | select(.class == "SysListView32")) | .rows) as $g
        | range(0; $w | length) as $i | select($g[$i][:9] != $w[$i])
        | "row \($i): \($g[$i][:9] | tojson), not \($w[$i] | tojson)"')"
    [ -z "$faults" ] || fail "journal rows after the restart: $faults"
    # The norm kept, 45,5 kV, judges every test with a mean; none without
    # (the verdict: the list's 14th column, after the journal's nine and the
    # object, method, operator and temperature).
    faults="$(jq -r 'first(.controls[] | select(.class == "SysListView32")) | .rows[]
        | (.[4] | sub(" кВ$"; "") | sub(","; ".") | ltrimstr(" ")) as $mean
        | (if $mean == "" then "" elif ($mean | tonumber) >= 45.5 then "соответствует" else "не соответствует" end) as $want
        | select(.[13] != $want) | "\(.[0]): \(.[13] | tojson), not \($want | tojson)"' "$d")"
    [ -z "$faults" ] || fail "verdicts by the norm 45,5: $faults"
    log "after the restart: \"$name\" for 00042, every other cell as before"
    # The norm typed and the folder chosen last are kept in the journal.
    same "norm after the restart" "$(text_of "$d" ${JOURNAL_Norm})" "45,5"
    if [ "$driver" = probe ]; then
        drv journal-click ${JOURNAL_TestReport} >/dev/null || fail "no click on \"Протокол испытания…\""
        local dialog
        dialog="$(drv save-dialog)" || fail "Protocol after the restart: $dialog"
        same "folder offered after the restart" "$(jq -r .folder <<<"$dialog")" "$(e2e_winpath "$work/out")"
        drv save-cancel >/dev/null || fail "Save As did not close on Escape"
    fi
    log "after the restart: the norm 45,5 still there$(drv_has_screen && echo ", and the folder chosen last")"
    unset ZELT_JOURNAL
    finish
}
