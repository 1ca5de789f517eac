# shellcheck shell=bash
# Scenario "lab": the lab's own work from the journal window, with zelt-sim
# connected and a fresh journal: an object defined with its norm, a method
# taken from the parameter panel as the clicks there set it, the panel
# changed, the method applied (its parameters reach zelt-sim through the
# panel's own path), a test run with it, the operator chosen, the test
# assigned its object and oil temperature, its lab cells in the list (the
# object, method, operator, temperature, verdict and validity; the verdict's
# colour on the screen), the object's trend drawn with the point in the
# verdict's colour, the norm's line and the labels of its scale, norm and
# date (screenshot lab-trend.png), and the journal exported with it.
#
# Sourced by run.sh (e2e/scenarios/run.sh lab), with the helpers of
# checks.sh, driver.sh and sim.sh.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

lab_dump() {  # name
    local file="$work/$1.json"
    drv dump-journal >"$file" || fail "dump-journal failed: $(head -c 300 "$file")"
    echo "$file"
}

register_dump() {  # objects|methods name
    local file="$work/$2.json"
    drv dump-register "$1" >"$file" || fail "dump-register $1 failed: $(head -c 300 "$file")"
    echo "$file"
}

list_rows_of() { jq -c 'first(.controls[] | select(.class == "SysListView32")) | .rows' "$1"; }

# Waits until zelt-sim holds setup bytes A and B.
wait_setup() {  # A B what
    local deadline=$((SECONDS + 8))
    until sim_cmd status | grep -q "setup A=$1 B=$2"; do
        [ $SECONDS -lt $deadline ] || fail "$3: zelt-sim never took A=$1 B=$2 ($(sim_cmd status | grep setup))"
        sleep 0.3
    done
}

# Opens the objects or methods window with its button in the journal
# window.  Real input on a loaded machine may lose a click (the button takes
# the focus, the window never comes), so it is clicked again, at most three
# times; a second click shows the window already open.
open_register() {  # objects|methods BUTTON_ID caption
    local attempt
    for attempt in 1 2 3; do
        drv journal-click "$2" >/dev/null || fail "no click on \"$3\""
        drv dump-register "$1" >/dev/null 2>&1 && return 0
        log "the $1 window did not come after click $attempt on \"$3\""
    done
    drv_screenshot "$work/$1-not-open.png"
    fail "three clicks on \"$3\" and no $1 window"
}

# Chooses an entry of one of the journal window's combo boxes, with the
# click given again (at most three times) when real input on a loaded
# machine loses it.
choose() {  # ID TEXT what
    local attempt
    for attempt in 1 2 3; do
        drv journal-choose "$1" "$2" >/dev/null 2>&1 && return 0
        log "$3: not chosen at try $attempt"
    done
    fail "$3 cannot be chosen"
}

scenario_lab() {
    begin lab
    local db="$work/lab.db" d r
    if [ "$driver" = probe ]; then export ZELT_JOURNAL="$(e2e_winpath "$db")"; else export ZELT_JOURNAL="$db"; fi
    sim_start "$work" --archive "$image" --speed 20
    drv_start "$work"
    wait_connected
    wait_power_up_panel

    # The object, with a norm of 30 kV.
    local object="Т-1 ПС Северная" method="Пробой, 2 измерения"
    drv journal >/dev/null || fail "the journal window did not open"
    open_register objects "${JOURNAL_Objects}" "Объекты…"
    drv register-type objects ${REGISTER_Name} "$object" >/dev/null && drv register-type objects ${REGISTER_Kind} "трансформатор" >/dev/null &&
        drv register-type objects ${REGISTER_NormMean} "30" >/dev/null || {
        drv_screenshot "$work/objects-typed.png"
        fail "the object's fields cannot be typed"
    }
    drv register-click objects ${REGISTER_Save} >/dev/null || fail "no click on the object's \"Сохранить\""
    d="$(register_dump objects objects)"
    same "object saved" "$(text_of "$d" ${REGISTER_Status})" "Сохранено: «$object»."
    same "objects listed" "$(list_rows_of "$d")" "[[\"$object\",\"трансформатор\",\"\",\"\",\"\",\"30,00\",\"\"]]"
    drv register-click objects ${REGISTER_Close} >/dev/null || fail "the objects window did not close"
    log "object \"$object\" with the norm 30,00 kV"

    # The method: two measurements at 2,0 kV/s as the panel's clicks set them
    # (A=A9 B=31).  The journal window is closed while the main window is
    # clicked: it lies over the panel on the screen.
    drv journal-close >/dev/null || fail "the journal window did not close"
    drv updown ${ID_CountUpDown} down >/dev/null || fail "updown ${ID_CountUpDown} down failed"
    wait_setup A9 31 "two measurements"
    drv journal >/dev/null || fail "the journal window did not open again"
    open_register methods "${JOURNAL_Methods}" "Методики…"
    drv register-type methods ${REGISTER_Name} "$method" >/dev/null || fail "the method's name cannot be typed"
    drv register-click methods ${REGISTER_TakePanel} >/dev/null || fail "no click on \"Взять с панели главного окна\""
    drv register-click methods ${REGISTER_Save} >/dev/null || fail "no click on the method's \"Сохранить\""
    d="$(register_dump methods methods)"
    same "method saved" "$(text_of "$d" ${REGISTER_Status})" "Сохранено: «$method»."
    local parameters
    parameters="$(text_of "$d" ${REGISTER_Parameters})"
    same "method's parameters" "$parameters" "2 изм., 100 кВ, 2,0 кВ/сек, 1 мин, ( n-1 )"
    drv register-click methods ${REGISTER_Close} >/dev/null || fail "the methods window did not close"
    log "method \"$method\": $parameters"

    # The panel changed by a click (0,5 kV/s, A=89), then the method applied:
    # its parameters go out through the panel and zelt-sim takes them.
    drv journal-close >/dev/null || fail "the journal window did not close"
    drv click ${ID_Rate0} >/dev/null || fail "click ${ID_Rate0} failed"
    wait_setup 89 31 "0,5 kV/s"
    drv journal >/dev/null || fail "the journal window did not open again"
    choose "${JOURNAL_MethodChoice}" "$method" "the method"
    local mark
    mark="$(sim_mark)"
    drv journal-click ${JOURNAL_ApplyMethod} >/dev/null || fail "no click on \"Применить методику\""
    d="$(lab_dump applied)"
    [[ "$(text_of "$d" ${JOURNAL_Status})" == "Параметры методики «$method» установлены на панели главного окна."* ]] ||
        fail "after \"Применить методику\": $(text_of "$d" ${JOURNAL_Status})"
    wait_sim "$mark" "output report 01 04 A9 31" 3 "the method's parameters were not sent"
    wait_setup A9 31 "the method applied"
    d="$(dump method-on-panel)"
    same "2,0 kV/s on the panel" "$(checked_of "$d" ${ID_Rate2})" true
    same "count on the panel" "$(text_of "$d" ${ID_CountEdit})" "2"
    log "\"Применить методику\": 01 04 A9 31 sent through the panel, taken by zelt-sim"

    # The operator of the run, then a test run with the method.
    local operator="Иванова А. П."
    drv journal-type ${JOURNAL_Operator} "$operator" >/dev/null || fail "the operator cannot be typed"
    drv journal-close >/dev/null || fail "the journal window did not close"
    mark="$(sim_mark)"
    drv click ${ID_Start} >/dev/null || fail "click START failed"
    wait_sim "$mark" "output report 02 80 " 3 "START was not sent"
    local e n deadline=$((SECONDS + 60))
    until n="$("$native_build/tools/journal-cli/zelt-journal" export --format json --journal "$db" --out "$work/tests.json" \
        >/dev/null 2>&1 && jq -r '[.[] | select(.seenFrom == "running" and (.measurementsKv | map(select(. != null)) | length) == 2)][0].number // empty' \
        "$work/tests.json")" && [ -n "$n" ]; do
        [ $SECONDS -lt $deadline ] || fail "no test of two measurements journaled within 60 s"
        sleep 1
    done
    n="$(printf '%05d' "$n")"
    log "test $n run and journaled"

    # Assigned: the object and 20,5 °C; the method came with its parameters, the operator with the run.
    drv journal >/dev/null || fail "the journal window did not open again"
    drv journal-select "$n" >/dev/null || fail "journal-select $n failed"
    d="$(lab_dump selected)"
    same "the test's method, from its parameters" "$(text_of "$d" ${JOURNAL_MethodChoice})" "$method"
    same "the run's operator" "$(text_of "$d" ${JOURNAL_Operator})" "$operator"
    choose "${JOURNAL_ObjectChoice}" "$object" "the object"
    drv journal-type ${JOURNAL_Temperature} "20,5" >/dev/null || fail "the temperature cannot be typed"
    drv journal-click ${JOURNAL_Assign} >/dev/null || fail "no click on \"Назначить\""
    d="$(lab_dump assigned)"
    r="$(jq -c --arg n "$n" 'first(.controls[] | select(.class == "SysListView32")) | first(.rows[] | select(.[0] == $n))' "$d")"
    local mean verdict colour
    mean="$(jq -r '.[4]' <<<"$r")"
    verdict="$(awk -v m="${mean% кВ}" 'BEGIN { sub(",", ".", m); print (m + 0 >= 30) ? "соответствует" : "не соответствует" }')"
    # After the journal's nine: object, method, operator, temperature, verdict,
    # the series' validity (the method sets no rule for it: none).
    same "the lab's cells of $n" "$(jq -c '.[9:]' <<<"$r")" \
        "[\"$object\",\"$method\",\"$operator\",\"20,5\",\"$verdict\",\"\"]"
    if [ "$verdict" = "соответствует" ]; then colour=007F00; else colour=C00000; fi
    if [ "$driver" = probe ]; then
        # Drawn on the screen, once the row is no longer in the selection's colours.
        drv journal-select - >/dev/null || fail "the selection cannot be cleared"
        drv_screenshot "$work/verdict.png"
        [ "$(drv journal-colour ${JOURNAL_List} $colour | jq .count)" -gt 0 ] ||
            fail "the list shows no pixel of the verdict's colour $colour"
        drv journal-select "$n" >/dev/null || fail "journal-select $n failed"
    else
        same "the verdict's colour" "$(jq -r --arg n "$n" 'first(.controls[] | select(.class == "SysListView32"))
            | [.rows, .colours] | transpose | first(.[] | select(.[0][0] == $n)) | .[1][13]' "$d")" "$colour"
    fi
    log "test $n: mean $mean, \"$object\", \"$operator\", 20,5 °C: $verdict, in $colour"

    # The object's trend: the point in the verdict's colour, the norm's line.
    same "trend scale" "$(text_of "$d" ${JOURNAL_TrendScale} | sed 's/, шкала.*//')" "испытаний: 1"
    local marks norm labels
    marks="$(drv journal-colour ${JOURNAL_TrendChart} $colour | jq .count)" &&
        norm="$(drv journal-colour ${JOURNAL_TrendChart} FF8000 | jq .count)" || fail "the trend chart's pixels cannot be read"
    [ "$marks" -ge 25 ] || fail "the trend chart has $marks pixels of $colour, not the 7 x 7 mark"
    [ "$norm" -ge 100 ] || fail "the trend chart has $norm pixels of the norm's line"
    # The labels: the scale's values and the test's date (trend_chart::kAxisText).
    labels="$(drv journal-colour ${JOURNAL_TrendChart} 404040 | jq .count)" || fail "the trend chart's pixels cannot be read"
    [ "$labels" -ge 40 ] || fail "the trend chart has $labels pixels of its labels' colour"
    drv_screenshot "$out/lab-trend.png"
    log "trend: $(text_of "$d" ${JOURNAL_TrendScale}); the mark ($marks pixels of $colour), the norm's line and value ($norm), the labels ($labels)"

    # The export holds the test.
    local dir="$work/out"
    mkdir -p "$dir"
    if [ "$driver" = probe ]; then
        drv journal-click ${JOURNAL_Export} >/dev/null || fail "no click on \"Экспорт в CSV…\""
        drv save-as "$(e2e_winpath "$dir")\\Лаборатория.csv" >/dev/null || fail "Save As did not take the CSV's name"
    else
        drv save-as "$dir/Лаборатория.csv" >/dev/null && drv journal-click ${JOURNAL_Export} >/dev/null || fail "no export"
    fi
    deadline=$((SECONDS + 10))
    until [ -s "$dir/Лаборатория.csv" ]; do
        [ $SECONDS -lt $deadline ] || fail "no CSV: $(ls "$dir")"
        sleep 0.2
    done
    grep -q "$n" "$dir/Лаборатория.csv" || fail "the export lacks test $n"
    if head -1 "$dir/Лаборатория.csv" | grep -q "Объект"; then
        grep "$n" "$dir/Лаборатория.csv" | grep -qF "$object" || fail "the export's row of $n lacks \"$object\""
    fi
    log "exported with test $n"
    drv journal-close >/dev/null || fail "journal-close failed"
    unset ZELT_JOURNAL
    finish
}
