#!/usr/bin/env bash
# End-to-end scenarios: the program driven as a user would, against the
# virtual apparatus zelt-sim.
#
#   e2e/scenarios/run.sh [--driver probe|headless] [--program demo|real]
#                        [--locale en|ru] [--windows BUILD_DIR] [--native BUILD_DIR]
#                        [SCENARIO ...]
#
# probe (default): the program of the Windows build (default build/windows)
# under Wine, in the build's private prefix, on the display or on Xvfb,
# driven with zelt-probe.exe.  The program is
#   demo (default)  ZELT-12K-demo.exe against the native zelt-sim over the
#                   TCP loopback link, prefix BUILD_DIR/wineprefix
#   real            the unmodified ZELT-12K.exe on Wine's own HID stack: the
#                   virtual HID driver (zelt-vhid.sys, installed once into
#                   the prefix BUILD_DIR/wineprefix-vhid) serves zelt-sim.exe's
#                   apparatus; unplug and plug are zelt-vhid.exe's.  Needs an
#                   x86_64 build with tools/wine-hid and sim built.
# headless: zelt-headless of the native build (default build/native), the
# demo program's window code on the headless window system.  zelt-sim (for
# demo) and zelt-archive-gen come from the native build.  Scenarios
# (default: all, in this order): window archive parameters live-test replug
# journal journal-kept lab labdb; each is one file, e2e/scenarios/SCENARIO.sh, which
# says what it checks (listed below by --help).
# Each scenario ends with the caption's close (exit code 0) and, with probe, a
# screenshot of its end state: <out>/<scenario>.png, where <out> is
# BUILD_DIR/e2e/<driver>-<locale> (with real: BUILD_DIR/e2e/real-<locale>).
# Exits non-zero on the first failure.
# probe uses the display in DISPLAY, else Xvfb; ZELT_E2E_XVFB=1 takes Xvfb
# in any case (the scenarios click with the real mouse).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
E2E_NAME=e2e
# shellcheck source=../lib.sh
. "$repo/e2e/lib.sh"
# shellcheck source=driver.sh
. "$here/driver.sh"
# shellcheck source=sim.sh
. "$here/sim.sh"
# shellcheck source=checks.sh
. "$here/checks.sh"

all_scenarios=(window archive parameters live-test replug journal journal-kept lab labdb)
for s in "${all_scenarios[@]}"; do
    # shellcheck source=/dev/null
    . "$here/$s.sh"
done

# --help: the usage above, then what each scenario checks (its file's comment).
scenario_help() {
    e2e_help
    local s
    for s in "${all_scenarios[@]}"; do
        echo
        sed -n '2,/^\([^#]\|$\)/{/^#$/q;/^#/{s/^# \{0,1\}/  /;p}}' "$here/$s.sh"
    done
}

driver=probe
program=demo
locale_name=en
windows_build="$repo/build/windows"
native_build="$repo/build/native"
scenarios=()
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help) scenario_help; exit 0 ;;
        --driver) driver="$(e2e_value "$@")"; shift 2 ;;
        --program) program="$(e2e_value "$@")"; shift 2 ;;
        --locale) locale_name="$(e2e_value "$@")"; shift 2 ;;
        --windows) windows_build="$(e2e_value "$@")"; shift 2 ;;
        --native) native_build="$(e2e_value "$@")"; shift 2 ;;
        -*) e2e_usage_error "unknown option $1" ;;
        *) scenarios+=("$1"); shift ;;
    esac
done
[ ${#scenarios[@]} -gt 0 ] || scenarios=("${all_scenarios[@]}")
for s in "${scenarios[@]}"; do
    [[ " ${all_scenarios[*]} " == *" $s "* ]] || e2e_usage_error "unknown scenario $s (${all_scenarios[*]})"
done

case "$program" in
    demo) ;;
    real) [ "$driver" = probe ] || e2e_fail "--program real runs with --driver probe only" ;;
    *) e2e_usage_error "unknown program $program (demo or real)" ;;
esac
e2e_require jq:jq g++:g++
native_preset="$(e2e_preset_of "$native_build" native)"
[ "$program" = real ] || e2e_need_built "$native_build" "$native_preset" sim/zelt-sim
e2e_need_built "$native_build" "$native_preset" tools/archive-gen/zelt-archive-gen e2e/zelt-expect
e2e_need_built "$native_build" "$native_preset" tools/journal-fill/zelt-journal-fill
native_build="$(cd "$native_build" && pwd)"
# The control IDs by name, as the build wrote them (ID_NAME=ID; exported for
# jq's $ENV), and the texts the checks match (TEXT_NAME, USB_NAME).
for f in control_ids.sh window_texts.sh; do
    [ -f "$native_build/$f" ] || e2e_fail "no $native_build/$f: configure the native build again"
done
set -a
# shellcheck source=/dev/null
. "$native_build/control_ids.sh"
set +a
# shellcheck source=/dev/null
. "$native_build/window_texts.sh"

case "$driver" in
    probe)
        e2e_require import:imagemagick
        windows_preset="$(e2e_preset_of "$windows_build" windows)"
        e2e_need_built "$windows_build" "$windows_preset" zelt-probe.exe
        windows_build="$(cd "$windows_build" && pwd)"
        e2e_wine_env
        if [ "$program" = real ]; then
            program_exe="$windows_build/ZELT-12K.exe"
            for f in ZELT-12K.exe zelt-vhid.exe zelt-vhid.sys zelt-vhid.inf sim/zelt-sim.exe; do
                e2e_need_built "$windows_build" "$windows_preset" "$f"
            done
            e2e_loader_for "$windows_build/zelt-vhid.exe" || e2e_fail "no Wine for it"
            [ "$e2e_arch" = x86_64 ] || e2e_fail "--program real needs an x86_64 build (the driver is x86_64 only)"
            out="$windows_build/e2e/real-$locale_name"
        else
            e2e_need_built "$windows_build" "$windows_preset" ZELT-12K-demo.exe
            program_exe="$windows_build/ZELT-12K-demo.exe"
            out="$windows_build/e2e/$driver-$locale_name"
        fi
        e2e_loader_for "$program_exe" || e2e_fail "no Wine for it"
        ;;
    headless)
        e2e_need_built "$native_build" "$native_preset" app/headless/zelt-headless
        out="$native_build/e2e/$driver-$locale_name"
        ;;
    *) e2e_usage_error "unknown driver $driver (probe or headless)" ;;
esac
E2E_NAME="e2e $driver/$locale_name"
[ "$program" = demo ] || E2E_NAME="e2e $driver/$program/$locale_name"
mkdir -p "$out"
e2e_locale "$locale_name" "$out/.."
if [ "$driver" = probe ]; then
    [ "${ZELT_E2E_XVFB:-0}" = 1 ] && unset DISPLAY
    e2e_virtual_display || true
    if [ "$program" = real ]; then
        e2e_vhid_prefix "$windows_build"
    else
        e2e_prefix "$windows_build"
    fi
fi
e2e_cleanup_hooks+=(drv_stop sim_stop)

# ---- Tools and texts of the checks ------------------------------------------------

glyphs="$repo/resources/glyphs.bmp"
expect="$native_build/e2e/zelt-expect"
"$expect" selftest >/dev/null || e2e_fail "zelt-expect disagrees with the known statistics"

manufacturer="$USB_Manufacturer"  # the virtual apparatus's USB strings
product="$USB_Product"
initial_text="$TEXT_StatusInitial"
search_text="$TEXT_Searching"
lid_text="$TEXT_LidOpen"
test_running_text="$TEXT_TestRunning"
clock_pattern='^[ 12][0-9]:[0-5][0-9]:[0-5][0-9]  $'

# ---- The archive image -------------------------------------------------------------

# Twelve tests from slot 2395, so the walk wraps from slot 0 to 2399, one slot
# left empty and one number repeated; and five tests set by hand in slots
# 100 to 104 for the cases of the statistics: an empty measurement between two
# taken ones, the smallest values, a single measurement of 655,34 kV, six
# measurements with the "n( n-1 )" formula, and a measurement of 0.
image="$out/archive.img"
"$native_build/tools/archive-gen/zelt-archive-gen" -o "$image" --count 12 --first-number 40 \
    --start-slot 2395 --empty 1 --duplicates 1 --seed 7 >/dev/null || e2e_fail "zelt-archive-gen failed"
"$expect" put "$image" 100 9A 02 7 5000 65535 5200 65535 65535 65535
"$expect" put "$image" 101 C9 50 8 2 1 65535 65535 65535 65535
"$expect" put "$image" 102 D8 A5 9 65534 65535 65535 65535 65535 65535
"$expect" put "$image" 103 BD F9 10 1234 2345 3456 4567 5678 6789
"$expect" put "$image" 104 89 31 11 0 100 65535 65535 65535 65535
last_test="$("$expect" last "$image")"

# The other scenarios keep the journal where the program keeps it by default:
# under Wine inside the prefix; natively under a data folder of the run's own,
# never the user's.
export XDG_DATA_HOME="$out/xdg-data"

run_start=$SECONDS
e2e_log "driver $driver, program $program, locale $locale_name ($LANG), scenarios: ${scenarios[*]}"
for s in "${scenarios[@]}"; do
    "scenario_${s//-/_}"
done
e2e_log "all ${#scenarios[@]} scenarios passed in $((SECONDS - run_start)) s; output in $out"
