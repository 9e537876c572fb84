#!/usr/bin/env bash
# Start-up benchmark: rocket as its default build makes it, against the floor,
# a static C program that issues the same six write(2) calls, and the stream
# floor, a static C++ program that writes the same six lines as string literals
# through std::cout. Reports, for each, the instructions of one run
# (callgrind), and peak resident memory, with rocket's ratio to the floor;
# rocket's extra instructions over each floor; the wall time of rocket's runs
# taken alternately with the floor's, as the median of the pair-by-pair ratios
# and its quartiles; and the size of each program once stripped.
# Every measured run has the same empty environment, the same command line and
# a path of the same length (bench/measure.sh), whatever the caller's.
# BENCH_RUNS sets the number of timed runs of each program (default 2000).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/measure.sh
source bench/measure.sh

usage() {
    echo "usage: bench/run.sh [--max-instruction-ratio R] [--max-extra-instructions N] [--max-extra-over-stream N]" >&2
    echo "  (fails if rocket's instruction ratio to the floor is above R, or its extra" >&2
    echo "  instructions over the floor, or over the stream floor, above N)" >&2
    exit 2
}

# The variable that each option sets; each bound is unset until given, and
# refused below if given empty or malformed.
declare -A bound_of=([--max-instruction-ratio]=max_ratio [--max-extra-instructions]=max_extra
    [--max-extra-over-stream]=max_extra_stream)
unset max_ratio max_extra max_extra_stream
while (($# > 0)); do
    option=${1%%=*}
    [[ -v "bound_of[$option]" ]] || {
        echo "bench/run.sh: unknown argument: $1" >&2
        usage
    }
    if [[ $1 == *=* ]]; then
        value=${1#*=}
        shift
    else
        (($# >= 2)) || usage
        value=$2
        shift 2
    fi
    printf -v "${bound_of[$option]}" '%s' "$value"
done
if [[ -v max_ratio && ! $max_ratio =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
    echo "bench/run.sh: not a ratio: $max_ratio" >&2
    usage
fi
for bound in max_extra max_extra_stream; do
    if [[ -v $bound && ! ${!bound} =~ ^[0-9]+$ ]]; then
        echo "bench/run.sh: not a count of instructions: ${!bound}" >&2
        usage
    fi
done
runs=$(timed_runs bench/run.sh)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measured=$(fixed_length_directory "$work" bench/run.sh)

transcript=$PWD/tests/transcript.txt
build_rocket "$measured/build"
"${CC:-cc}" -O2 -static bench/floor.c -o "$measured/floor"
# Compiled and linked as the default build compiles and links rocket.
mapfile -t compile < <(compile_words "$measured/build")
mapfile -t link < <(link_words "$measured/build")
"${compile[@]}" -c bench/stream_floor.cpp -o "$work/stream.o"
"${link[@]}" "$work/stream.o" -o "$measured/stream"
"${CC:-cc}" -O2 bench/pairs.c -o "$work/pairs"
# Each program runs from the measured directory by a relative path, so that its
# command line does not follow that directory's path either. All run as their
# linkers wrote them, since a copy, the same bytes written another way, starts
# measurably faster.
cd "$measured"
floor=./floor
stream=./stream
rocket=./build/rocket
expect_transcript "$transcript" "$floor" "$stream" "$rocket" || exit 1

# Ratio of rocket's figure to the floor's, to two decimals: ratio FLOOR ROCKET.
ratio() { awk -v floor="$1" -v rocket="$2" 'BEGIN { printf "%.2f", rocket / floor }'; }

floor_instructions=$(instructions "$floor")
stream_instructions=$(instructions "$stream")
rocket_instructions=$(instructions "$rocket")
instruction_ratio=$(ratio "$floor_instructions" "$rocket_instructions")
extra_instructions=$((rocket_instructions - floor_instructions))
extra_over_stream=$((rocket_instructions - stream_instructions))
wall=$("${in_empty_environment[@]}" "$work/pairs" "$runs" "$floor" "$rocket")
read -r wall_ratio wall_q1 wall_q3 floor_wall rocket_wall <<<"$wall"
floor_rss=$(peak_rss_kib "$floor")
stream_rss=$(peak_rss_kib "$stream")
rocket_rss=$(peak_rss_kib "$rocket")
floor_size=$(stripped_size "$floor")
stream_size=$(stripped_size "$stream")
rocket_size=$(stripped_size "$rocket")

echo "rocket against the floors: $(date -u +%F), $(nproc) cores, $runs runs of rocket and the floor,"
echo "alternating; every run in the empty environment (env -i)"
format='%-30s %10s %10s %10s %7s'
# shellcheck disable=SC2059
{
    printf "$format\n" "" floor stream rocket ratio
    printf "$format\n" instructions "$floor_instructions" "$stream_instructions" "$rocket_instructions" \
        "$instruction_ratio"
    printf "$format\n" "  extra over the floor" "" "" "$extra_instructions" ""
    printf "$format\n" "  extra over the stream floor" "" "" "$extra_over_stream" ""
    printf "$format  %s\n" "median wall time (us)" "$floor_wall" "" "$rocket_wall" "$wall_ratio" \
        "quartiles $wall_q1 to $wall_q3"
    printf "$format\n" "peak resident memory (KiB)" "$floor_rss" "$stream_rss" "$rocket_rss" \
        "$(ratio "$floor_rss" "$rocket_rss")"
    printf "$format\n" "stripped size (bytes)" "$floor_size" "$stream_size" "$rocket_size" \
        "$(ratio "$floor_size" "$rocket_size")"
}
echo "(ratio: rocket's over the floor's; the wall-time ratio is taken pair by pair, its median"
echo "and quartiles over the $runs pairs)"

if [[ -v max_ratio ]]; then
    awk -v r="$instruction_ratio" -v m="$max_ratio" 'BEGIN { exit !(r <= m) }' || {
        echo "instruction ratio $instruction_ratio is above $max_ratio"
        exit 1
    }
    echo "instruction ratio $instruction_ratio is within $max_ratio"
fi
# Exits unless the instruction count FIGURE, described as WHAT, is within the
# bound in the variable BOUND, where that bound is given.
within_bound() {
    local what=$1 figure=$2 bound=$3
    [[ -v $bound ]] || return 0
    ((figure <= ${!bound})) || {
        echo "$what, $figure, are above ${!bound}"
        exit 1
    }
    echo "$what, $figure, are within ${!bound}"
}
within_bound "rocket's extra instructions" "$extra_instructions" max_extra
within_bound "rocket's extra instructions over the stream floor" "$extra_over_stream" max_extra_stream
