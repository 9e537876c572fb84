#!/usr/bin/env bash
# Link variants of rocket against its default static link: the default build's
# object file linked two ways, and its position-independent compile two more,
# each run by a path of the same length (instruction counts follow the length of
# the command line and of the program's path). Reports, for each, the instructions of
# one run (callgrind), its stripped size and peak resident memory, and its wall
# time over the static build's, taken pair by pair in both orders of the pair.
# Every measured run has an empty environment (bench/measure.sh).
# BENCH_RUNS sets the number of timed pairs in each order (default 2000).
# Usage: bench/variants.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/measure.sh
source bench/measure.sh

(($# == 0)) || { echo "usage: bench/variants.sh" >&2; exit 2; }
runs=$(timed_runs bench/variants.sh)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measured=$(fixed_length_directory "$work" bench/variants.sh)
transcript=$PWD/tests/transcript.txt
cxx=${CXX:-c++}

# The compile of the default Release build; PIE variants need position-independent code.
"$cxx" -std=c++17 -O3 -DNDEBUG -c main.cpp -o "$work/main.o"
"$cxx" -std=c++17 -O3 -DNDEBUG -fPIE -c main.cpp -o "$work/main-pie.o"
"${CC:-cc}" -O2 bench/pairs.c -o "$work/pairs"
mkdir "$measured/v"
# name | object | link options | what it is
variants=(
    "stat|main.o|-static -Wl,--gc-sections|static, unreferenced sections dropped (the default)"
    "nogc|main.o|-static|static, every section kept"
    "spie|main-pie.o|-static-pie -Wl,--gc-sections|static position-independent"
    "dyna|main-pie.o|-pie|dynamic position-independent (ROCKET_STATIC=OFF)"
)
for entry in "${variants[@]}"; do
    IFS='|' read -r name object options _ <<<"$entry"
    read -ra link <<<"$options"
    "$cxx" -O3 "${link[@]}" "$work/$object" -o "$measured/v/$name"
done

cd "$measured"
programs=()
for entry in "${variants[@]}"; do
    programs+=("./v/${entry%%|*}")
done
expect_transcript "$transcript" "${programs[@]}"

echo "link variants of rocket: $(date -u +%F), $(nproc) cores, $runs pairs in each order,"
echo "every run in the empty environment (env -i)"
format='%-5s %12s %14s %10s  %-24s %-24s  %s'
# shellcheck disable=SC2059
printf "$format\n" "" instructions "stripped size" "peak KiB" "wall/stat, stat first" \
    "wall/stat, variant first" ""
for entry in "${variants[@]}"; do
    IFS='|' read -r name _ _ what <<<"$entry"
    program=./v/$name
    if [[ $name == stat ]]; then
        stat_first="" variant_first=""
    else
        # pairs prints the median ratio of its second program over its first, then the quartiles.
        read -r median q1 q3 _ <<<"$("${in_empty_environment[@]}" "$work/pairs" "$runs" ./v/stat "$program")"
        stat_first="$median ($q1 to $q3)"
        read -r median q1 q3 _ <<<"$("${in_empty_environment[@]}" "$work/pairs" "$runs" "$program" ./v/stat)"
        variant_first=$(awk -v m="$median" -v a="$q1" -v b="$q3" \
            'BEGIN { printf "%.2f (%.2f to %.2f)", 1 / m, 1 / b, 1 / a }')
    fi
    # shellcheck disable=SC2059
    printf "$format\n" "$name" "$(instructions "$program")" "$(stripped_size "$program")" \
        "$(peak_rss_kib "$program")" "$stat_first" "$variant_first" "$what"
done
echo "(wall: the median ratio of the variant's time over stat's, pair by pair, and its quartiles)"
