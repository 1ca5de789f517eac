# shellcheck shell=bash
# zelt-sim for the scenarios: started on a free port with its console on a
# FIFO, commands answered in order, its log read with the times it stamps.
#
#   sim_start WORK ARGS...    starts zelt-sim (sets sim_port)
#   sim_cmd LINE              one console command; prints the lines it
#                             answered, without their time stamps
#   sim_mark                  the log's length now, for sim_since
#   sim_since MARK            log lines after MARK, with their time stamps
#   sim_stop                  "quit", and waits for the exit
#
# Sourced by run.sh, which sets native_build.

sim_pid=""
sim_fd=""
sim_log=""
sim_marker=0

sim_start() {
    local work="$1"
    shift
    sim_log="$work/sim.log"
    local fifo="$work/sim.in"
    for _ in 1 2 3 4 5; do
        sim_port="$(e2e_free_port)"
        rm -f "$fifo" "$sim_log"
        mkfifo "$fifo"
        "$native_build/sim/zelt-sim" --port "$sim_port" "$@" <"$fifo" >"$sim_log" 2>&1 &
        sim_pid=$!
        e2e_track "$sim_pid"
        # Holding the FIFO open keeps zelt-sim's console waiting for lines.
        exec {sim_fd}>"$fifo"
        for _ in $(seq 60); do
            grep -q '] serving ' "$sim_log" 2>/dev/null && return 0
            kill -0 "$sim_pid" 2>/dev/null || break
            sleep 0.05
        done
        sim_stop_now
    done
    e2e_fail "zelt-sim did not start: $(tail -n 3 "$sim_log" 2>/dev/null)"
}

# zelt-sim answers a command it does not know with one line naming it; that
# line after LINE marks the end of LINE's answer.
sim_cmd() {
    sim_marker=$((sim_marker + 1))
    local marker="e2e-mark-$sim_marker" from
    from="$(sim_mark)"
    printf '%s\n%s\n' "$1" "$marker" 1>&"$sim_fd"
    for _ in $(seq 100); do
        if grep -q "unknown command: $marker " "$sim_log"; then
            sim_since "$from" | sed -n "/unknown command: $marker /q;p" | sed 's/^\[[^]]*\] //'
            return 0
        fi
        sleep 0.03
    done
    e2e_fail "zelt-sim did not answer \"$1\""
}

sim_mark() { wc -l <"$sim_log" | tr -d ' '; }
sim_since() { tail -n +"$(($1 + 1))" "$sim_log"; }

# Seconds of zelt-sim's clock in a log line "[   12.345] ...".
sim_time_of() { sed -n 's/^\[ *\([0-9.]*\)\].*/\1/p' <<<"$1"; }

sim_stop_now() {
    [ -n "$sim_pid" ] || return 0
    if [ -n "$sim_fd" ]; then
        printf 'quit\n' 1>&"$sim_fd" 2>/dev/null || true
        exec {sim_fd}>&-
        sim_fd=""
    fi
    for _ in $(seq 40); do
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}

sim_stop() { sim_stop_now; }
