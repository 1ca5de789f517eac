#!/usr/bin/env bash
# The demonstration: the real Windows program (ZELT-12K-demo.exe) under Wine
# against the virtual apparatus zelt-sim, with an archive of generated tests.
#
#   tools/run-demo.sh [--play]
#
# Installs what is missing (tools/install-deps.sh), builds the windows and
# native presets (output in build/demo/build.log), starts zelt-sim and the
# program, waits until the program has downloaded the archive, saves a
# screenshot (build/demo/ZELT-12K-demo.png) and prints its path.
#   - With a display (DISPLAY set): the program stays on it for you.  When
#     this runs in a terminal, zelt-sim's console takes the terminal: type
#     "help" for its commands (lid open, start, stop, unplug, plug, status,
#     sent, ...); "quit" (or Ctrl-D) ends zelt-sim and closes the program.
#     Closing the program's window ends zelt-sim too.
#   - Without a display: the program runs on a virtual display (Xvfb) and
#     is closed after the screenshot.
#   --play: also without a display, the program stays up on the virtual
#     display with zelt-sim's console in the terminal; the script prints the
#     commands that take a screenshot or a dump of the window meanwhile.
# Environment: ZELT_SIM_PORT (default 47812; another free port when that one
# is taken), ZELT_DEMO_SPEED (how many times faster the delay and the
# interval count down, default 1; the voltage always rises in real time).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

E2E_NAME=demo
# shellcheck source=../e2e/lib.sh
. "$repo/e2e/lib.sh"

play=0
for arg in "$@"; do
    case "$arg" in
        -h | --help) e2e_help; exit 0 ;;
        --play) play=1 ;;
        *) e2e_usage_error "unknown argument $arg" ;;
    esac
done
[[ ${ZELT_SIM_PORT:-47812} =~ ^[0-9]+$ ]] && [ "${ZELT_SIM_PORT:-47812}" -le 65535 ] ||
    e2e_usage_error "ZELT_SIM_PORT must be a port number, not \"$ZELT_SIM_PORT\""
speed="${ZELT_DEMO_SPEED:-1}"
[[ $speed =~ ^[0-9]+([.][0-9]+)?$ ]] && [ "$speed" != 0 ] ||
    e2e_usage_error "ZELT_DEMO_SPEED must be a positive number, not \"$speed\""

bash tools/install-deps.sh
out="$repo/build/demo"
mkdir -p "$out"
build_log="$out/build.log"
: >"$build_log"
build_start=$SECONDS
e2e_log "building the windows and native presets (log: $build_log)"
for preset in windows native; do
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >>"$build_log" 2>&1; then
        tail -n 20 "$build_log" >&2
        e2e_fail "the $preset build failed; the whole output is in $build_log"
    fi
done
e2e_log "built in $((SECONDS - build_start)) s"

windows_build="$repo/build/windows"
native_build="$repo/build/native"

virtual=0
e2e_virtual_display && virtual=1
e2e_wine_env
e2e_loader_for "$windows_build/ZELT-12K-demo.exe" || e2e_fail "no Wine for the program"
e2e_prefix "$windows_build"
probe() { "$e2e_loader" "$windows_build/zelt-probe.exe" "$@"; }

# 300 tests from slot 2250, so the archive wraps round from slot 2399 to 0,
# with a few empty slots and repeated numbers as real archives have.
image="$out/archive.img"
"$native_build/tools/archive-gen/zelt-archive-gen" -o "$image" --count 300 --first-number 1201 \
    --start-slot 2250 --empty 4 --duplicates 2 --seed 12 >/dev/null

port="${ZELT_SIM_PORT:-47812}"
if [ "$port" = 0 ]; then
    port="$(e2e_free_port)"  # both sides need the same number
elif (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    port="$(e2e_free_port)"
    e2e_log "port ${ZELT_SIM_PORT:-47812} is taken, using $port"
fi
export ZELT_SIM_PORT="$port"
sim=("$native_build/sim/zelt-sim" --archive "$image" --port "$port" --countdown-speed "$speed")

interactive=0
{ [ "$virtual" = 0 ] || [ "$play" = 1 ]; } && [ -t 0 ] && [ -t 1 ] && interactive=1

program_pid=""
sim_pid=""
close_program() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        probe --timeout 2 close >/dev/null 2>&1 || kill "$program_pid" 2>/dev/null || true
    fi
}
e2e_cleanup_hooks+=(close_program)

if [ "$interactive" = 0 ]; then
    "${sim[@]}" </dev/null >"$out/zelt-sim.log" 2>&1 &
    sim_pid=$!
    e2e_track "$sim_pid"
    sleep 0.5
    kill -0 "$sim_pid" 2>/dev/null || e2e_fail "zelt-sim did not start: $(cat "$out/zelt-sim.log")"
fi

(cd "$out" && exec "$e2e_loader" "$windows_build/ZELT-12K-demo.exe") >"$out/program.log" 2>&1 &
program_pid=$!
e2e_track "$program_pid"

# Waits for the downloaded archive, then takes the screenshot of the window.
screenshot="$out/ZELT-12K-demo.png"
take_screenshot() {
    local deadline=$((SECONDS + 120)) position
    rm -f "$screenshot"
    while :; do
        position="$(probe --timeout 30 dump 2>/dev/null |
            jq -r '.controls[] | select(.id == 40128) | .position' 2>/dev/null || true)"
        [ "$position" = 100 ] && break
        if [ $SECONDS -ge $deadline ] || ! kill -0 "$program_pid" 2>/dev/null; then
            e2e_log "the archive did not load (progress ${position:-unknown})"
            return 1
        fi
        sleep 1
    done
    sleep 0.5
    # The window alone where a window manager frames it, else the screen.
    import -window ZELT-12K "$screenshot" 2>/dev/null || import -window root "$screenshot"
    e2e_log "archive loaded; screenshot: $screenshot"
}

# From another terminal: a picture or a dump of the window as it is now.
looking_hints() {
    e2e_log "screenshot: DISPLAY=$DISPLAY import -window root shot.png"
    e2e_log "window dump: DISPLAY=$DISPLAY WINEPREFIX=$WINEPREFIX WINEDEBUG=-all $e2e_loader $windows_build/zelt-probe.exe dump"
}

if [ "$interactive" = 0 ]; then
    take_screenshot || e2e_fail "see $out/program.log and $out/zelt-sim.log"
    if [ "$virtual" = 1 ] && [ "$play" = 0 ]; then
        probe close >/dev/null || e2e_fail "the program did not close"
        wait "$program_pid" || true
        program_pid=""
        e2e_log "closed (virtual display)"
        exit 0
    fi
    e2e_log "the program runs on $DISPLAY with zelt-sim on port $port (log: $out/zelt-sim.log); close its window to end"
    looking_hints
    wait "$program_pid" || true
    program_pid=""
    exit 0
fi

# With a terminal: zelt-sim's console in the foreground, the screenshot taken
# meanwhile; closing the window ends zelt-sim.
e2e_log "zelt-sim on port $port; type \"help\" for its commands, \"quit\" to end"
looking_hints
(take_screenshot || true) &
e2e_track $!
(
    while kill -0 "$program_pid" 2>/dev/null; do sleep 1; done
    sim_pid="$(cat "$out/zelt-sim.pid" 2>/dev/null || true)"
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
) &
e2e_track $!
bash -c 'echo $$ >"$1"; shift; exec "$@"' sh "$out/zelt-sim.pid" "${sim[@]}" || true
rm -f "$out/zelt-sim.pid"
close_program
program_pid=""
e2e_log "done"
