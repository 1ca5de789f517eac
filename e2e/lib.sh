# shellcheck shell=bash
# Shared set-up of the runs under Wine: messages, the virtual display, the
# Wine environment and prefix, zelt-sim, locales, and ending what a run
# started.
# Sourced by e2e/smoke/smoke.sh, e2e/scenarios/run.sh, e2e/wine-hid/run.sh and
# tools/run-demo.sh;
# each sets E2E_NAME (the prefix of its messages) before sourcing.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

e2e_wine_dir=/usr/lib/wine

e2e_log() { printf '%s: %s\n' "${E2E_NAME:-e2e}" "$*"; }
e2e_fail() {
    printf '%s: FAIL: %s\n' "${E2E_NAME:-e2e}" "$*" >&2
    exit 1
}

# --help: the usage comment at the top of the script.
e2e_help() { sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"; }

# A wrong argument: what was wrong and where the usage is; exit code 2.
e2e_usage_error() {
    printf '%s: %s (usage: %s --help)\n' "${E2E_NAME:-e2e}" "$*" "$0" >&2
    exit 2
}

# An option's value: fails with a usage message when it is missing.
e2e_value() {  # OPTION ARGS...
    [ $# -ge 2 ] && [ -n "$2" ] || e2e_usage_error "$1 needs a value"
    printf '%s' "$2"
}

# The command that builds a preset (the folder name under build/).
e2e_build_hint() { printf 'cmake --preset %s && cmake --build --preset %s' "$1" "$1"; }

# Fails unless DIR holds every FILE, naming the command that builds them.
e2e_need_built() {  # DIR PRESET FILE...
    local dir="$1" preset="$2" f
    shift 2
    for f in "$@"; do
        [ -e "$dir/$f" ] || e2e_fail "no $f in $dir; build it with: $(e2e_build_hint "$preset")"
    done
}

# The texts the checks match, as the build wrote them from the program's
# sources (BUILD/window_texts.sh): TEXT_<name> of protocol/window_texts.h,
# USB_<name> of the virtual apparatus's USB strings.
e2e_texts() {  # BUILD
    [ -f "$1/window_texts.sh" ] ||
        e2e_fail "no $1/window_texts.sh; configure the build again: $(e2e_build_hint "$(e2e_preset_of "$1" native)")"
    # shellcheck source=/dev/null
    . "$1/window_texts.sh"
}

# The Windows build folders a script checks: its arguments, else
# build/windows and build/windows-i686 where it exists; each must hold
# zelt-probe.exe.  Sets the array `builds` to their absolute paths.
e2e_windows_builds() {  # [DIR...]
    if [ $# -eq 0 ]; then
        set -- "$repo/build/windows"
        [ -d "$repo/build/windows-i686" ] && set -- "$@" "$repo/build/windows-i686"
    fi
    builds=()
    local build
    for build in "$@"; do
        e2e_need_built "$build" "$(e2e_preset_of "$build" windows)" zelt-probe.exe
        builds+=("$(cd "$build" && pwd)")
    done
}

# The preset a build folder was made by: its name under build/, else DEFAULT.
e2e_preset_of() {  # DIR DEFAULT
    case "$(basename "$1")" in
        windows | windows-i686 | native | native-asan) basename "$1" ;;
        *) echo "$2" ;;
    esac
}

# Fails unless every named command exists; the message names the package.
e2e_require() {  # command:package ...
    local entry
    for entry in "$@"; do
        command -v "${entry%%:*}" >/dev/null ||
            e2e_fail "${entry%%:*} is missing (Debian package ${entry#*:})"
    done
}

# ---- Processes this run started, ended on exit ---------------------------------

e2e_pids=()
e2e_prefixes=()
e2e_cleanup_hooks=()

e2e_track() { e2e_pids+=("$1"); }
e2e_track_prefix() { e2e_prefixes+=("$1"); }

e2e_cleanup() {
    local hook pid prefix i
    for hook in "${e2e_cleanup_hooks[@]}"; do "$hook" || true; done
    # Newest first: the program and its helpers before the display.
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        pid="${e2e_pids[i]}"
        kill -0 "$pid" 2>/dev/null && kill "$pid" 2>/dev/null || true
    done
    # What is left in our private prefixes (desktop, services) goes before
    # the display does.
    for prefix in "${e2e_prefixes[@]}"; do
        WINEPREFIX="$prefix" "$e2e_wine_dir/wineserver" -k 2>/dev/null || true
    done
    if [ -n "${e2e_xvfb_pid:-}" ]; then
        kill "$e2e_xvfb_pid" 2>/dev/null || true
    fi
}
trap e2e_cleanup EXIT

# ---- Display ------------------------------------------------------------------

# Starts Xvfb when there is no DISPLAY; sets DISPLAY.  Returns 0 when it did.
e2e_xvfb_pid=""
e2e_virtual_display() {
    [ -z "${DISPLAY:-}" ] || return 1
    e2e_require Xvfb:xvfb
    local display_file
    display_file="$(mktemp)"
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$display_file" 2>/dev/null &
    e2e_xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.05
    done
    [ -s "$display_file" ] || e2e_fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
    e2e_log "Xvfb on $DISPLAY"
    return 0
}

# ---- Wine ----------------------------------------------------------------------

# Quiet, no Mono or Gecko installers; a UTF-8 locale so that Cyrillic
# arguments reach the probe intact (e2e_locale may change it).
e2e_wine_env() {
    [ -x "$e2e_wine_dir/wine64" ] || e2e_fail "$e2e_wine_dir/wine64 is missing (Debian package wine64)"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export LANG=C.UTF-8
    unset LC_ALL LOCPATH
}

# Machine of a PE executable: 8664 (x86_64) or 014c (i686).
e2e_pe_machine() {
    local offset
    offset=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -t x2 -j $((offset + 4)) -N 2 "$1" | tr -d ' '
}

# Sets e2e_arch, e2e_loader and e2e_winearch for a Windows executable.
# Returns 1 (with a message) when its Wine loader is not installed.
e2e_loader_for() {
    case "$(e2e_pe_machine "$1")" in
        8664) e2e_arch=x86_64 e2e_loader="$e2e_wine_dir/wine64" e2e_winearch=win64 ;;
        014c) e2e_arch=i686 e2e_loader="$e2e_wine_dir/wine" e2e_winearch=win32 ;;
        *) e2e_fail "$1 is no x86_64 or i686 executable" ;;
    esac
    if [ ! -x "$e2e_loader" ]; then
        e2e_log "$e2e_loader is missing (32-bit Wine: dpkg --add-architecture i386; apt-get install wine32:i386)"
        return 1
    fi
}

# Uses (and first creates) the private prefix BUILD/NAME (default
# wineprefix) for the architecture e2e_loader_for chose.
e2e_prefix() {  # BUILD [NAME]
    export WINEPREFIX="$1/${2:-wineprefix}" WINEARCH="$e2e_winearch"
    e2e_track_prefix "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        e2e_log "creating the Wine prefix $WINEPREFIX"
        "$e2e_loader" wineboot -i >/dev/null 2>&1 || e2e_fail "wineboot failed for $WINEPREFIX"
        "$e2e_wine_dir/wineserver" -w
    fi
}

# The prefix of the unmodified program's runs, BUILD/wineprefix-vhid, with
# the virtual HID driver installed; made afresh when the build's driver
# differs from the installed one (a loaded driver cannot be swapped within a
# session).
e2e_vhid_prefix() {  # BUILD
    local build="$1" prefix="$1/wineprefix-vhid" installed answer
    installed="$prefix/drive_c/windows/system32/drivers/zelt-vhid.sys"
    if [ -d "$prefix" ] && ! { cmp -s "$installed" "$build/zelt-vhid.sys" &&
        cmp -s "$prefix/drive_c/windows/inf/zelt-vhid.inf" "$build/zelt-vhid.inf"; }; then
        e2e_log "the prefix's virtual HID driver is not the build's: making $prefix afresh"
        WINEPREFIX="$prefix" "$e2e_wine_dir/wineserver" -k 2>/dev/null || true
        rm -rf "$prefix"
    fi
    e2e_prefix "$build" wineprefix-vhid
    if [ ! -f "$installed" ]; then
        answer="$("$e2e_loader" "$build/zelt-vhid.exe" install "$(e2e_winpath "$build")" 2>&1)" ||
            e2e_fail "installing the virtual HID driver failed: $answer"
        e2e_log "virtual HID driver installed in $prefix"
    fi
}

# zelt-vhid.exe of BUILD with ARGS, its answer without CRs.
e2e_vhid() {  # BUILD ARGS...
    local build="$1"
    shift
    "$e2e_loader" "$build/zelt-vhid.exe" "$@" 2>&1 | tr -d '\r'
}

# The apparatus listed by the HID stack (plugged in when it is not).
e2e_vhid_present() {  # BUILD
    local out
    e2e_vhid "$1" wait present 0 >/dev/null && return 0
    out="$(e2e_vhid "$1" replug)" || e2e_fail "zelt-vhid replug failed: $out"
    out="$(e2e_vhid "$1" wait present 10)" || e2e_fail "the apparatus's HID interface did not appear: $out"
}

# A Unix path as the Windows programs under Wine name it (drive Z: is /).
e2e_winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }

# ---- zelt-sim ---------------------------------------------------------------------

# Starts zelt-sim with its console on a FIFO (LOG.in) and its output in LOG,
# and waits until it serves:
#   demo  BUILD is a native build: its zelt-sim on a free TCP port
#         (e2e_sim_port), which ZELT-12K-demo.exe reaches through ZELT_SIM_PORT;
#         a port taken meanwhile by another process is tried again
#   real  BUILD is a Windows build: the apparatus plugged in on the virtual
#         HID driver first, then its zelt-sim.exe under Wine (e2e_loader, in
#         WINEPREFIX) serving the driver's pipe; ready once the driver has its
#         apparatus, so that ZELT-12K.exe finds it through SetupAPI and hid.dll
# zelt-sim.exe takes an --archive path as Windows names it.  Sets
# e2e_sim_pid, e2e_sim_fd (write console lines to it), e2e_sim_port and
# e2e_sim_t0 (the shell's clock just before the start: zelt-sim stamps its
# lines with the seconds since its own start, a few milliseconds later).
e2e_sim_pid="" e2e_sim_fd="" e2e_sim_port="" e2e_sim_t0=""
e2e_start_sim() {  # demo|real BUILD LOG ARGS...
    local program="$1" build="$2" log="$3" fifo="$3.in" args=() a prev="" ready tries
    shift 3
    for a in "$@"; do
        if [ "$program" = real ] && [ "$prev" = --archive ]; then args+=("$(e2e_winpath "$a")"); else args+=("$a"); fi
        prev="$a"
    done
    for _ in 1 2 3 4 5; do
        rm -f "$fifo" "$log"
        mkfifo "$fifo"
        if [ "$program" = real ]; then
            e2e_vhid_present "$build"
            e2e_sim_port=0 e2e_sim_t0="$(date +%s.%N)"
            "$e2e_loader" "$build/sim/zelt-sim.exe" --pipe zelt-vhid --port 0 "${args[@]}" <"$fifo" >"$log" 2>&1 &
            # zelt-sim.exe starts slower under Wine.
            ready='pipe: apparatus opened for the driver' tries=300
        else
            e2e_sim_port="$(e2e_free_port)" e2e_sim_t0="$(date +%s.%N)"
            "$build/sim/zelt-sim" --port "$e2e_sim_port" "${args[@]}" <"$fifo" >"$log" 2>&1 &
            ready='] serving ' tries=100
        fi
        e2e_sim_pid=$!
        e2e_track "$e2e_sim_pid"
        # Holding the FIFO open keeps zelt-sim's console waiting for lines.
        exec {e2e_sim_fd}>"$fifo"
        for _ in $(seq "$tries"); do
            grep -q -- "$ready" "$log" 2>/dev/null && return 0
            kill -0 "$e2e_sim_pid" 2>/dev/null || break
            sleep 0.05
        done
        e2e_stop_sim
        # Only a TCP port can have been taken meanwhile; anything else is a fault.
        [ "$program" = demo ] || e2e_fail "zelt-sim.exe did not serve the driver: $(tail -n 3 "$log" 2>/dev/null | tr -d '\r')"
    done
    e2e_fail "zelt-sim did not start: $(tail -n 3 "$log" 2>/dev/null)"
}

# "quit" on zelt-sim's console, then waits for it to end (2 s, then it is
# killed).  Nothing when none runs.
e2e_stop_sim() {
    [ -n "$e2e_sim_pid" ] || return 0
    if [ -n "$e2e_sim_fd" ]; then
        (printf 'quit\n' 1>&"$e2e_sim_fd") 2>/dev/null || true  # it may have ended already
        exec {e2e_sim_fd}>&-
        e2e_sim_fd=""
    fi
    for _ in $(seq 40); do
        kill -0 "$e2e_sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill "$e2e_sim_pid" 2>/dev/null || true
    wait "$e2e_sim_pid" 2>/dev/null || true
    e2e_sim_pid=""
}

# ---- Locale ----------------------------------------------------------------------

# en: C.UTF-8.  ru: ru_RU.UTF-8, for Wine's own locale too (LC_ALL); when the
# system has not generated it, it is compiled once into DIR/locale with
# localedef (Debian package locales) and found through LOCPATH.
e2e_locale() {  # en|ru DIR
    case "$1" in
        en)
            export LANG=C.UTF-8
            unset LC_ALL LOCPATH
            ;;
        ru)
            if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
                local dir="$2/locale"
                if [ ! -f "$dir/ru_RU.UTF-8/LC_CTYPE" ]; then
                    e2e_require localedef:locales
                    mkdir -p "$dir"
                    localedef -i ru_RU -f UTF-8 "$dir/ru_RU.UTF-8" 2>/dev/null ||
                        [ -f "$dir/ru_RU.UTF-8/LC_CTYPE" ] ||
                        e2e_fail "localedef cannot make ru_RU.UTF-8 (Debian package locales)"
                fi
                export LOCPATH="$dir"
            fi
            export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
            ;;
        *) e2e_fail "unknown locale $1 (en or ru)" ;;
    esac
}

# ---- Other helpers -------------------------------------------------------------------

# The panel colour "R,G,B" that a six-digit backgroundColor value (blue,
# green, red) gives after the brightness limit: while the sum is above 382,
# every nonzero byte drops by one.
e2e_limited_colour() {
    local v=$((16#$1)) r g b
    r=$((v & 255)) g=$(((v >> 8) & 255)) b=$(((v >> 16) & 255))
    while [ $((r + g + b)) -gt 382 ]; do
        [ $r -gt 0 ] && r=$((r - 1))
        [ $g -gt 0 ] && g=$((g - 1))
        [ $b -gt 0 ] && b=$((b - 1))
    done
    echo "$r,$g,$b"
}

# A TCP port on 127.0.0.1 that nothing listens on right now.
e2e_free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 30000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    e2e_fail "no free port found"
}
