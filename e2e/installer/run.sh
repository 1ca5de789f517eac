#!/usr/bin/env bash
# The Windows installers under Wine, as a lab's IT would use them.
#
#   e2e/installer/run.sh [BUILD_DIR ...]
#
# Each BUILD_DIR (default: build/windows, and build/windows-i686 when it
# exists) holds ZELT-12K-<version>-<arch>-installer.exe and its portable zip.
# The virtual HID driver and zelt-sim.exe come from build/windows (x86_64
# only), zelt-resdump, zelt-journal and zelt-archive-gen from build/native;
# makensis (Debian package nsis) makes an older installer from the same
# script.  This script builds nothing.  For each installer, in a fresh
# 64-bit Wine prefix (BUILD_DIR/installer-test/wineprefix, removed after a
# passing run):
#   - x86_64 only: the first page in English and in Russian, as the system's
#     language says (window title), screenshots first-page-en.png and
#     first-page-ru.png;
#   - the portable zip holds the same files as the installation;
#   - an older installer (version 0.0.1) installs silently (/S /DESKTOP):
#     exactly the programs, README.txt, ZELT_USB.ini and the licence notices
#     in Program Files (x86_64) or Program Files (x86) (i686), nothing of the
#     virtual apparatus; the Start-menu and desktop shortcuts point at
#     ZELT-12K.exe with the installation folder as working folder; the
#     uninstall key with its values in the 64-bit (x86_64) or 32-bit (i686)
#     registry view and not in the other;
#   - the installed ZELT-12K.exe, started through the Start-menu shortcut,
#     takes the edited ZELT_USB.ini of its folder (the voltage panel's
#     colour), finds the virtual apparatus through Wine's HID stack,
#     downloads the archive and journals it in the user's data folder;
#   - the current installer upgrades silently: the programs replaced, the
#     edited ZELT_USB.ini and the journal untouched, the key's version the
#     new one; the version information of the installed executables, the
#     uninstaller and the installer is the CMake project version;
#   - while the program runs, the installer and the uninstaller change
#     nothing and end with exit code 2 (or 3);
#   - the uninstaller (/S) removes the programs, the folder, the shortcuts
#     and the key, and keeps the journal; installed again, the uninstaller
#     with /REMOVEJOURNAL removes the journal too;
#   - x86_64 only: on 32-bit Windows (a fresh 32-bit prefix) the installer
#     refuses with exit code 2.
# Results: BUILD_DIR/installer-test/.  Exits non-zero with a message on the
# first failure.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=installer
# shellcheck source=../lib.sh
. "$repo/e2e/lib.sh"

case "${1:-}" in
    -h | --help) e2e_help; exit 0 ;;
    -*) e2e_usage_error "unknown option $1" ;;
esac
if [ $# -eq 0 ]; then
    set -- "$repo/build/windows"
    [ -d "$repo/build/windows-i686" ] && set -- "$@" "$repo/build/windows-i686"
fi

log() { e2e_log "$@"; }
fail() { e2e_fail "$@"; }

x64_build="$repo/build/windows"
native_build="$repo/build/native"
e2e_need_built "$x64_build" windows zelt-vhid.exe zelt-vhid.sys zelt-vhid.inf sim/zelt-sim.exe zelt-probe.exe
e2e_need_built "$native_build" native tools/resgen/zelt-resdump tools/journal-cli/zelt-journal \
    tools/archive-gen/zelt-archive-gen
e2e_require jq:jq import:imagemagick xwininfo:x11-utils makensis:nsis python3:python3 sha256sum:coreutils
e2e_wine_env
e2e_virtual_display || true

lnk_fields="$repo/e2e/installer/lnk_fields.py"
resdump="$native_build/tools/resgen/zelt-resdump"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZELT-12K'
manufacturer="Испытательная техника"
progress_id=40128
test_list_id=1002
voltage_panel_id=40109
older_version=0.0.1
# The voltage panel's colour the test writes into the installed settings file.
edited_colour=2e8b57

# The CMake project version a build was configured with.
project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# A Windows path of the prefix (C:\...) as a Unix path.
unix_path() {
    local rest="${1#?:\\}"
    printf '%s/drive_c/%s' "$WINEPREFIX" "${rest//\\//}"
}

wine_() { "$e2e_loader" "$@"; }
probe() { wine_ "$x64_build/zelt-probe.exe" "$@"; }
dump() { probe dump | tr -d '\r'; }
control() { jq -r --argjson id "$2" "[.controls[] | select(.id == \$id)][0].$3 // \"<missing>\"" <<<"$1"; }

# The uninstall key in registry view 32 or 64 as `reg query` lists it;
# status 1 when it is not there.
reg_key() { wine_ reg query "$uninstall_key" "/reg:$1" 2>/dev/null | tr -d '\r'; }
key_exists() { reg_key "$1" >/dev/null; }
# A value of a listing of reg_key.
reg_value() {  # LISTING NAME
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p" <<<"$1"
}

# Every file under a folder, relative and sorted.
file_list() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# The version information of a Windows executable matches VERSION.
check_version_info() {  # EXE VERSION
    local out
    out="$("$resdump" "$1")" || fail "zelt-resdump $1 failed"
    grep -qx "    FILEVERSION $2.0 PRODUCTVERSION $2.0" <<<"$out" ||
        fail "$(basename "$1"): the fixed version is not $2.0: $(grep -m1 FILEVERSION <<<"$out")"
    for key in FileVersion ProductVersion; do
        grep -qx "    $key = $2" <<<"$out" || fail "$(basename "$1"): $key is not $2"
    done
}

# The shortcut FILE starts ZELT-12K.exe of the installation in its folder.
check_shortcut() {  # FILE
    local fields
    [ -f "$1" ] || fail "no shortcut $1"
    fields="$(python3 "$lnk_fields" "$1")" || fail "cannot read the shortcut $1"
    [ "$(jq -r .target <<<"$fields")" = "$win_dir\\ZELT-12K.exe" ] ||
        fail "$(basename "$1"): target $(jq -r .target <<<"$fields"), not $win_dir\\ZELT-12K.exe"
    [ "$(jq -r .working_dir <<<"$fields")" = "$win_dir" ] ||
        fail "$(basename "$1"): working folder $(jq -r .working_dir <<<"$fields"), not $win_dir"
}

# An installation of VERSION: its files, shortcuts and uninstall key.
check_installed() {  # VERSION
    local version="$1" files expected
    files="$(file_list "$dir")"
    expected="$( (file_list "$stage"; echo uninstall.exe) | LC_ALL=C sort)"
    [ "$files" = "$expected" ] || fail "installed files differ from the staged ones:
$(diff <(echo "$expected") <(echo "$files"))"
    # The virtual apparatus and the test tools stay out.
    ! grep -qiE 'sim|demo|vhid|probe' <<<"$files" || fail "test tools installed: $files"
    while read -r f; do
        [ "$f" = ZELT_USB.ini ] || cmp -s "$stage/$f" "$dir/$f" || fail "installed $f differs from the build's"
    done < <(file_list "$stage")
    check_shortcut "$start_menu_link"

    key_exists "$view" || fail "no uninstall key in the $view-bit registry view"
    ! key_exists "$other_view" || fail "an uninstall key in the $other_view-bit registry view too"
    local key name value
    key="$(reg_key "$view")" || fail "the uninstall key cannot be read"
    while IFS='|' read -r name value; do
        [ "$(reg_value "$key" "$name")" = "$value" ] ||
            fail "uninstall key: $name is \"$(reg_value "$key" "$name")\", not \"$value\"; the key: $key"
    done <<EOF
DisplayName|ZELT-12K
DisplayVersion|$version
Publisher|ZELT-12K
DisplayIcon|$win_dir\\ZELT-12K.exe,0
InstallLocation|$win_dir
UninstallString|"$win_dir\\uninstall.exe"
QuietUninstallString|"$win_dir\\uninstall.exe" /S
NoModify|0x1
NoRepair|0x1
EOF
    # EstimatedSize: kilobytes, within a few per cent of the files' sizes.
    local size_kb actual_kb
    size_kb=$(($(reg_value "$key" EstimatedSize)))
    actual_kb=$(($(du -sb "$dir" | cut -f1) / 1024))
    [ "$size_kb" -gt $((actual_kb * 95 / 100)) ] && [ "$size_kb" -le $((actual_kb + 64)) ] ||
        fail "EstimatedSize is $size_kb KB, the files take $actual_kb KB"
    log "$arch $version: files, Start-menu shortcut (working folder $win_dir) and uninstall key ($view-bit view)"
}

# Nothing of the program left: folder, shortcuts, keys.
check_removed() {
    [ ! -e "$dir" ] || fail "the uninstaller left $dir: $(file_list "$dir" | tr '\n' ' ')"
    [ ! -e "$start_menu_link" ] || fail "the uninstaller left the Start-menu shortcut"
    [ ! -e "$desktop_link" ] || fail "the uninstaller left the desktop shortcut"
    ! key_exists 64 && ! key_exists 32 || fail "the uninstaller left the uninstall key"
}

# Runs the installer or uninstaller with ARGS and waits until every process
# of the prefix has ended (the uninstaller runs on as a copy of itself).
run_silent() {  # EXE ARGS...
    local code=0
    wine_ "$@" >>"$work/wine.log" 2>&1 || code=$?
    "$e2e_wine_dir/wineserver" -w
    [ "$code" = 0 ] || fail "$(basename "$1") $*: exit code $code"
}

# The window title of a running installer; empty when there is none yet.
installer_title() {
    xwininfo -root -tree 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "\([^"]*ZELT-12K[^"]*\)".*/\1/p' | head -n1
}

first_page() {  # LOCALE TITLE
    local title=""
    e2e_locale "$1" "$work"
    wine_ "$setup" >>"$work/wine.log" 2>&1 &
    local pid=$!
    for _ in $(seq 150); do
        title="$(installer_title)"
        [ -n "$title" ] && break
        sleep 0.2
    done
    sleep 1  # the page's controls are drawn after the title appears
    import -window root "$work/first-page-$1.png" || fail "screenshot failed"
    "$e2e_wine_dir/wineserver" -k
    wait "$pid" 2>/dev/null || true
    e2e_locale en "$work"
    [ "$title" = "$2" ] || fail "first page in $1: title \"$title\", not \"$2\""
    log "first page in $1: \"$title\", $work/first-page-$1.png"
}

# While the program runs, neither the installer nor the uninstaller (in
# place, _?=, so that its exit code is seen) changes anything, and both end
# with exit code 2 (they saw the program's window) or 3 (a file in use).
refused_while_running() {
    local code=0 uninstall_code=0
    wine_ "$setup" /S >>"$work/wine.log" 2>&1 || code=$?
    [ "$code" = 2 ] || [ "$code" = 3 ] || fail "the installer ended with exit code $code while the program runs"
    [ "$(stat -c %Y "$dir/ZELT-12K.exe")" = "$(date -d 2001-01-01 +%s)" ] || fail "the installer replaced the running program"
    # _?= takes the rest of the command line unquoted, which only a batch
    # file passes on as written.
    printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$win_dir" "$win_dir" \
        >"$WINEPREFIX/drive_c/uninstall-in-place.bat"
    wine_ cmd /c 'C:\uninstall-in-place.bat' >>"$work/wine.log" 2>&1 || uninstall_code=$?
    [ "$uninstall_code" = 2 ] || [ "$uninstall_code" = 3 ] ||
        fail "the uninstaller ended with exit code $uninstall_code while the program runs"
    key_exists "$view" && [ -f "$dir/ZELT-12K.exe" ] && [ -f "$start_menu_link" ] ||
        fail "the uninstaller removed parts of the installation while the program runs"
    log "$arch: while the program runs, the installer (exit code $code) and the uninstaller ($uninstall_code) leave everything as it is"
}

# The installed program through its Start-menu shortcut, against zelt-sim
# on the virtual HID driver: it must read the settings of its folder and
# download the archive.  Sets journal_file.
run_installed_program() {
    local link_win="C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\ZELT-12K.lnk"
    "$native_build/tools/archive-gen/zelt-archive-gen" -o "$work/archive.img" --count 20 --first-number 501 \
        --seed 3 >"$work/archive-gen.txt" 2>&1 || fail "zelt-archive-gen failed: $(cat "$work/archive-gen.txt")"
    sim_start "$work" --archive "$work/archive.img"
    wine_ start /wait "$link_win" >>"$work/program.log" 2>&1 &
    local program_pid=$!
    e2e_track "$program_pid"
    probe --timeout 60 wait-status 0 "$manufacturer" 30 >/dev/null ||
        fail "the installed program did not connect to the virtual apparatus: $(dump)"
    local pixel
    pixel="$(probe pixel "$voltage_panel_id" 7 10 | tr -d '\r')" || fail "the voltage panel cannot be sampled"
    [ "$pixel" = "$(e2e_limited_colour "$edited_colour")" ] ||
        fail "the voltage panel shows $pixel, not the installed ZELT_USB.ini's colour (working folder?)"
    local state deadline=$(($(date +%s) + 90))
    while :; do
        state="$(dump)"
        [ "$(control "$state" $progress_id position)" = 100 ] && break
        [ "$(date +%s)" -lt "$deadline" ] || fail "the download stands at $(control "$state" $progress_id position) %"
        sleep 0.5
    done
    tests=$(jq --argjson id "$test_list_id" '[.controls[] | select(.id == $id)][0].items | length' <<<"$state")
    [ "$tests" = 20 ] || fail "the test list holds $tests tests, not 20"
    import -window root "$work/installed-program.png" || fail "screenshot failed"
    refused_while_running
    probe close >/dev/null || fail "close did not end the installed program"
    wait "$program_pid" || true
    sim_stop
    journal_file="$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/ZELT-12K/journal.db')"
    [ -f "$journal_file" ] || fail "no journal in the user's data folder"
    local rows
    rows="$("$native_build/tools/journal-cli/zelt-journal" export --format json --journal "$journal_file" |
        jq length)" || fail "zelt-journal cannot read the journal"
    [ "$rows" = 20 ] || fail "the journal holds $rows tests, not 20"
    log "$arch: started through its shortcut, panel $pixel from its folder's ZELT_USB.ini, 20 tests downloaded and journaled"
}

# The x86_64 installer on 32-bit Windows: it says so and installs nothing
# (exit code 2).  In a fresh 32-bit prefix, removed afterwards.
refused_on_32_bit() {
    local code=0
    e2e_loader_for "$setup" || fail "no 32-bit Wine for the installer"
    e2e_prefix "$work" wineprefix-win32
    wine_ "$setup" /S >>"$work/wine.log" 2>&1 || code=$?
    [ "$code" = 2 ] || fail "on 32-bit Windows the x86_64 installer ended with exit code $code, not 2"
    [ ! -e "$(unix_path 'C:\Program Files\ZELT-12K')" ] || fail "the x86_64 installer installed on 32-bit Windows"
    "$e2e_wine_dir/wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    log "x86_64 installer on 32-bit Windows: refused, nothing installed"
}

installer_test() {  # BUILD
    local build="$1" version
    version="$(project_version "$build")"
    [ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
    case "$(e2e_pe_machine "$build/ZELT-12K.exe")" in
        8664) arch=x86_64 ;;
        014c) arch=i686 ;;
        *) fail "$build/ZELT-12K.exe is no x86_64 or i686 program" ;;
    esac
    local base="ZELT-12K-$version-$arch"
    setup="$build/$base-installer.exe"
    stage="$build/installer/$base"
    [ -f "$setup" ] && [ -f "$build/$base-portable.zip" ] && [ -d "$stage" ] ||
        fail "no $base-installer.exe and portable zip in $build; build it with: $(e2e_build_hint "$(e2e_preset_of "$build" windows)")"
    case "$arch" in
        x86_64) win_dir='C:\Program Files\ZELT-12K' view=64 other_view=32 ;;
        i686) win_dir='C:\Program Files (x86)\ZELT-12K' view=32 other_view=64 ;;
        *) fail "unknown architecture $arch" ;;
    esac
    work="$build/installer-test"
    rm -rf "$work"
    mkdir -p "$work"
    log "$arch: $(basename "$setup")"

    # The portable copy: the installation's files in one folder.
    local zipped
    zipped="$(python3 -c 'import sys, zipfile; [print(n) for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")]' \
        "$build/$base-portable.zip" | sed "s|^$base/||" | LC_ALL=C sort)"
    [ "$zipped" = "$(file_list "$stage")" ] || fail "the portable zip holds other files than the installation"

    # A fresh 64-bit prefix with the virtual HID driver (x86_64 only), on
    # which the i686 installer and program run as 32-bit processes.
    e2e_loader_for "$x64_build/zelt-vhid.exe" || fail "no 64-bit Wine"
    e2e_prefix "$work"
    dir="$(unix_path "$win_dir")"
    start_menu_link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZELT-12K.lnk"
    desktop_link="$WINEPREFIX/drive_c/users/Public/Desktop/ZELT-12K.lnk"

    if [ "$arch" = x86_64 ]; then
        first_page en "ZELT-12K $version Setup"
        first_page ru "Установка ZELT-12K $version"
    fi
    e2e_vhid "$x64_build" install "$(e2e_winpath "$x64_build")" >"$work/vhid-install.txt" ||
        fail "installing the virtual HID driver failed: $(cat "$work/vhid-install.txt")"

    # ---- An older version, then the program run from its shortcut ----
    local older="$work/ZELT-12K-$older_version-$arch-installer.exe"
    makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION=$older_version -DARCH="$arch" -DSTAGE="$stage" \
        -DOUTFILE="$older" -DICON="$repo/resources/app.ico" "$repo/installer/zelt.nsi" >"$work/makensis.log" 2>&1 ||
        fail "makensis failed for the older installer: $(tail -n 5 "$work/makensis.log")"
    run_silent "$older" /S /DESKTOP
    check_installed "$older_version"
    check_shortcut "$desktop_link"

    printf '[display]\r\nbackgroundColor=%s\r\n' "$edited_colour" >"$dir/ZELT_USB.ini"
    touch -d 2001-01-01 "$dir/ZELT-12K.exe" "$dir/ZELT_USB.ini"
    local settings
    settings="$(sha256sum <"$dir/ZELT_USB.ini")"
    run_installed_program
    local journal
    journal="$(sha256sum <"$journal_file")"

    # ---- Upgrade in place ----
    run_silent "$setup" /S
    check_installed "$version"
    [ "$(stat -c %Y "$dir/ZELT-12K.exe")" != "$(date -d 2001-01-01 +%s)" ] || fail "the upgrade left the old ZELT-12K.exe"
    [ "$(sha256sum <"$dir/ZELT_USB.ini")" = "$settings" ] || fail "the upgrade changed the edited ZELT_USB.ini"
    [ "$(stat -c %Y "$dir/ZELT_USB.ini")" = "$(date -d 2001-01-01 +%s)" ] || fail "the upgrade rewrote ZELT_USB.ini"
    [ "$(sha256sum <"$journal_file")" = "$journal" ] || fail "the upgrade changed the journal"
    check_shortcut "$desktop_link"
    for exe in "$dir/ZELT-12K.exe" "$dir/zelt-journal.exe" "$dir/uninstall.exe" "$setup"; do
        check_version_info "$exe" "$version"
    done
    log "$arch: upgraded from $older_version to $version in place: programs replaced, ZELT_USB.ini and journal kept; version information $version"

    # ---- Uninstall, keeping the journal, then removing it ----
    run_silent "$(unix_path "$win_dir\\uninstall.exe")" /S
    check_removed
    [ "$(sha256sum <"$journal_file" 2>/dev/null)" = "$journal" ] || fail "the uninstaller changed or removed the journal"
    log "$arch: uninstalled: no file, shortcut or key left; the journal kept"

    run_silent "$setup" /S
    check_installed "$version"
    run_silent "$(unix_path "$win_dir\\uninstall.exe")" /S /REMOVEJOURNAL
    check_removed
    [ ! -e "$(dirname "$journal_file")" ] || fail "/REMOVEJOURNAL left $(ls "$(dirname "$journal_file")")"
    log "$arch: uninstalled with /REMOVEJOURNAL: the journal's folder is gone too"

    "$e2e_wine_dir/wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    [ "$arch" != x86_64 ] || refused_on_32_bit
}

# zelt-sim.exe on the driver's pipe, as the scenarios start it.
program=real windows_build="$x64_build"
# shellcheck source=../scenarios/sim.sh
. "$repo/e2e/scenarios/sim.sh"

for build in "$@"; do
    build="$(cd "$build" 2>/dev/null && pwd)" || fail "no build folder $build"
    installer_test "$build"
done
log "all installer checks passed"
