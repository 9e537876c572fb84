#!/usr/bin/env bash
# Runs the program under valgrind memcheck, with standard output writable and
# full: no memory error, no leak, and no more heap allocations than a program
# that writes one line through std::cout, write-error diagnostic included.
# Usage: heap.sh PROGRAM BASELINE VALGRIND
set -u

program=$1
baseline=$2
valgrind=$3
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Prints the number of heap allocations that valgrind counted for PROGRAM with
# standard output OUTPUT, and fails if it found a memory error or a leak of any kind.
allocations() {
    local output=$1 program=$2 status=0
    "$valgrind" --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=all --log-file="$log" "$program" >"$output" 2>/dev/null ||
        status=$?
    if ((status == 99)); then
        echo "valgrind found errors in $program >$output:" >&2
        cat "$log" >&2
        return 1
    fi
    sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$log" | tr -d ,
}

# Fails unless valgrind counted any heap use: it sees none in a static build.
counted() {
    [[ -n $1 ]] || {
        echo "valgrind reported no heap usage; is the program linked dynamically?"
        exit 1
    }
}

floor=$(allocations /dev/null "$baseline") || exit 1
counted "$floor"
status=0
for output in /dev/null /dev/full; do
    ours=$(allocations "$output" "$program") || exit 1
    counted "$ours"
    echo "heap allocations with standard output $output: $ours, baseline $floor"
    ((ours <= floor)) || status=1
done
exit "$status"
