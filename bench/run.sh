#!/usr/bin/env bash
# Start-up benchmark: rocket as its default build makes it, against the floor,
# a static C program that issues the same six write(2) calls. Reports, for
# each, the instructions of one run (callgrind), the wall time of runs taken
# alternately with the floor's, and peak resident memory, with the ratio to
# the floor; for wall time, the median of the pair-by-pair ratios and its quartiles;
# and, beside peak memory, the size of each program once stripped.
# BENCH_RUNS sets the number of timed runs of each program (default 2000).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: bench/run.sh [--max-instruction-ratio R]  (fails if rocket's ratio is above R)" >&2
    exit 2
}

max_ratio=
while (($# > 0)); do
    case $1 in
    --max-instruction-ratio)
        (($# >= 2)) || usage
        max_ratio=$2
        shift 2
        ;;
    --max-instruction-ratio=*)
        max_ratio=${1#*=}
        shift
        ;;
    *)
        echo "bench/run.sh: unknown argument: $1" >&2
        usage
        ;;
    esac
done
if [[ -n $max_ratio && ! $max_ratio =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
    echo "bench/run.sh: not a ratio: $max_ratio" >&2
    usage
fi
runs=${BENCH_RUNS:-2000}
if [[ ! $runs =~ ^[1-9][0-9]{0,5}$ ]]; then
    echo "bench/run.sh: BENCH_RUNS is not a count from 1 to 999999: $runs" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$work/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null
"${CC:-cc}" -O2 -static bench/floor.c -o "$work/floor"
"${CC:-cc}" -O2 bench/pairs.c -o "$work/pairs"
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

# Peak resident memory of one run, in KiB.
peak_rss_kib() {
    /usr/bin/time -f %M -o "$work/rss" "$1" >/dev/null
    cat "$work/rss"
}

# Size in bytes of the program once stripped.
stripped_size() {
    strip -o "$work/stripped" "$1"
    stat -c %s "$work/stripped"
}

# Ratio of rocket's figure to the floor's, to two decimals.
ratio() { awk -v r="$2" -v f="$1" 'BEGIN { printf "%.2f", r / f }'; }

floor_instructions=$(instructions "$floor")
rocket_instructions=$(instructions "$rocket")
instruction_ratio=$(ratio "$floor_instructions" "$rocket_instructions")
wall=$("$work/pairs" "$runs" "$floor" "$rocket")
read -r wall_ratio wall_q1 wall_q3 floor_wall rocket_wall <<<"$wall"
floor_rss=$(peak_rss_kib "$floor")
rocket_rss=$(peak_rss_kib "$rocket")
floor_size=$(stripped_size "$floor")
rocket_size=$(stripped_size "$rocket")

echo "rocket against the floor: $(date -u +%F), $(nproc) cores, $runs runs of each, alternating"
format='%-28s %10s %10s %7s'
# shellcheck disable=SC2059
{
    printf "$format\n" "" floor rocket ratio
    printf "$format\n" instructions "$floor_instructions" "$rocket_instructions" "$instruction_ratio"
    printf "$format  %s\n" "median wall time (us)" "$floor_wall" "$rocket_wall" "$wall_ratio" \
        "quartiles $wall_q1 to $wall_q3"
    printf "$format\n" "peak resident memory (KiB)" "$floor_rss" "$rocket_rss" \
        "$(ratio "$floor_rss" "$rocket_rss")"
    printf "$format\n" "stripped size (bytes)" "$floor_size" "$rocket_size" \
        "$(ratio "$floor_size" "$rocket_size")"
}
echo "(the wall-time ratio is taken pair by pair: its median and quartiles over the $runs pairs)"

if [[ -n $max_ratio ]]; then
    awk -v r="$instruction_ratio" -v m="$max_ratio" 'BEGIN { exit !(r <= m) }' || {
        echo "instruction ratio $instruction_ratio is above $max_ratio"
        exit 1
    }
    echo "instruction ratio $instruction_ratio is within $max_ratio"
fi
