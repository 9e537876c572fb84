#!/usr/bin/env bash
# Checks that the program hands each line of its transcript to the system as a
# write of its own, so a reader on a pipe or file gets every line when it is complete.
# Usage: one_write_per_line.sh PROGRAM EXPECTED_TRANSCRIPT
set -euo pipefail

program=$1
expected=$2
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

# LeakSanitizer cannot run under a tracer; a sanitized build skips only its leak check here.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -o "$trace" -e trace=write "$program" | cmp - "$expected"

got=$(sed -n 's/^write(1, .* = \([0-9]*\)$/\1/p' "$trace" | tr '\n' ' ')
want=$(awk '{ printf "%d ", length($0) + 1 }' "$expected")
if [[ $got != "$want" ]]; then
    echo "writes to standard output of $got bytes, expected $want"
    exit 1
fi
echo "one write per line: $want"
