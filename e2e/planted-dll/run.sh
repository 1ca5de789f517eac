#!/usr/bin/env bash
# Planted DLLs: the Windows programs under Wine must load no DLL that
# someone put into the program's folder.
#
#   e2e/planted-dll/run.sh [BUILD_DIR ...]
#
# Each BUILD_DIR is a Windows build (default: build/windows, and
# build/windows-i686 when it exists) with zelt-probe.exe and ZELT-12K.exe
# and/or ZELT-12K-demo.exe.  For every program found:
#   1. it copies the program into a scratch folder (BUILD_DIR/planted-dll/
#      <program>), runs it there to its window and past its first one-second
#      tick (the first search loads the HID libraries), with Wine's loader
#      trace (WINEDEBUG=+loaddll), closes it, and lists every DLL it loaded;
#   2. for each listed DLL it plants a tiny DLL of that name in the scratch
#      folder (built here with mingw-w64 from planted.c; on attach it leaves
#      NAME.loaded beside itself), tells Wine to prefer a native DLL of that
#      name (WINEDLLOVERRIDES=NAME=n,b: otherwise Wine takes its builtin one
#      whatever is in the folder), runs the program the same way and checks
#      that the planted DLL was not loaded: no marker file and no loader
#      trace line naming the scratch folder.
# A planted DLL that is loaded fails the run, except for the exclusions
# below, which are run and reported all the same ("loaded (excluded)").
#
# Exclusions (each still planted, run and reported as "loaded (excluded:
# REASON)" when it is loaded):
#  - "before start": the DLLs the loader resolves before the program's first
#    instruction, the program's import table (gdi32, kernel32, msvcrt,
#    user32, and ws2_32 in the demo) and, in turn, the import tables of
#    Wine's DLLs of those names (computed here with objdump).  Only the
#    linker flag --dependent-load-flag (GNU ld from 2.43; Debian 12 has 2.40)
#    or the system keeps those to the system directory; on Windows the
#    system's KnownDLLs list does.  Wine with a native override takes them
#    from the program's folder.  (comctl32 is not in the import table: the
#    program loads it after restricting the search, so that the DLLs its
#    start loads, uxtheme and the display driver, are covered too.)
#    ZELT_PLANTED_STRICT=1 checks all of these like any other DLL.
#  - "Wine's start" (the list wine_start below): DLLs that Wine's DLLs of
#    the import table load by name in their own start, before the program's
#    first instruction (user32 loads imm32).  On Windows imm32 is one of the
#    KnownDLLs.
#  - "Wine's own late load" (the list wine_late below): DLLs that Wine's own
#    DLLs load after comctl32's start, not the program: combase and ole32
#    (and rpcrt4, which they import) and msimg32.  Wine's loader took them
#    from the program's folder although the process had restricted the
#    search with SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); the
#    program names none of them.  Not tried on Windows, where combase, ole32
#    and rpcrt4 are KnownDLLs.
# Every other DLL must not be loaded: those are the ones that the program's
# SetDefaultDllDirectories call keeps out (uxtheme, winex11.drv, ...).
#
# Exits non-zero, with a message, on the first program that loads a planted
# DLL it should not have.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=planted-dll
# shellcheck source=../lib.sh
. "$repo/e2e/lib.sh"

log() { e2e_log "$@"; }
fail() { e2e_fail "$@"; }

case "${1:-}" in
    -h | --help) e2e_help; exit 0 ;;
    -*) e2e_usage_error "unknown option $1" ;;
esac
e2e_windows_builds "$@"
e2e_texts "${builds[0]}"
search_text="$TEXT_Searching"

e2e_wine_env
base_overrides="$WINEDLLOVERRIDES"
# The demo searches for the virtual apparatus here; nothing listens.
ZELT_SIM_PORT="$(e2e_free_port)"
export ZELT_SIM_PORT

program_pid=""
stop_program() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid" 2>/dev/null || true
    fi
}
e2e_cleanup_hooks+=(stop_program)
e2e_virtual_display || true

# The DLLs the loader resolves before the program's first instruction: the
# executable's import table and, in turn, the import tables of Wine's DLLs
# of those names (in WINE_DLLS), lower case, one a line.  Delay imports are
# not followed: they are loaded by name when first called.
import_closure() {  # EXE
    local todo seen="" dll
    todo="$("$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')"
    while [ -n "$todo" ]; do
        dll="$(head -n1 <<<"$todo")"
        todo="$(tail -n +2 <<<"$todo")"
        grep -qxF "$dll" <<<"$seen" && continue
        seen+="$dll"$'\n'
        [ -f "$wine_dlls/$dll" ] || continue
        todo+=$'\n'"$("$objdump" -p "$wine_dlls/$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')"
        todo="$(sed '/^$/d' <<<"$todo")"
    done
    sort -u <<<"$seen" | sed '/^$/d'
}

# Runs the program in DIR with the loader trace into LOG and the given
# overrides; waits for its window and its first search, then closes it.
# Returns 0 when the window came and the program ended with 0, else 1.
run_once() {  # DIR EXE LOG OVERRIDES
    local dir="$1" exe="$2" trace="$3" overrides="$4"
    (cd "$dir" && WINEDEBUG=+pid,+loaddll WINEDLLOVERRIDES="$overrides" exec "$loader" "$exe" 2>"$trace") &
    program_pid=$!
    "$loader" "$build/zelt-probe.exe" --timeout 15 wait-status 0 "$search_text" 15 >/dev/null 2>&1 &
    local probe_pid=$! ok=1
    # A program that ends before its window shows (a planted DLL it could
    # not use) is not waited for.
    while kill -0 "$probe_pid" 2>/dev/null; do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            kill "$probe_pid" 2>/dev/null || true
            break
        fi
        sleep 0.1
    done
    wait "$probe_pid" || ok=0
    if [ "$ok" = 1 ]; then
        "$loader" "$build/zelt-probe.exe" --timeout 15 close >/dev/null 2>&1 || ok=0
    fi
    [ "$ok" = 1 ] || stop_program
    local code=0
    wait "$program_pid" || code=$?
    program_pid=""
    [ "$ok" = 1 ] && [ "$code" = 0 ]
}

# The paths of the modules that the program's own process loaded, as the
# loader trace of LOG shows them (lower case, single backslashes).  Wine's
# services started by the first run write to the same log under other
# process ids; the program's process is the one that loaded EXE_NAME.
program_loads() {  # LOG EXE_NAME
    local exe pid
    exe="$(tr 'A-Z' 'a-z' <<<"$2")"
    local lines
    lines="$(sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:trace:loaddll:.*Loaded L"\([^"]*\)".*/\1 \2/p' "$1" |
        sed 's/\\\\/\\/g' | tr 'A-Z' 'a-z')"
    pid="$(grep -F "\\$exe" <<<"$lines" | head -n1 | cut -d' ' -f1)"
    [ -n "$pid" ] || return 0
    grep "^$pid " <<<"$lines" | cut -d' ' -f2- || true
}

check_program() {  # NAME
    local name="$1" exe_name="$1.exe"
    local work="$build/planted-dll/$name"
    rm -rf "$work"
    mkdir -p "$work"
    cp "$build/$exe_name" "$work/"
    local exe="$work/$exe_name" win_work
    win_work="$(e2e_winpath "$work" | tr 'A-Z' 'a-z')"

    log "$name ($arch): listing the DLLs it loads"
    run_once "$work" "$exe" "$work/list.log" "$base_overrides" ||
        fail "$name: did not reach its window without planted DLLs (trace: $work/list.log)"
    local names
    names="$(program_loads "$work/list.log" "$exe_name" | sed 's/.*\\//' |
        grep -vxF "$(tr 'A-Z' 'a-z' <<<"$exe_name")" | sort -u || true)"
    [ -n "$names" ] || fail "$name: the loader trace lists no DLL ($work/list.log)"
    log "$name: loads $(wc -l <<<"$names") DLLs: $(tr '\n' ' ' <<<"$names")"

    local excluded="" late=""
    if [ "$strict" != 1 ]; then
        excluded="$(import_closure "$exe")"
        late="$(tr ' ' '\n' <<<"$wine_late")"
        excluded+=$'\n'"$(tr ' ' '\n' <<<"$wine_start")"
        log "$name: loaded before the program runs (excluded): $(tr '\n' ' ' <<<"$excluded")"
        log "$name: Wine's own late loads (excluded): $wine_late"
    fi

    local dll bad=() known=() passed=0
    for dll in $names; do
        cp "$planted" "$work/$dll"
        rm -f "$work/$dll".loaded-in-*
        local trace="$work/${dll%.dll}.log" reached=yes
        run_once "$work" "$exe" "$trace" "$base_overrides;${dll%.dll}=n,b" || reached=no
        local from marker=no
        from="$(program_loads "$trace" "$exe_name" | grep -F "$win_work\\$dll" || true)"
        [ -n "$(find "$work" -maxdepth 1 -iname "$dll.loaded-in-$exe_name")" ] && marker=yes
        rm -f "$work/$dll" "$work/$dll".loaded-in-*
        if [ -z "$from" ] && [ "$marker" = no ]; then
            [ "$reached" = yes ] ||
                fail "$name: with a planted $dll (not loaded) the program did not reach its window or did not end with 0 ($trace)"
            passed=$((passed + 1))
            continue
        fi
        if grep -qxF "$dll" <<<"$excluded"; then
            log "$name: $dll loaded (excluded: before start; window reached: $reached)"
            known+=("$dll")
        elif grep -qxF "$dll" <<<"$late"; then
            log "$name: $dll loaded (excluded: Wine's own late load; window reached: $reached)"
            known+=("$dll")
        else
            log "$name: $dll LOADED from the program's folder (marker: $marker; trace: $from)"
            bad+=("$dll")
        fi
    done
    log "$name: $passed planted DLLs passed over; loaded but excluded: ${known[*]:-none}"
    [ ${#bad[@]} -eq 0 ] || fail "$name: planted DLLs loaded from the program's folder: ${bad[*]}"
}

strict="${ZELT_PLANTED_STRICT:-0}"
wine_start="imm32.dll"
wine_late="combase.dll ole32.dll rpcrt4.dll msimg32.dll"
ran=0
for build in "${builds[@]}"; do
    if ! e2e_loader_for "$build/zelt-probe.exe"; then
        log "SKIP $build"
        continue
    fi
    arch="$e2e_arch" loader="$e2e_loader"
    case "$arch" in
        x86_64) cc=x86_64-w64-mingw32-gcc objdump=x86_64-w64-mingw32-objdump entry=DllMain
                wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows ;;
        i686) cc=i686-w64-mingw32-gcc objdump=i686-w64-mingw32-objdump entry=_DllMain@12
              wine_dlls=/usr/lib/i386-linux-gnu/wine/i386-windows ;;
    esac
    e2e_require "$cc:gcc-mingw-w64" "$objdump:binutils-mingw-w64"
    e2e_prefix "$build"
    # One server for all runs, so that Wine's services and desktop start
    # once, in the first run, and not again from a folder with a planted DLL.
    "$e2e_wine_dir/wineserver" -p
    mkdir -p "$build/planted-dll"
    planted="$build/planted-dll/planted.dll"
    "$cc" -shared -nostdlib -O2 -Wall -Wextra -Werror -o "$planted" "$repo/e2e/planted-dll/planted.c" \
        -Wl,--entry,"$entry" -lkernel32 || fail "cannot build the planted DLL with $cc"

    found=0
    for name in ZELT-12K ZELT-12K-demo; do
        if [ -f "$build/$name.exe" ]; then
            check_program "$name"
            found=1
            ran=$((ran + 1))
        fi
    done
    [ "$found" = 1 ] || fail "$build has neither ZELT-12K.exe nor ZELT-12K-demo.exe"
    "$e2e_wine_dir/wineserver" -k || true
    "$e2e_wine_dir/wineserver" -w
done

[ "$ran" -gt 0 ] || fail "no program was run"
log "all $ran programs loaded no planted DLL they could keep out"
