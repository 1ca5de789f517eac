# shellcheck shell=bash
# The two drivers of the scenarios, one interface:
#   probe     the Windows program (ZELT-12K-demo.exe or ZELT-12K.exe) under
#             Wine, looked at and driven from outside with zelt-probe.exe
#             (real mouse clicks)
#   headless  zelt-headless, the same program on the headless window system,
#             driven through its line commands on standard input
#
#   drv_start WORK         starts the program in WORK; WORK/start.json is the
#                          window's first dump, taken before the first tick
#   drv COMMAND ARGS...    one command (dump, click, updown, select-test, wait,
#                          wait-status, wait-tick, and with a screen: check,
#                          digits, pixel); prints its answer; status 0 when done
#   drv_close              the caption's close; fails unless the program ends
#                          with exit code 0
#   drv_screenshot FILE    PNG of the screen (probe only)
#   drv_has_screen         status 0 when the driver sees real pixels
#
# Sourced by run.sh, which sets driver, sim_port and, for probe,
# windows_build, program_exe, e2e_loader; for headless, native_build.

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

drv_program_pid=""

drv_has_screen() { [ "$driver" = probe ]; }

# ---- probe ------------------------------------------------------------------

probe_start() {
    local work="$1" exe="$program_exe"
    [ -f "$exe" ] || e2e_fail "no $exe"
    # The probe waits for the window first, so that its first dump is taken
    # as soon as the window shows, well before the first one-second tick.
    "$e2e_loader" "$windows_build/zelt-probe.exe" --timeout 60 dump >"$work/start.json" &
    local probe_pid=$!
    e2e_track "$probe_pid"
    sleep 0.5
    (cd "$work" && ZELT_SIM_PORT="$sim_port" exec "$e2e_loader" "$exe") >"$work/program.log" 2>&1 &
    drv_program_pid=$!
    e2e_track "$drv_program_pid"
    while kill -0 "$probe_pid" 2>/dev/null; do
        if ! kill -0 "$drv_program_pid" 2>/dev/null; then
            local code=0
            wait "$drv_program_pid" || code=$?
            drv_program_pid=""
            e2e_fail "the program ended (exit code $code) before its window appeared"
        fi
        sleep 0.1
    done
    wait "$probe_pid" || e2e_fail "the window did not appear (zelt-probe dump failed)"
}

probe_drv() {
    "$e2e_loader" "$windows_build/zelt-probe.exe" "$@"
}

probe_close() {
    probe_drv close >/dev/null || e2e_fail "close: the program did not end with exit code 0"
    local code=0
    wait "$drv_program_pid" || code=$?
    drv_program_pid=""
    [ "$code" = 0 ] || e2e_fail "close: exit code $code, not 0"
}

# ---- headless -------------------------------------------------------------------

headless_start() {
    local work="$1"
    coproc HEADLESS { exec "$native_build/app/headless/zelt-headless" --port "$sim_port" 2>"$work/program.log"; }
    drv_program_pid=$HEADLESS_PID
    e2e_track "$drv_program_pid"
    # Copies of the coprocess's descriptors: bash drops the originals when
    # the coprocess ends, before its exit code is read.
    exec {headless_in}>&"${HEADLESS[1]}" {headless_out}<&"${HEADLESS[0]}"
    headless_ask 10 dump >"$work/start.json" || e2e_fail "zelt-headless did not answer"
}

headless_ask() {  # seconds line...
    local seconds="$1" answer
    shift
    printf '%s\n' "$*" >&"$headless_in" || return 1
    IFS= read -r -t "$seconds" answer <&"$headless_out" || return 1
    printf '%s\n' "$answer"
    [ "$answer" = ok ] || [ "${answer:0:1}" = "{" ]
}

# Polls dumps until status part PART shows TEXT, as zelt-probe's wait-status.
headless_wait_status() {  # part text seconds
    local deadline=$((SECONDS + ${3%.*} + 1)) seen
    while :; do
        seen="$(headless_ask 10 dump | jq -r ".status[$1] // \"\"")"
        [ "$seen" = "$2" ] && echo ok && return 0
        [ $SECONDS -ge $deadline ] && break
        sleep 0.05
    done
    echo "timeout: shows \"$seen\"" >&2
    return 1
}

headless_wait_tick() {  # seconds
    local deadline=$((SECONDS + ${1%.*} + 1)) first now
    first="$(headless_ask 10 dump | jq -r '.status[4]')"
    while [ $SECONDS -lt $deadline ]; do
        now="$(headless_ask 10 dump | jq -r '.status[4]')"
        [ "$now" != "$first" ] && echo ok && return 0
        sleep 0.005
    done
    return 1
}

headless_drv() {
    case "$1" in
        wait) headless_ask "$((${4%.*} + 10))" "$@" ;;
        wait-status) headless_wait_status "$2" "$3" "$4" ;;
        wait-tick) headless_wait_tick "$2" ;;
        check | digits | pixel) e2e_fail "drv $1: the headless driver has no screen" ;;
        *) headless_ask 20 "$@" ;;
    esac
}

headless_close() {
    headless_ask 10 close >/dev/null || e2e_fail "close: no answer"
    local code=0
    wait "$drv_program_pid" || code=$?
    drv_program_pid=""
    exec {headless_in}>&- {headless_out}<&-
    [ "$code" = 0 ] || e2e_fail "close: exit code $code, not 0"
}

# ---- The interface ---------------------------------------------------------------

drv_start() { "${driver}_start" "$@"; }
drv() { "${driver}_drv" "$@"; }
drv_close() { "${driver}_close"; }

drv_screenshot() {
    drv_has_screen || return 0
    import -window root "$1" 2>/dev/null || e2e_fail "screenshot $1 failed"
}

# Ends a program left running by a failed scenario.
drv_stop() {
    if [ -n "$drv_program_pid" ] && kill -0 "$drv_program_pid" 2>/dev/null; then
        kill "$drv_program_pid" 2>/dev/null || true
        wait "$drv_program_pid" 2>/dev/null || true
    fi
    drv_program_pid=""
}
