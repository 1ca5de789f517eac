#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, the same under
# the sanitizers, each fuzz target for a bounded time, then the Windows
# programs (x86_64 and i686) under Wine, planted DLLs beside the x86_64
# programs, and a soak of 100 unplug/replug cycles of the Windows program
# under Wine; the results library's file writes under Wine; the installers
# under Wine.
#
#   tools/run-tests.sh          (no arguments)
#
# Environment: ZELT_FUZZ_SECONDS, seconds per fuzz target (default 120).
# Takes about 40 minutes on 13 cores and leaves about 9 GB under build/ (rm -rf build
# removes it all; the README says what each folder holds).
set -euo pipefail
case "${1:-}" in
    "") ;;
    -h | --help) sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"; exit 0 ;;
    *) echo "run-tests.sh: takes no arguments (usage: $0 --help)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# The lab database's tests start their own PostgreSQL; here they fail, never skip, when it cannot start.
export ZELT_LABDB_REQUIRE=1

for preset in windows windows-i686 native native-asan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done
ctest --preset native
ctest --preset native-asan
bash tests/fuzz/run-fuzzers.sh "${ZELT_FUZZ_SECONDS:-120}"

bash e2e/smoke/smoke.sh build/windows build/windows-i686
bash e2e/planted-dll/run.sh build/windows
bash tests/results/wine_write_check.sh build/windows build/native
bash tests/results/wine_clipboard_check.sh build/windows build/native
bash tests/results/wine_journal_cli_check.sh build/windows build/native
bash tests/labdb/wine_check.sh build/windows build/windows-i686
bash tests/labdb/tls_check.sh build/native build/windows
bash e2e/wine-hid/run.sh build/windows
bash e2e/installer/run.sh build/windows build/windows-i686
bash e2e/scenarios/all.sh
bash bench/wine/measure.sh --soak-only
