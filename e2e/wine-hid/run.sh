#!/usr/bin/env bash
# The unmodified ZELT-12K.exe against the virtual apparatus on Wine's real HID
# stack: SetupAPI enumeration, CreateFile, HidD_*, Wine's own HidP_* parser,
# overlapped ReadFile/WriteFile.
#
#   e2e/wine-hid/run.sh [BUILD_DIR [PROGRAM]]
#
# BUILD_DIR (default build/windows) is an x86_64 Windows build holding
# ZELT-12K.exe, zelt-probe.exe, zelt-vhid.exe, zelt-vhid.sys, zelt-vhid.inf
# and zelt-sim.exe (zelt-archive-gen.exe and zelt-hid-enum.exe are used when
# there).  PROGRAM, when given, is another ZELT-12K.exe to run instead of
# BUILD_DIR's, e.g. the i686 build, which then runs as a 32-bit process on
# the 64-bit prefix's HID stack.  This script builds nothing.  In a private Wine prefix inside
# BUILD_DIR/wine-hid it installs the virtual HID driver, starts zelt-sim
# serving the driver's pipe, starts ZELT-12K.exe and checks with zelt-probe:
#   - the status bar shows the apparatus's manufacturer and product strings;
#   - the archive download reaches 100 % and the test list is filled;
#   - unplugging the device (DIF_REMOVE) brings "Поиск аппарата", replugging
#     connects again;
#   - a click on a rate button makes zelt-sim receive 01 04 A B;
#   - closing the window ends the program with exit code 0;
#   - the program's journal (a file of this run's own) keys the downloaded
#     tests by the driver's serial string, read through
#     HidD_GetSerialNumberString (checked with zelt-journal.exe when built);
# and, around that, that both ends of the driver's pipe refuse malformed
# messages and that an unplug ends a pending read at once.
# It also records where Wine's HID stack differs from our descriptor parser
# for this device (report lengths, caps, values), what WriteFile reports as
# written, and which string IDs the HID stack asked the driver for, in
# BUILD_DIR/wine-hid/findings.txt, and saves a screenshot there.
# Exits non-zero with a message on the first failure.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=wine-hid
# shellcheck source=../lib.sh
source "$repo/e2e/lib.sh"

case "${1:-}" in
    -h | --help) e2e_help; exit 0 ;;
    -*) e2e_usage_error "unknown option $1" ;;
esac
[ $# -le 2 ] || e2e_usage_error "at most BUILD_DIR and PROGRAM"

progress_id=40128
test_list_id=1002
rate_05_id=40106  # "0,5 kV/s"
# The apparatus powers up with setup bytes AA 31 (3 measurements, 2.0 kV/s,
# 1 minute, 100 kV); choosing 0.5 kV/s (rate index 0) keeps the rest.
expected_parameters="01 04 8A 31"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
started_at=$(now_ms)
log() {
    local t=$(($(now_ms) - started_at))
    e2e_log "$(printf '[%3d.%01ds] %s' $((t / 1000)) $((t % 1000 / 100)) "$*")"
}
fail() { e2e_fail "$@"; }

e2e_require jq:jq import:imagemagick
e2e_wine_env

hint="build it with: $(e2e_build_hint windows)"
build="$(cd "${1:-$repo/build/windows}" 2>/dev/null && pwd)" || fail "no build dir ${1:-$repo/build/windows}; $hint"
e2e_texts "$build"
manufacturer="$USB_Manufacturer"
product="$USB_Product"
search_text="$TEXT_Searching"

# A file of the build, wherever its folder put it.
find_built() {
    local name="$1" candidate
    for candidate in "$build/$name" "$build/sim/$name" "$build/tools/archive-gen/$name" \
        "$build/hid/win32/$name" "$build/tools/wine-hid/$name" "$build/tools/journal-cli/$name"; do
        [ -f "$candidate" ] && { echo "$candidate"; return 0; }
    done
    return 1
}
if [ -n "${2:-}" ]; then
    [ -f "$2" ] || fail "no program $2"
    program="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
else
    program="$(find_built ZELT-12K.exe)" || fail "$build has no ZELT-12K.exe; $hint"
fi
probe_exe="$(find_built zelt-probe.exe)" || fail "$build has no zelt-probe.exe; $hint"
vhid_exe="$(find_built zelt-vhid.exe)" || fail "$build has no zelt-vhid.exe; $hint"
sim_exe="$(find_built zelt-sim.exe)" || fail "$build has no zelt-sim.exe; $hint"
find_built zelt-vhid.sys >/dev/null || fail "$build has no zelt-vhid.sys; $hint"
find_built zelt-vhid.inf >/dev/null || fail "$build has no zelt-vhid.inf; $hint"
archive_gen="$(find_built zelt-archive-gen.exe)" || archive_gen=""
hid_enum="$(find_built zelt-hid-enum.exe)" || hid_enum=""
driver_dir="$(dirname "$(find_built zelt-vhid.sys)")"

# The driver is x86_64, so the prefix is 64-bit; a 32-bit program runs on it
# through the 32-bit loader.
e2e_loader_for "$program" || fail "no Wine loader for $program"
program_loader="$e2e_loader" program_arch="$e2e_arch"
e2e_loader_for "$vhid_exe" || fail "no Wine loader for $vhid_exe"
[ "$e2e_arch" = x86_64 ] || fail "$build is no x86_64 build (the driver is x86_64 only)"
wine="$e2e_loader"

work="$build/wine-hid"
mkdir -p "$work"
rm -f "$work"/*.json "$work"/*.png "$work"/*.txt "$work"/*.log "$work/sim.in"

e2e_virtual_display || true

vhid() { "$wine" "$vhid_exe" "$@"; }
probe() { "$wine" "$probe_exe" "$@"; }
dump() { probe dump | tr -d '\r'; }
part() { jq -r ".status[$2] // \"<missing>\"" <<<"$1"; }
control() { jq -r --argjson id "$2" "[.controls[] | select(.id == \$id)][0].$3 // \"<missing>\"" <<<"$1"; }
item_count() { jq --argjson id "$test_list_id" '[.controls[] | select(.id == $id)][0].items | length' <<<"$1"; }
sim() { printf '%s\n' "$*" >&3; }
# zelt-sim's output so far, without the line ends' carriage returns.
sim_log() { tr -d '\r' <"$work/sim.log"; }
# Waits until the sim's log has a line matching $1 (grep -E), at most $2 s.
wait_sim_line() {
    local deadline=$(($(date +%s) + $2))
    while ! sim_log | grep -E "$1" >/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
elapsed_ms() { echo $(($(now_ms) - $1)); }

# ---- A fresh prefix with the virtual HID driver --------------------------------
rm -rf "$work/wineprefix"
e2e_prefix "$work" wineprefix
log "prefix ready"

vhid install "$(e2e_winpath "$driver_dir")" >"$work/install.txt" 2>&1 ||
    fail "installing the driver failed: $(cat "$work/install.txt")"
vhid wait present 10 >>"$work/install.txt" 2>&1 ||
    fail "the apparatus's HID interface did not appear: $(cat "$work/install.txt")"
log "driver installed: $(tail -n1 "$work/install.txt" | tr -d '\r')"

# Before zelt-sim serves the pipe: the driver's data path on its own, its
# refusal of malformed messages, and an unplug with a read pending.
vhid pipe-check driver >"$work/pipe-check-driver.txt" 2>&1 ||
    fail "the driver's pipe check failed: $(cat "$work/pipe-check-driver.txt")"
pending_read_line="$(grep -o 'a pending read ended.*' "$work/pipe-check-driver.txt" | tr -d '\r')"
log "driver pipe check passed: $(grep -c '^refused' "$work/pipe-check-driver.txt") malformed messages refused; $pending_read_line"

# ---- The virtual apparatus on the driver's pipe -----------------------------------
sim_args=(--pipe zelt-vhid --port 0)
expected_tests=""
if [ -n "$archive_gen" ]; then
    # A known archive: 60 tests numbered 101 to 160, wrapping past slot 2399.
    "$wine" "$archive_gen" -o "$(e2e_winpath "$work/archive.img")" --count 60 --first-number 101 \
        --start-slot 2380 --seed 7 >"$work/archive-gen.txt" 2>&1 ||
        fail "zelt-archive-gen failed: $(cat "$work/archive-gen.txt")"
    sim_args+=(--archive "$(e2e_winpath "$work/archive.img")")
    expected_tests=60
    log "archive image: 60 tests (zelt-archive-gen)"
else
    log "archive: zelt-sim's generated one (no zelt-archive-gen.exe)"
fi
mkfifo "$work/sim.in"
exec 3<>"$work/sim.in"
"$wine" "$sim_exe" "${sim_args[@]}" <&3 >"$work/sim.log" 2>&1 &
sim_pid=$!
e2e_track "$sim_pid"
wait_sim_line 'pipe: apparatus opened for the driver' 15 ||
    fail "zelt-sim did not serve the driver: $(sim_log)"
log "zelt-sim serves the driver's pipe"

# ---- The program ---------------------------------------------------------------
mkdir -p "$work/program"
rm -f "$work/journal.db"*
journal_exe="$(find_built zelt-journal.exe)" || journal_exe=""
(cd "$work/program" && ZELT_JOURNAL="$(e2e_winpath "$work/journal.db")" exec "$program_loader" "$program") &
program_pid=$!
e2e_track "$program_pid"
connect_started=$(now_ms)
probe --timeout 30 wait-status 0 "$manufacturer" 20 >/dev/null ||
    fail "part 0 did not show the manufacturer string: $(dump)"
connect_ms=$(elapsed_ms "$connect_started")
state="$(dump)"
[ "$(part "$state" 2)" = "$product" ] || fail "part 2 shows \"$(part "$state" 2)\", not \"$product\""
log "$program_arch program connected in $connect_ms ms: part 0 \"$manufacturer\", part 2 \"$product\""

download_started=$(now_ms)
deadline=$(($(date +%s) + 90))
while :; do
    state="$(dump)"
    [ "$(control "$state" $progress_id position)" = 100 ] && break
    [ "$(date +%s)" -lt "$deadline" ] ||
        fail "the download stands at $(control "$state" $progress_id position) %"
    sleep 0.5
done
download_ms=$(elapsed_ms "$download_started")
tests=$(item_count "$state")
[ "$tests" -gt 0 ] || fail "the download reached 100 % but the test list is empty"
[ -z "$expected_tests" ] || [ "$tests" = "$expected_tests" ] ||
    fail "the test list holds $tests tests, not $expected_tests"
log "download at 100 % after $download_ms ms; $tests tests listed"
import -window root "$work/connected.png" || fail "screenshot failed"
log "screenshot $work/connected.png"

# ---- Unplug and replug -------------------------------------------------------------
unplug_started=$(now_ms)
vhid unplug >"$work/unplug.txt" 2>&1 || fail "unplug failed: $(cat "$work/unplug.txt")"
unplug_call_ms=$(elapsed_ms "$unplug_started")
probe wait-status 0 "$search_text" 5 >/dev/null ||
    fail "after the unplug part 0 shows \"$(part "$(dump)" 0)\""
unplug_ms=$(elapsed_ms "$unplug_started")
state="$(dump)"
[ -z "$(part "$state" 2)" ] || fail "after the unplug part 2 shows \"$(part "$state" 2)\""
[ "$(jq -r .lamp <<<"$state")" = grey ] || fail "after the unplug the lamp is $(jq -r .lamp <<<"$state")"
log "unplugged (DIF_REMOVE took $unplug_call_ms ms): \"$search_text\" after $unplug_ms ms, part 2 empty"

replug_started=$(now_ms)
vhid replug >"$work/replug.txt" 2>&1 || fail "replug failed: $(cat "$work/replug.txt")"
probe wait-status 0 "$manufacturer" 10 >/dev/null ||
    fail "after the replug part 0 shows \"$(part "$(dump)" 0)\""
replug_ms=$(elapsed_ms "$replug_started")
state="$(dump)"
[ "$(part "$state" 2)" = "$product" ] || fail "after the replug part 2 shows \"$(part "$state" 2)\""
log "replugged: connected again after $replug_ms ms"

# ---- A parameter click -------------------------------------------------------------
probe click $rate_05_id >/dev/null || fail "the click on the 0,5 kV/s button failed"
wait_sim_line "output report $expected_parameters \.\.\. \(64 bytes\)" 5 ||
    fail "zelt-sim received no \"$expected_parameters\" after the click: $(sim_log | grep 'output report' || true)"
sleep 2.5  # the apparatus takes the values; the program stops sending them
count1=$(sim_log | grep -c "output report $expected_parameters")
sleep 2.5
count2=$(sim_log | grep -c "output report $expected_parameters")
[ "$count1" = "$count2" ] || fail "the program still sends the parameters after the apparatus took them"
sim sent
zeros="$(printf ' 00%.0s' $(seq 60))"
wait_sim_line "\] $expected_parameters$zeros\$" 5 ||
    fail "zelt-sim's sent list lacks \"$expected_parameters\" + 60 zero bytes"
log "click on 0,5 kV/s: zelt-sim received $expected_parameters ($count2 time(s)), then no more"

# ---- What Wine's HID stack does ----------------------------------------------------------
vhid compare >"$work/compare.txt" 2>&1 || fail "zelt-vhid compare failed: $(cat "$work/compare.txt")"
differences=$(grep -o 'differences: [0-9]*' "$work/compare.txt" | tr -dc 0-9)
write_line="$(vhid write 02 04 2>&1 | tr -d '\r')" || fail "zelt-vhid write failed: $write_line"
if [ -n "$hid_enum" ]; then
    "$wine" "$hid_enum" >"$work/zelt-hid-enum.txt" 2>&1 || log "zelt-hid-enum.exe exited non-zero"
fi

# ---- Close ---------------------------------------------------------------------
close_line="$(probe close | tr -d '\r')" || fail "close did not end the program: $close_line"
code=0
wait "$program_pid" || code=$?
[ "$code" = 0 ] || fail "exit code $code, not 0"
log "closed by the caption's close ($close_line), exit code 0"

# The serial the driver presents (tools/wine-hid: "0000"), as the journal
# keyed the downloaded tests by it.
if [ -n "$journal_exe" ]; then
    "$wine" "$journal_exe" export --format json --journal "$(e2e_winpath "$work/journal.db")" \
        --out "$(e2e_winpath "$work/journal.json")" >"$work/journal-export.txt" 2>&1 ||
        fail "zelt-journal export failed: $(cat "$work/journal-export.txt")"
    serials="$(jq -r '[.[].serial] | unique | map(tostring) | join(",")' "$work/journal.json")" ||
        fail "the journal export is no JSON: $(head -c 300 "$work/journal.json")"
    journaled=$(jq length "$work/journal.json")
    [ "$serials" = "0000" ] || fail "the journal's rows carry the serials \"$serials\", not \"0000\""
    [ "$journaled" -gt 0 ] || fail "the journal holds no rows"
    log "journal: $journaled rows, all under the serial \"0000\" from HidD_GetSerialNumberString"
else
    log "journal serial not checked: no zelt-journal.exe in $build"
fi

# With the driver gone, zelt-sim's end of the pipe must refuse malformed
# messages too.
vhid unplug >>"$work/unplug.txt" 2>&1 || fail "the last unplug failed: $(cat "$work/unplug.txt")"
vhid pipe-check apparatus >"$work/pipe-check-apparatus.txt" 2>&1 ||
    fail "zelt-sim's pipe check failed: $(cat "$work/pipe-check-apparatus.txt")"
refusals=$(sim_log | grep -c -e 'pipe: refused a message' -e 'pipe: the driver speaks protocol version 9')
[ "$refusals" = 5 ] || fail "zelt-sim logged $refusals refusals of the 5 malformed messages"
log "zelt-sim's pipe check passed: 5 malformed messages refused"
sim quit
wait "$sim_pid" 2>/dev/null || true

strings_asked="$(sim_log | grep -o 'driver: string [0-9]*'  | awk '{print $3}' | sort -n | uniq -c |
    awk '{printf "%s%s x%s", sep, $2, $1; sep=", "}')"
{
    echo "Wine's HID stack and the virtual apparatus ($(date -u +%FT%TZ), $("$wine" --version))"
    echo "Program: $program ($program_arch)"
    echo
    echo "Timings: connect $connect_ms ms, download to 100 % $download_ms ms,"
    echo "  unplug to \"$search_text\" $unplug_ms ms (DIF_REMOVE call $unplug_call_ms ms),"
    echo "  replug to connected $replug_ms ms, whole run $(elapsed_ms "$started_at") ms"
    echo
    echo "String IDs the HID stack asked the driver for (ID x times): ${strings_asked:-none}"
    echo "Unplug with a read pending and no report coming: $pending_read_line"
    echo "WriteFile of a 64-byte output report: $write_line"
    echo "Output packets as hidclass hands them to the minidriver:"
    sim_log | grep -o 'driver: output packet.*' | sed 's/^/  /' || true
    echo "Other requests the driver did not support:"
    sim_log | grep -o 'driver: request.*' | sort -u | sed 's/^/  /' || echo "  none"
    echo
    echo "Wine's parser against ours for the apparatus's descriptor: $differences difference(s)"
    sed 's/^/  /' "$work/compare.txt"
} >"$work/findings.txt"
log "findings in $work/findings.txt ($differences parser difference(s); $write_line)"
log "passed"
