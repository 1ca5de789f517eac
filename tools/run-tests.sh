#!/usr/bin/env bash
# Builds everything and runs every test: the Windows programs (x86_64 and
# i686), the native suite, then the Windows programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

for preset in windows windows-i686 native; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done
ctest --preset native
bash e2e/smoke/smoke.sh build/windows build/windows-i686
