#!/usr/bin/env bash
# Runs the program under valgrind memcheck: no memory error, no leak, and no more
# heap allocations than a program that writes one line through std::cout.
# Usage: heap.sh PROGRAM BASELINE
set -u

program=$1
baseline=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Prints the number of heap allocations that valgrind counted for the command,
# and fails if it found a memory error or a leak of any kind.
allocations() {
    if ! valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=all --log-file="$log" "$@" >/dev/null; then
        echo "valgrind found errors in $*:" >&2
        cat "$log" >&2
        return 1
    fi
    sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$log" | tr -d ,
}

ours=$(allocations "$program") || exit 1
floor=$(allocations "$baseline") || exit 1
echo "heap allocations: $ours, baseline $floor"
if [[ -z $ours || -z $floor ]]; then
    echo "valgrind reported no heap usage; is the program linked dynamically?"
    exit 1
fi
((ours <= floor))
