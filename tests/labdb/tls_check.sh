#!/usr/bin/env bash
# The lab database over TLS, as the README tells a lab to set it up: a
# throwaway cluster that takes TLS connections only (a self-signed
# certificate, pg_hba.conf "hostssl", every connection without TLS
# rejected).  With sslmode=require in the connection string the PostgreSQL
# ODBC driver reaches it and the server sees the session encrypted; with
# sslmode=disable the connection is refused with the server's reason, never
# made in the clear.  Given a Windows build, its zelt-labdb-check.exe does
# its pushes under Wine through the same TLS-only server.
#
#   tests/labdb/tls_check.sh NATIVE_BUILD [WINDOWS_BUILD]
#
# The cluster lives in NATIVE_BUILD/labdb-tls and is stopped at the end.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
E2E_NAME=labdb-tls
# shellcheck source=../../e2e/lib.sh
. "$repo/e2e/lib.sh"
case "${1:-}" in
    -h | --help) e2e_help; exit 0 ;;
    "") e2e_usage_error "no native build folder given" ;;
esac
[ $# -le 2 ] || e2e_usage_error "at most two build folders"
[ -d "$1" ] || e2e_usage_error "no build folder $1"
native="$(realpath "$1")"
windows="${2:-}"
[ -z "$windows" ] || e2e_need_built "$windows" "$(e2e_preset_of "$windows" windows)" tests/labdb/wine/zelt-labdb-check.exe
e2e_require psql:postgresql-client isql:unixodbc openssl:openssl
odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1 || e2e_fail "no ODBC driver \"PostgreSQL Unicode\" (Debian package odbc-postgresql)"

cluster="$native/labdb-tls"
pg() { bash "$repo/tests/labdb/pg_cluster.sh" "$1" "$cluster"; }
stop_cluster() { pg stop; }
e2e_cleanup_hooks+=(stop_cluster)

# A fresh cluster each run, so the TLS settings below are the only ones.
pg stop 2>/dev/null || true
rm -rf "$cluster"
pg start || e2e_fail "the test PostgreSQL server did not start"
pg stop
data="$cluster/data"
openssl req -new -x509 -days 2 -nodes -subj /CN=127.0.0.1 \
    -keyout "$data/server.key" -out "$data/server.crt" >/dev/null 2>&1 || e2e_fail "openssl made no certificate"
chmod 600 "$data/server.key"
[ "$(id -u)" = 0 ] && chown postgres: "$data/server.key" "$data/server.crt"
echo "ssl = on" >>"$data/postgresql.auto.conf"
printf 'hostssl all all 127.0.0.1/32 trust\nhostnossl all all 127.0.0.1/32 reject\n' >"$data/pg_hba.conf"
pg start || e2e_fail "the TLS-only server did not start"
url="$(pg url)"
port="$(cat "$cluster/port")"
sql() { PGSSLMODE=require PGOPTIONS="-c client_min_messages=warning" psql -X -q -h 127.0.0.1 -p "$port" -U zelt -v ON_ERROR_STOP=1 -At "$@"; }

# What the driver makes of the connection string: isql connects with it as given.
odbc() {  # CONNECTION SQL
    echo "$2" | isql -k -b -v -d'|' "$1" 2>&1 | tr -d '\r'
}
got="$(odbc "${url}DATABASE=postgres;sslmode=require;" "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")"
[ "$got" = 1 ] || e2e_fail "with sslmode=require the session is not encrypted: $got"
e2e_log "sslmode=require: the server sees the session encrypted"
got="$(odbc "${url}DATABASE=postgres;sslmode=disable;" "SELECT 1")" && e2e_fail "with sslmode=disable a TLS-only server took the connection: $got"
case "$got" in
    *"no encryption"*) e2e_log "sslmode=disable: refused, the driver says: $(echo "$got" | head -1)" ;;
    *) e2e_fail "with sslmode=disable the refusal does not say why: $got" ;;
esac

if [ -n "$windows" ]; then
    e2e_wine_env
    build="$(realpath "$windows")"
    exe="$build/tests/labdb/wine/zelt-labdb-check.exe"
    e2e_loader_for "$exe" || e2e_fail "no Wine loader for $exe"
    e2e_prefix "$build"
    db="tls_check_$e2e_arch"
    sql -d postgres -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db ENCODING 'UTF8' TEMPLATE template0"
    answer="$("$e2e_loader" "$exe" "${url}DATABASE=$db;sslmode=require;" wine 2>&1 | tr -d '\r')" ||
        e2e_fail "zelt-labdb-check ($e2e_arch) over TLS failed:"$'\n'"$answer"
    rows="$(sql -d "$db" -c "SELECT count(*) FROM zelt_tests")"
    [ "$rows" -gt 0 ] || e2e_fail "$e2e_arch: nothing arrived over TLS"
    e2e_log "$e2e_arch under Wine: $rows rows pushed over TLS (sslmode=require)"
fi
