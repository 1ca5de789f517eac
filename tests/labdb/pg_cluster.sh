#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the lab database's tests: made with
# initdb in DIR on a free loopback port (kept in DIR/port, so a restart
# comes back where the clients look), trust login as user "zelt".  Run as
# root, the server runs as user postgres, which then owns DIR.
#
#   tests/labdb/pg_cluster.sh start DIR    make the cluster when absent, start it when not running
#   tests/labdb/pg_cluster.sh stop DIR     stop it (fast shutdown)
#   tests/labdb/pg_cluster.sh kill DIR     stop it at once (pg_ctl stop -m immediate), as a crash would
#   tests/labdb/pg_cluster.sh pause DIR    freeze the server's processes (SIGSTOP): it accepts, never answers
#   tests/labdb/pg_cluster.sh resume DIR   let them go on (SIGCONT)
#   tests/labdb/pg_cluster.sh url DIR      print the ODBC connection string, without DATABASE
#
# Concurrent calls on one DIR wait for each other.
set -euo pipefail
usage() { sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"; }
[ "${1:-}" = -h ] || [ "${1:-}" = --help ] && { usage; exit 0; }
[ $# -eq 2 ] || { usage >&2; exit 2; }
action="$1"
dir="$(realpath -m "$2")"

bin=""
for candidate in /usr/lib/postgresql/*/bin; do
    [ -x "$candidate/pg_ctl" ] && bin="$candidate"
done
[ -n "$bin" ] || { echo "pg_cluster.sh: no PostgreSQL server (install Debian's postgresql)" >&2; exit 1; }

as_server() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
running() { [ -f "$dir/data/postmaster.pid" ] && as_server "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

mkdir -p "$dir"
[ "$(id -u)" = 0 ] && chown postgres: "$dir"
exec 9>"$dir.lock"
flock 9

case "$action" in
start)
    if [ ! -f "$dir/data/PG_VERSION" ]; then
        rm -rf "$dir/data"
        as_server "$bin/initdb" -D "$dir/data" -A trust -U zelt -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
            { cat "$dir/initdb.log" >&2; exit 1; }
        free_port >"$dir/port"
    fi
    running && exit 0
    # The port kept from an earlier run may have been taken since: then once
    # more on a fresh one.
    for attempt in 1 2; do
        port="$(cat "$dir/port")"
        seen=0
        [ -f "$dir/server.log" ] && seen=$(wc -l <"$dir/server.log")
        as_server "$bin/pg_ctl" -D "$dir/data" -w -t 30 -l "$dir/server.log" \
            -o "-p $port -k '' -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null 9>&- && exit 0
        tail -n +$((seen + 1)) "$dir/server.log" | grep -q "could not bind" && [ "$attempt" = 1 ] || break
        free_port >"$dir/port"
    done
    tail -20 "$dir/server.log" >&2
    exit 1
    ;;
stop | kill)
    mode=fast
    [ "$action" = kill ] && mode=immediate
    if running; then as_server "$bin/pg_ctl" -D "$dir/data" -m "$mode" -w stop >/dev/null; fi
    ;;
pause | resume)
    signal=STOP
    [ "$action" = resume ] && signal=CONT
    postmaster="$(head -n1 "$dir/data/postmaster.pid")"
    # The postmaster first when freezing, last when letting go: no new
    # backend starts in between.
    if [ "$signal" = STOP ]; then
        kill -STOP "$postmaster"
        kill -STOP $(ps -o pid= --ppid "$postmaster") 2>/dev/null || true
    else
        kill -CONT $(ps -o pid= --ppid "$postmaster") 2>/dev/null || true
        kill -CONT "$postmaster"
    fi
    ;;
url)
    [ -f "$dir/port" ] || { echo "pg_cluster.sh: no cluster in $dir" >&2; exit 1; }
    echo "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=$(cat "$dir/port");UID=zelt;"
    ;;
*) usage >&2; exit 2 ;;
esac
