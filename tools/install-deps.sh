#!/usr/bin/env bash
# Installs what building, testing and running the program need on Debian 12.
# Safe to run again: only what is missing is installed.  Needs root (apt-get)
# when something is missing.
#
#   tools/install-deps.sh       (no arguments)
set -euo pipefail
case "${1:-}" in
    "") ;;
    -h | --help) sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"; exit 0 ;;
    *) echo "install-deps.sh: takes no arguments (usage: $0 --help)" >&2; exit 2 ;;
esac
packages=(
    g++ gcc make cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libasio-dev libcli11-dev
    mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    clang libclang-rt-14-dev
    wine64 wine32:i386 xvfb xauth x11-utils imagemagick jq bc locales
    tcl dpkg-dev xz-utils sqlite3
    python3 chromium poppler-utils
    nsis
    postgresql unixodbc unixodbc-dev odbc-postgresql
    libodbc2:i386 odbc-postgresql:i386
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

# SQLite's amalgamation from Debian's sqlite3 source package, made once and
# kept in the build tree (build/third_party/sqlite); CMake compiles it.
bash "$(dirname "${BASH_SOURCE[0]}")/fetch-sqlite.sh"
