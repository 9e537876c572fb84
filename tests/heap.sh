#!/usr/bin/env bash
# Runs the program under valgrind memcheck, with standard output writable and
# full: no memory error, no leak, and no more heap allocations than a program
# that writes one line through std::cout, write-error diagnostic included.
# Passes only on what valgrind counted, for programs that ran to their own end.
# Skips (exit status 77), saying why in one line, where a program's file shows
# that valgrind cannot count its heap (linked statically, or with a sanitizer
# that replaces the allocator); where the programs can be counted, a missing
# valgrind fails the test. valgrind runs under a bound on its address space,
# so that a program that its file does not show fails at once rather than
# taking the machine.
# Usage: heap.sh PROGRAM BASELINE VALGRIND READELF
set -u

program=$1
baseline=$2
valgrind=$3
readelf=$4

# Exits 77, naming why, if PROGRAM's ELF headers show a build that valgrind
# cannot count the heap of: no program interpreter (a static link, -static-pie
# among them), or a sanitizer's runtime among its symbols, dynamic or not
# (-static-libasan links the runtime into the program itself), or, where the
# program is stripped of them, the runtime's own name among its bytes.
skip_unless_countable() {
    local headers symbols runtime
    headers=$(LC_ALL=C "$readelf" -lW "$1") || { echo "heap.sh: $readelf cannot read $1" >&2; exit 1; }
    if [[ $headers != *"program interpreter"* ]]; then
        echo "SKIP: $1 is linked statically: valgrind cannot count the heap of a static program"
        exit 77
    fi
    symbols=$(LC_ALL=C "$readelf" -sW "$1") || { echo "heap.sh: $readelf cannot read $1" >&2; exit 1; }
    runtime=$(grep -oE '\b__(a|hwa|l|m|t)san_init\b' <<<"$symbols" | head -n 1 || true)
    [[ -n $runtime ]] ||
        runtime=$(LC_ALL=C grep -aoE -m 1 '(HWAddress|Address|Leak|Memory|Thread)Sanitizer' "$1" | head -n 1 || true)
    if [[ -n $runtime ]]; then
        echo "SKIP: $1 is built with a sanitizer ($runtime): valgrind cannot count its heap"
        exit 77
    fi
}

# valgrind's bound on its address space, in KiB: 1 GiB, which it and the
# programs counted here stay well within.
address_space_kib=1048576
# What valgrind reports of the C++ runtime, not of the program.
suppressions=$(dirname "$0")/heap.supp
work=$(mktemp -d) || { echo "heap.sh: cannot make a temporary directory" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT
skip_unless_countable "$program"
skip_unless_countable "$baseline"
# Countable programs, but no valgrind to count them: a failure, not a skip,
# as this build's heap would go uncounted.
if ! command -v "$valgrind" >/dev/null; then
    echo "heap.sh: valgrind is not installed ($valgrind), and these programs' heap is its to count" >&2
    exit 1
fi

# Prints the number of heap allocations that valgrind counted for PROGRAM with
# standard output OUTPUT. Fails with a message if valgrind found a memory error
# or a leak of any kind, if PROGRAM did not exit with status WANT, or if valgrind
# counted no allocation at all: a program that valgrind cannot follow (a static
# or sanitized build) shows none, and one that writes through std::cout has some.
allocations() {
    local output=$1 want=$2 program=$3 status=0 count
    # SIGPROF ignored: a profiled program (-pg) stops its timer at exit and
    # puts back the action it started with, and under valgrind a tick still
    # pending would then kill it.
    (trap '' PROF && ulimit -v "$address_space_kib" && exec "$valgrind" --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=all --suppressions="$suppressions" --log-file="$work/log" \
        "$program") >"$output" 2>"$work/err" ||
        status=$?
    count=$(sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$work/log" | tr -d ,)
    if ((status == 99)); then
        echo "valgrind found errors in $program >$output:" >&2
    elif ((status != want)); then
        echo "$program >$output under valgrind: exit status $status, expected $want:" >&2
    elif [[ ! $count =~ ^[1-9][0-9]*$ ]]; then
        echo "valgrind counted no heap use of $program >$output: is it a static or sanitized build?" >&2
    else
        echo "$count"
        return 0
    fi
    cat "$work/log" "$work/err" >&2
    return 1
}

baseline_allocations=$(allocations "$work/baseline.out" 0 "$baseline") || exit 1
# The baseline is the program that writes one line: any other, rocket itself
# among them, would make the comparison meaningless.
baseline_lines=$(wc -l <"$work/baseline.out")
if ((baseline_lines != 1)); then
    echo "heap.sh: the baseline $baseline wrote $baseline_lines lines, not the one line of the baseline program" >&2
    exit 1
fi
status=0
# standard output | the program's exit status with it
for run in "/dev/null 0" "/dev/full 1"; do
    read -r output want <<<"$run"
    ours=$(allocations "$output" "$want" "$program") || exit 1
    echo "heap allocations with standard output $output: $ours, baseline $baseline_allocations"
    if ((ours > baseline_allocations)); then
        echo "$program >$output: $ours heap allocations, more than the baseline's $baseline_allocations" >&2
        status=1
    fi
done
exit "$status"
