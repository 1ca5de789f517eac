#!/usr/bin/env bash
# Every scenario run of the test command (tools/run-tests.sh), after the
# native tests and the smoke run: the scenarios against zelt-headless, then
# against the demo program under Wine, x86_64 with an English locale and
# i686 with a Russian one, then against the unmodified ZELT-12K.exe (x86_64)
# on Wine's real HID stack with the virtual HID driver.  The Windows runs use Xvfb even where a display
# is set, since the scenarios click with the real mouse.
#
#   e2e/scenarios/all.sh        (no arguments; needs the native, windows and
#                                windows-i686 builds)
set -euo pipefail
case "${1:-}" in
    "") ;;
    -h | --help) sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"; exit 0 ;;
    *) echo "all.sh: takes no arguments (usage: $0 --help)" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
times=()
run() {  # label args...
    local label="$1" start=$SECONDS
    shift
    bash "$here/run.sh" "$@"
    times+=("$label $((SECONDS - start)) s")
}
run "headless/en" --driver headless --locale en --native "$repo/build/native"
ZELT_E2E_XVFB=1 run "probe/en x86_64" --driver probe --locale en --windows "$repo/build/windows"
ZELT_E2E_XVFB=1 run "probe/ru i686" --driver probe --locale ru --windows "$repo/build/windows-i686"
ZELT_E2E_XVFB=1 run "real/en x86_64" --driver probe --program real --locale en --windows "$repo/build/windows"
printf 'e2e: all scenario runs passed: %s\n' "$(IFS=,; echo "${times[*]}")"
