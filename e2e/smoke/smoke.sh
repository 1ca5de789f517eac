#!/usr/bin/env bash
# Smoke run of the Windows program under Wine, with no apparatus attached.
#
#   e2e/smoke/smoke.sh [BUILD_DIR ...]
#
# Each BUILD_DIR is a Windows build (default: build/windows, and
# build/windows-i686 when it exists) holding ZELT-12K.exe (and
# ZELT-12K-demo.exe, when built) and zelt-probe.exe.  For every program found
# it starts the program in a private Wine prefix inside the build dir and
# checks, with zelt-probe, that
#   - the window appears with every control of template 100;
#   - before the first timer tick status part 0 shows the initial text and
#     the clock part is empty;
#   - about a second later part 0 shows the search text, part 2 is empty and
#     the clock in part 4 runs; the lamp is grey;
#   - the voltage panel has the background colour of the settings file (the
#     demo program runs with one, the real program without);
#   - a screenshot is saved (BUILD_DIR/smoke/<program>/<program>.png);
#   - the caption's close ends the program with exit code 0.
# Exits non-zero, with a message, on the first failure.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=smoke
# shellcheck source=../lib.sh
. "$repo/e2e/lib.sh"

log() { e2e_log "$@"; }
fail() { e2e_fail "$@"; }

case "${1:-}" in
    -h | --help) e2e_help; exit 0 ;;
    -*) e2e_usage_error "unknown option $1" ;;
esac
# Every build is checked before a display is started for them.
e2e_windows_builds "$@"
e2e_texts "${builds[0]}"
initial_text="$TEXT_StatusInitial"
search_text="$TEXT_Searching"

e2e_require jq:jq import:imagemagick
e2e_wine_env
# The demo program looks for the virtual apparatus on this port; keep it off
# any simulator that might be running on the default one.
export ZELT_SIM_PORT="${ZELT_SMOKE_SIM_PORT:-47899}"

# The program started last, ended on exit.
program_pid=""
stop_program() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid" 2>/dev/null || true
    fi
}
e2e_cleanup_hooks+=(stop_program)

e2e_virtual_display || true

# Status part N of a dump.
part() { jq -r ".status[$2] // \"<missing>\"" "$1"; }

clock_pattern='^[ 12][0-9]:[0-5][0-9]:[0-5][0-9]  $'

smoke_program() {  # build_dir program loader [backgroundColor]
    local build="$1" name="$2" loader="$3" colour="${4:-}"
    local exe="$build/$name.exe" work="$build/smoke/$name"
    local probe=("$loader" "$build/zelt-probe.exe")
    mkdir -p "$work"
    # The settings file in the working directory, or none: the voltage
    # panel's background shows which colour the program took.
    local background
    if [ -n "$colour" ]; then
        printf '[display]\r\nbackgroundColor=%s\r\n' "$colour" >"$work/ZELT_USB.ini"
        background="$(e2e_limited_colour "$colour")"
    else
        rm -f "$work/ZELT_USB.ini"
        background="$(e2e_limited_colour ff7811)"
    fi
    local dump1="$work/$name.dump1.json" dump2="$work/$name.dump2.json"
    local dump3="$work/$name.dump3.json" shot="$work/$name.png"
    rm -f "$dump1" "$dump2" "$dump3" "$shot"
    log "$name ($arch): start"

    # The probe waits for the window first, so that its first dump is taken
    # at once when the window shows, well before the first one-second tick.
    "${probe[@]}" --timeout 60 dump >"$dump1" &
    local probe_pid=$!
    sleep 1
    (cd "$work" && exec "$loader" "$exe") &
    program_pid=$!
    # A program that ends before its window shows fails at once, not after
    # the probe's time-out.
    while kill -0 "$probe_pid" 2>/dev/null; do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            local code=0
            wait "$program_pid" || code=$?
            program_pid=""
            kill "$probe_pid" 2>/dev/null || true
            fail "$name: the program ended (exit code $code) before its window appeared"
        fi
        sleep 0.2
    done
    wait "$probe_pid" || fail "$name: the window did not appear (zelt-probe dump failed)"

    jq -e . "$dump1" >/dev/null || fail "$name: the dump is no JSON: $(head -c 300 "$dump1")"
    [ "$(jq -r .title "$dump1")" = "ZELT-12K" ] || fail "$name: caption is $(jq -r .title "$dump1")"
    [ "$(jq '.controls | length' "$dump1")" = 61 ] ||
        fail "$name: $(jq '.controls | length' "$dump1") controls, not 61"
    [ "$(jq '.status | length' "$dump1")" = 5 ] ||
        fail "$name: $(jq '.status | length' "$dump1") status parts, not 5"
    [ "$(part "$dump1" 0)" = "$initial_text" ] ||
        fail "$name: before the first tick part 0 shows \"$(part "$dump1" 0)\""
    [ "$(part "$dump1" 1)" = "Аппарат:" ] || fail "$name: part 1 shows \"$(part "$dump1" 1)\""
    [ "$(part "$dump1" 3)" = "Время:" ] || fail "$name: part 3 shows \"$(part "$dump1" 3)\""
    [ -z "$(part "$dump1" 4)" ] || fail "$name: before the first tick the clock shows \"$(part "$dump1" 4)\""
    log "$name: window with 61 controls; part 0 \"$initial_text\" before the first tick"

    "${probe[@]}" check || fail "$name: the controls differ from template 100"

    "${probe[@]}" wait-status 0 "$search_text" 5 >/dev/null ||
        fail "$name: part 0 did not change to \"$search_text\""
    "${probe[@]}" dump >"$dump2" || fail "$name: second dump failed"
    [ -z "$(part "$dump2" 2)" ] || fail "$name: part 2 shows \"$(part "$dump2" 2)\" with no apparatus"
    [[ "$(part "$dump2" 4)" =~ $clock_pattern ]] || fail "$name: clock shows \"$(part "$dump2" 4)\""
    [ "$(jq -r .lamp "$dump2")" = grey ] || fail "$name: the lamp is $(jq -r .lamp "$dump2"), not grey"
    log "$name: part 0 \"$search_text\", part 2 empty, clock \"$(part "$dump2" 4)\", lamp grey"

    sleep 1.5
    "${probe[@]}" dump >"$dump3" || fail "$name: third dump failed"
    [[ "$(part "$dump3" 4)" =~ $clock_pattern ]] || fail "$name: clock shows \"$(part "$dump3" 4)\""
    [ "$(part "$dump3" 4)" != "$(part "$dump2" 4)" ] ||
        fail "$name: the clock stands at \"$(part "$dump3" 4)\""
    [ "$(part "$dump3" 0)" = "$search_text" ] || fail "$name: part 0 shows \"$(part "$dump3" 0)\""
    log "$name: the clock runs (\"$(part "$dump3" 4)\")"

    local pixel
    pixel="$("${probe[@]}" pixel 40109 7 10 | tr -d '\r')" || fail "$name: the panel cannot be sampled"
    [ "$pixel" = "$background" ] ||
        fail "$name: the voltage panel shows $pixel, not $background (settings: ${colour:-none})"
    log "$name: voltage panel background $pixel (settings: ${colour:-none})"

    import -window root "$shot" || fail "$name: screenshot failed"
    log "$name: screenshot $shot"

    "${probe[@]}" close >/dev/null || fail "$name: close did not end the program"
    local code=0
    wait "$program_pid" || code=$?
    program_pid=""
    [ "$code" = 0 ] || fail "$name: exit code $code, not 0"
    log "$name: closed, exit code 0"
}

ran=0
for build in "${builds[@]}"; do
    if ! e2e_loader_for "$build/zelt-probe.exe"; then
        log "SKIP $build"
        continue
    fi
    arch="$e2e_arch" loader="$e2e_loader"
    e2e_prefix "$build"

    found=0
    # The real program runs without a settings file, the demo with one.
    for run in "ZELT-12K|" "ZELT-12K-demo|ffff00"; do
        name="${run%%|*}"
        if [ -f "$build/$name.exe" ]; then
            smoke_program "$build" "$name" "$loader" "${run#*|}"
            found=1
            ran=$((ran + 1))
        fi
    done
    [ "$found" = 1 ] || fail "$build has neither ZELT-12K.exe nor ZELT-12K-demo.exe"
    "$e2e_wine_dir/wineserver" -w
done

[ "$ran" -gt 0 ] || fail "no program was run"
log "all $ran program runs passed"
