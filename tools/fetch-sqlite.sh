#!/usr/bin/env bash
# Makes SQLite's single-file amalgamation (sqlite3.c, sqlite3.h) from Debian's
# own `sqlite3` source package, with Debian's patches applied, so that the
# native and the Windows builds compile one and the same SQLite.  Debian has
# no mingw build of SQLite, hence the source.
#
# The deb-src entry lives in a scratch folder and apt is pointed at it alone:
# the system's own lists are not touched.  Idempotent: when the amalgamation
# is already there, nothing is done.
#
#   tools/fetch-sqlite.sh [OUTPUT_DIR]     (default: build/third_party/sqlite)
#
# Needs: apt-get, dpkg-source (dpkg-dev), tclsh (tcl), a host C compiler, make.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build/third_party/sqlite}"
if [ -s "$out/sqlite3.c" ] && [ -s "$out/sqlite3.h" ] && [ -s "$out/VERSION" ]; then
    echo "SQLite amalgamation present: $out ($(cat "$out/VERSION"))"
    exit 0
fi

scratch="$(dirname "$out")/sqlite-src"
rm -rf "$scratch"
mkdir -p "$scratch/sources" "$scratch/lists/partial" "$scratch/download"

# The same URIs, suites and key as the system's Debian entries, as deb-src.
system_sources=/etc/apt/sources.list.d/debian.sources
if [ -r "$system_sources" ]; then
    awk '
        /^Types:/ { print "Types: deb-src"; next }
        /^Components:/ { print; next }
        /^(URIs|Suites|Signed-By):/ { print; next }
        /^[[:space:]]*$/ { print; next }
    ' "$system_sources" > "$scratch/sources/debian-src.sources"
else
    cat > "$scratch/sources/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi

apt_options=(
    -o Dir::Etc::SourceList=/dev/null
    -o "Dir::Etc::SourceParts=$scratch/sources"
    -o "Dir::State::Lists=$scratch/lists"
    -o "Dir::Cache=$scratch/cache"
)
mkdir -p "$scratch/cache/archives/partial"
apt-get "${apt_options[@]}" -q update
(cd "$scratch/download" && apt-get "${apt_options[@]}" -q source --download-only sqlite3)

dsc="$(ls "$scratch"/download/sqlite3_*.dsc | head -n 1)"
version="$(basename "$dsc" .dsc)"
version="${version#sqlite3_}"
# Unpacks the upstream tarball and applies Debian's patches.
(cd "$scratch" && dpkg-source --no-check -x "$dsc" tree >/dev/null)

mkdir -p "$scratch/tree/bld"
(cd "$scratch/tree/bld" && ../configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)

mkdir -p "$out"
cp "$scratch/tree/bld/sqlite3.c" "$scratch/tree/bld/sqlite3.h" "$out/"
echo "$version" > "$out/VERSION"
rm -rf "$scratch"
echo "SQLite amalgamation made from Debian's sqlite3 $version: $out"
