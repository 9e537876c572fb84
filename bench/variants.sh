#!/usr/bin/env bash
# Link variants of rocket against its default static link: the default CMake
# build's object file linked two ways, and the dynamic build's position-independent
# one two more,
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

# The default build, and the dynamic one, whose compile is position-independent
# as the toolchain's default:
# each variant is one's object file linked by its link command, as CMake wrote
# it, or with the one change that makes the variant.
build_rocket "$work/static"
build_rocket "$work/dynamic" -DROCKET_STATIC=OFF
"${CC:-cc}" -O2 bench/pairs.c -o "$work/pairs"
mkdir "$measured/v"
# name | build | its link command's change (a Perl substitution of its words,
# one a line) | what it is
variants=(
    "stat|static||static, unreferenced sections dropped (the default)"
    "nogc|static|s/^-Wl,--gc-sections\n//m|static, every section kept"
    "spie|dynamic|s/\A(.*\n)/\$1-static-pie\n-Wl,--gc-sections\n/|static position-independent"
    "dyna|dynamic||dynamic position-independent (ROCKET_STATIC=OFF)"
)
for entry in "${variants[@]}"; do
    IFS='|' read -r name build change _ <<<"$entry"
    link_words "$work/$build" >"$work/$name.link"
    if [[ -n $change ]]; then
        cp "$work/$name.link" "$work/$name.default"
        perl -0pi -e "$change" "$work/$name.link"
        ! cmp -s "$work/$name.link" "$work/$name.default" || {
            echo "bench/variants.sh: $name's change does not apply to the link command" >&2
            exit 1
        }
    fi
    mapfile -t link <"$work/$name.link"
    "${link[@]}" "$work/$build/CMakeFiles/rocket.dir/main.cpp.o" -o "$measured/v/$name"
done

cd "$measured"
programs=()
for entry in "${variants[@]}"; do
    programs+=("./v/${entry%%|*}")
done
expect_transcript "$transcript" "${programs[@]}" || exit 1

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
