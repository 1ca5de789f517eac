#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer, the library's bounds assertions) and runs each
# for a bounded time, as many at once as the machine has cores (each target
# is one process on one core, so each gets its full time on a core however
# many cores there are).
#
#   tests/fuzz/run-fuzzers.sh [seconds per target, default 60] [target...]
#
# The build goes to $ZELT_FUZZ_BUILD (default build/fuzz).  A crashing input
# is written into the target's tests/fuzz/corpus-<name>/ folder, where the
# plain runner of the normal test suite picks it up; the script then exits
# non-zero.  Inputs that only add coverage stay in the build folder.
set -euo pipefail
case "${1:-}" in
    -h | --help) sed -n '2,/^\([^#]\|$\)/{/^#/{s/^# \{0,1\}//;p}}' "$0"; exit 0 ;;
esac
if [ $# -gt 0 ] && ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "run-fuzzers.sh: seconds must be a positive whole number, not \"$1\" (usage: $0 --help)" >&2
    exit 2
fi

seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZELT_FUZZ_BUILD:-$root/build/fuzz}
fuzz_dir=$root/tests/fuzz

# name of the corpus folder -> libFuzzer binary
declare -A binaries=(
    [descriptor]=tests/hid_descriptor/zelt_hid_descriptor_fuzz
    [descriptor_reports]=tests/fuzz/zelt_fuzz_descriptor_reports
    [program]=tests/fuzz/zelt_fuzz_program
    [settings]=tests/fuzz/zelt_fuzz_settings
    [link]=tests/fuzz/zelt_fuzz_link
)
order=(descriptor descriptor_reports program settings link)
# The program target keeps one program for the whole run and resets it before
# every input, so an input's allocations and frees need not balance; leaks
# are still found when the run ends.
declare -A extra=([program]=-detect_leaks=0)
if [ $# -gt 0 ]; then order=("$@"); fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
# -O2 rather than -O1: the small library functions are inlined, which makes
# the program target about a quarter faster under the same sanitizers;
# replayed through one build, the inputs a run finds cover as much.
flags+=" -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS -g -O2"
# No coverage feedback from the test platform and the checks (see the file).
flags+=" -fsanitize-coverage-ignorelist=$fuzz_dir/coverage-ignore.txt"

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None -DZELT_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
targets=()
for name in "${order[@]}"; do
    [ -n "${binaries[$name]:-}" ] || { echo "unknown fuzz target: $name (${!binaries[*]})" >&2; exit 2; }
    targets+=("$(basename "${binaries[$name]}")")
done
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# One target: its run, then what it found said (the statistics, or the end
# of its log); exit status 1 when it found a fault.
fuzz_one() {  # name
    local name="$1" kept="$fuzz_dir/corpus-$1" work="$build/fuzz-corpus/$1" seeds=()
    mkdir -p "$kept" "$work"
    # The descriptor targets also start from the captured descriptors.
    if [[ $name == descriptor ]]; then
        seeds+=("$root/tests/hid_descriptor/vectors")
    fi
    # shellcheck disable=SC2086  # the extra flags are words
    if ! "$build/${binaries[$name]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
            ${extra[$name]:-} \
            -print_final_stats=1 -artifact_prefix="$kept/crash-" \
            "$work" "$kept" "${seeds[@]}" 2>"$build/fuzz-$name.log"; then
        { echo "== $name: found a fault"; tail -n 60 "$build/fuzz-$name.log"; } >&2
        return 1
    fi
    echo "== $name: ${seconds} s"
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$build/fuzz-$name.log" || true
}

at_once=$(nproc)
declare -A running=()  # pid -> name
failed=()
# Waits for one running target; a fault is remembered by its name.
reap_one() {
    local pid
    wait -n -p pid "${!running[@]}" && true
    local status=$?
    [ "$status" -eq 0 ] || failed+=("${running[$pid]}")
    unset "running[$pid]"
}
for name in "${order[@]}"; do
    while [ ${#running[@]} -ge "$at_once" ]; do reap_one; done
    fuzz_one "$name" >"$build/fuzz-$name.said" 2>&1 &
    running[$!]=$name
done
while [ ${#running[@]} -gt 0 ]; do reap_one; done
for name in "${order[@]}"; do cat "$build/fuzz-$name.said"; done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that found a fault: ${failed[*]} (inputs kept in tests/fuzz/corpus-<name>/)" >&2
    exit 1
fi
echo "no fault found"
