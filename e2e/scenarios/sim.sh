# shellcheck shell=bash
# zelt-sim for the scenarios: started with its console on a FIFO, commands
# answered in order, its log read with the times it stamps.  Two ways to
# attach the apparatus (program, set by run.sh):
#   demo  the native zelt-sim on a free TCP port, which ZELT-12K-demo.exe
#         reaches through ZELT_SIM_PORT; the cable is zelt-sim's unplug/plug
#   real  zelt-sim.exe under Wine serving the virtual HID driver's pipe in
#         the run's prefix, so ZELT-12K.exe finds the apparatus through
#         SetupAPI and hid.dll; the cable is zelt-vhid.exe's unplug/replug
#
#   sim_start WORK ARGS...    starts zelt-sim (sets sim_port); with real,
#                             plugs the device in first and waits until the
#                             driver has connected to zelt-sim
#   sim_cmd LINE              one console command; prints the lines it
#                             answered, without their time stamps
#   sim_mark                  the log's length now, for sim_since
#   sim_since MARK            log lines after MARK, with their time stamps
#   sim_stop                  "quit", and waits for the exit
#   sim_unplug, sim_plug      the USB cable pulled and plugged in again
#   sim_absent                no apparatus at all (real: the device removed)
#
# Sourced by run.sh, which sets program, native_build and, for real,
# windows_build and e2e_loader (the prefix in WINEPREFIX).

# Run on its own, it only says what it is.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; exit $?
fi

sim_log=""
sim_marker=0

sim_start() {
    local work="$1"
    shift
    sim_log="$work/sim.log"
    if [ "$program" = real ]; then
        e2e_start_sim real "$windows_build" "$sim_log" "$@"
    else
        e2e_start_sim demo "$native_build" "$sim_log" "$@"
    fi
    sim_port="$e2e_sim_port"
}

# zelt-sim answers a command it does not know with one line naming it; that
# line after LINE marks the end of LINE's answer.
sim_cmd() {
    # A call in a subshell ($(sim_cmd ...)) cannot count on in the caller,
    # so the marker also carries the shell's own pid and a random number;
    # and only the lines after this call are searched for it.
    sim_marker=$((sim_marker + 1))
    local marker="e2e-mark-$sim_marker-$BASHPID-$RANDOM" from
    from="$(sim_mark)"
    # In a subshell: a write to a zelt-sim that has ended raises SIGPIPE,
    # which would end the whole script without a word.
    (printf '%s\n%s\n' "$1" "$marker" 1>&"$e2e_sim_fd") 2>/dev/null ||
        e2e_fail "zelt-sim has ended; it was asked \"$1\": $(tail -n 3 "$sim_log" 2>/dev/null)"
    # zelt-sim answers within milliseconds; 10 s leave room for a loaded machine.
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        if sim_since "$from" | grep -q "unknown command: $marker "; then
            sim_since "$from" | sed -n "/unknown command: $marker /q;p" | sed 's/^\[[^]]*\] //'
            return 0
        fi
        sleep 0.03
    done
    e2e_fail "zelt-sim did not answer \"$1\""
}

sim_mark() { wc -l <"$sim_log" | tr -d ' '; }
# zelt-sim.exe ends its lines with CR LF; the checks see plain lines.
sim_since() { tail -n +"$(($1 + 1))" "$sim_log" | tr -d '\r'; }

# Seconds of zelt-sim's clock in a log line "[   12.345] ...".
sim_time_of() { sed -n 's/^\[ *\([0-9.]*\)\].*/\1/p' <<<"$1"; }

sim_stop() { e2e_stop_sim; }

# ---- The cable ------------------------------------------------------------------

sim_vhid() { e2e_vhid "$windows_build" "$@"; }

# The device listed by the HID stack (plugged in when it is not).
sim_present() { e2e_vhid_present "$windows_build"; }

sim_absent() {
    [ "$program" = real ] || return 0
    local out
    sim_vhid wait absent 0 >/dev/null && return 0
    out="$(sim_vhid unplug)" || e2e_fail "zelt-vhid unplug failed: $out"
    out="$(sim_vhid wait absent 5)" || e2e_fail "the apparatus's HID interface stayed: $out"
}

sim_unplug() {
    if [ "$program" = real ]; then sim_absent; else sim_cmd unplug >/dev/null; fi
}

sim_plug() {
    if [ "$program" = real ]; then sim_present; else sim_cmd plug >/dev/null; fi
}
