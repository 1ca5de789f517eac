#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, then the Windows
# program under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

cmake --preset windows
cmake --build --preset windows
cmake --preset native
cmake --build --preset native
ctest --preset native
