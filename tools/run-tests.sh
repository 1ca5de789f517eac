#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, the same under
# the sanitizers, each fuzz target for a bounded time, then the Windows
# programs (x86_64 and i686) under Wine, and a soak of 100 unplug/replug
# cycles of the Windows program under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

for preset in windows windows-i686 native native-asan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done
ctest --preset native
ctest --preset native-asan
bash tests/fuzz/run-fuzzers.sh "${ZELT_FUZZ_SECONDS:-120}"

bash e2e/smoke/smoke.sh build/windows build/windows-i686
bash e2e/wine-hid/run.sh build/windows
bash e2e/scenarios/all.sh
bash bench/wine/measure.sh --soak-only
