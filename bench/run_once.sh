#!/usr/bin/env bash
# Runs every benchmark of a Google Benchmark program once, briefly, so that
# none can stop working unseen; the figures are not looked at.  Fails when
# the program fails or any benchmark reports an error (SkipWithError).
#
#   bench/run_once.sh BENCHMARK_PROGRAM     (the native suite runs it for each)
set -euo pipefail
case "${1:-}" in
    -h | --help) sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"; exit 0 ;;
esac
[ $# -eq 1 ] && [ -x "$1" ] || { echo "usage: $0 BENCHMARK_PROGRAM (--help for more)" >&2; exit 2; }
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# The journal's lab benchmarks on fewer rows than their million: only that they run counts here.
ZELT_JOURNAL_BENCH_ROWS=20000 "$1" --benchmark_min_time=0.001 --benchmark_format=json >"$out"
jq -e '.benchmarks | length > 0' "$out" >/dev/null || { echo "$1: no benchmarks ran" >&2; exit 1; }
errors="$(jq -r '.benchmarks[] | select(.error_occurred) | "\(.name): \(.error_message)"' "$out")"
[ -z "$errors" ] || { printf '%s\n' "$errors" >&2; exit 1; }
jq -r '"\(.benchmarks | length) benchmarks ran: \([.benchmarks[].name] | join(", "))"' "$out"
