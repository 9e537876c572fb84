#!/usr/bin/env bash
# Start-up benchmark: rocket as its default build makes it, against the floor,
# a static C program that issues the same six write(2) calls. Reports, for
# each, instructions (callgrind), median wall time over many runs and peak
# resident memory, with the ratio to the floor.
# Usage: bench/run.sh [--max-instruction-ratio R]  (fails if rocket's ratio is above R)
# BENCH_RUNS sets the number of timed runs of each program (default 2000).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-2000}
max_ratio=
if [[ ${1:-} == --max-instruction-ratio ]]; then
    max_ratio=${2:?--max-instruction-ratio needs a number}
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$work/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
"${CC:-cc}" -O2 -static -s bench/floor.c -o "$work/floor"
floor=$work/floor
rocket=$work/build/rocket
for program in "$floor" "$rocket"; do
    "$program" | cmp -s - tests/transcript.txt || {
        echo "$program does not write the expected transcript"
        exit 1
    }
done

# Instructions executed by one run, as callgrind counts them.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# Median wall time of one run, in microseconds.
median_wall_us() {
    if command -v hyperfine >/dev/null; then
        hyperfine --shell=none --warmup 100 --runs "$runs" --style none \
            --export-json "$work/times.json" "$1" >/dev/null 2>&1
        sed -n 's/.*"median": *\([0-9.e+-]*\).*/\1/p' "$work/times.json" |
            awk '{ printf "%.0f\n", $1 * 1e6 }'
    else
        local i start
        for ((i = 0; i < runs; ++i)); do
            start=$EPOCHREALTIME
            "$1" >/dev/null
            echo "$start $EPOCHREALTIME"
        done | awk '{ printf "%.0f\n", ($2 - $1) * 1e6 }' | sort -n |
            awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
    fi
}

# Peak resident memory of one run, in KiB.
peak_rss_kib() {
    /usr/bin/time -f %M -o "$work/rss" "$1" >/dev/null
    cat "$work/rss"
}

# Ratio of rocket's figure to the floor's, to two decimals.
ratio() { awk -v r="$2" -v f="$1" 'BEGIN { printf "%.2f", r / f }'; }

floor_instructions=$(instructions "$floor")
rocket_instructions=$(instructions "$rocket")
instruction_ratio=$(ratio "$floor_instructions" "$rocket_instructions")
floor_wall=$(median_wall_us "$floor")
rocket_wall=$(median_wall_us "$rocket")
floor_rss=$(peak_rss_kib "$floor")
rocket_rss=$(peak_rss_kib "$rocket")

timer=$(command -v hyperfine >/dev/null && echo hyperfine || echo "a timed loop")
echo "rocket against the floor: $(date -u +%F), $(nproc) cores, $runs timed runs each ($timer)"
format='%-28s %10s %10s %7s\n'
# shellcheck disable=SC2059
{
    printf "$format" "" floor rocket ratio
    printf "$format" instructions "$floor_instructions" "$rocket_instructions" "$instruction_ratio"
    printf "$format" "median wall time (us)" "$floor_wall" "$rocket_wall" \
        "$(ratio "$floor_wall" "$rocket_wall")"
    printf "$format" "peak resident memory (KiB)" "$floor_rss" "$rocket_rss" \
        "$(ratio "$floor_rss" "$rocket_rss")"
}

if [[ -n $max_ratio ]]; then
    awk -v r="$instruction_ratio" -v m="$max_ratio" 'BEGIN { exit !(r <= m) }' || {
        echo "instruction ratio $instruction_ratio is above $max_ratio"
        exit 1
    }
    echo "instruction ratio $instruction_ratio is within $max_ratio"
fi
