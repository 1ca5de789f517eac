#!/bin/bash
# zelt-headless against zelt-sim on the loopback link: the program connects,
# answers the line commands, and exits with its own code after `close`, or
# with 1 after a `wait` that timed out.
#   zelt_headless_e2e.sh ZELT_SIM ZELT_HEADLESS
# (the native suite runs it with build/native's two programs)
set -u
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
    sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    exit 0
fi
if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
    echo "usage: $0 ZELT_SIM ZELT_HEADLESS (the executables; --help for more)" >&2
    exit 2
fi
sim=$1
headless=$2
# The control IDs by name (ID_NAME=ID) and the window texts (TEXT_NAME), as
# the build wrote them.
for generated in control_ids.sh window_texts.sh; do
    generated="$(dirname "$headless")/../../$generated"
    [ -f "$generated" ] || { echo "no $generated beside the build's programs" >&2; exit 2; }
    # shellcheck source=/dev/null
    . "$generated"
done
workdir=$(mktemp -d)
# The program's journal goes to its default folder, here the run's own.
export XDG_DATA_HOME="$workdir/data"
simpid=""
cleanup() {
    [ -n "$simpid" ] && kill "$simpid" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$workdir/sim.log" ] && tail -5 "$workdir/sim.log" >&2
    exit 1
}

# A free port: zelt-sim exits at once when it cannot listen on the one tried.
for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 30000))
    "$sim" --port "$port" >"$workdir/sim.log" 2>&1 &
    simpid=$!
    sleep 0.3
    kill -0 "$simpid" 2>/dev/null && break
    simpid=""
done
[ -n "$simpid" ] || fail "zelt-sim did not start"

coproc HL { exec "$headless" --port "$port" 2>"$workdir/headless.err"; }
hlpid=$HL_PID
ask() {
    echo "$1" >&"${HL[1]}"
    IFS= read -r -t 20 answer <&"${HL[0]}" || fail "no answer to: $1"
}
position_of() {  # the "position" of control $1 in the dump $2
    grep -o "\"id\":$1,[^}]*" <<<"$2" | sed -n 's/.*"position":\([0-9-]*\).*/\1/p'
}

ask dump
[[ $answer == '{"title":"ZELT-12K","controls":[{"id":65535,"class":"Static"'* ]] || fail "dump: $answer"
[[ $answer == *'"status":["'"$TEXT_StatusInitial"'","'"$TEXT_ApparatusLabel"'","","'"$TEXT_TimeLabel"'",""]'* ]] ||
    fail "status before the first tick: $answer"

# Connected once the third status part shows the apparatus's product string.
connected=""
for i in $(seq 1 40); do
    ask dump
    if grep -q "\"$TEXT_ApparatusLabel\",\"[^\"]\\+\",\"$TEXT_TimeLabel\"" <<<"$answer"; then connected=1; break; fi
    sleep 0.25
done
[ -n "$connected" ] || fail "no connection to zelt-sim: $answer"
sleep 0.5  # let a few reports show the apparatus's parameters

ask dump
count=$(position_of ${ID_CountUpDown} "$answer")
[ -n "$count" ] || fail "no position of ${ID_CountUpDown}: $answer"
expected=$((count < 5 ? count + 2 : 6))  # the edit shows the count, position + 1
ask "updown ${ID_CountUpDown} up"
[ "$answer" = ok ] || fail "updown: $answer"
ask "wait ${ID_CountEdit} $expected 5"
[ "$answer" = ok ] || fail "wait for $expected measurements: $answer"
ask "click ${ID_Rate2}"
[ "$answer" = ok ] || fail "click: $answer"
ask "click 40131"
[[ $answer == "error: "* ]] || fail "click on a group box: $answer"
ask "frobnicate"
[[ $answer == "error: "* ]] || fail "unknown command: $answer"
ask dump
[[ $answer == *'"id":'"${ID_Rate2}"',"class":"Button","text":"'"$TEXT_Rate2"'","visible":true,"rect":['*'],"checked":true}'* ]] ||
    fail "radio ${ID_Rate2} not checked: $answer"
ask close
[ "$answer" = ok ] || fail "close: $answer"
wait "$hlpid"
code=$?
[ "$code" -eq 0 ] || fail "exit code after close: $code"

# A wait that times out answers "timeout" and ends the run with 1.
answer=$(printf 'wait %s never 0.3\ndump\n' "$ID_CountEdit" | timeout 20 "$headless" --port "$port" 2>/dev/null)
code=$?
[ "$answer" = timeout ] || fail "timed-out wait answered: $answer"
[ "$code" -eq 1 ] || fail "exit code after a timed-out wait: $code"

echo "zelt-headless end to end: 1 passed, 0 failed"
