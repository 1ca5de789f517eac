#!/usr/bin/env bash
# Installs what building, testing and running the program need on Debian 12.
# Safe to run again: only what is missing is installed.
set -euo pipefail
packages=(
    g++ cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libasio-dev libcli11-dev
    mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    clang libclang-rt-14-dev
    wine64 wine32:i386 xvfb xauth x11-utils imagemagick jq bc locales
    python3 chromium poppler-utils
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    # The 32-bit Wine runs the i686 build of the program.
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
