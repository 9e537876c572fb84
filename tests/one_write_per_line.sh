#!/usr/bin/env bash
# Checks that the program hands each line it writes to the system as a write of
# its own: each transcript line, to a pipe and to a terminal, so a reader gets
# every line when it is complete; and the write-error diagnostic, so that it
# cannot interleave with the lines of other processes sharing standard error.
# Usage: one_write_per_line.sh PROGRAM EXPECTED_TRANSCRIPT STRACE
set -euo pipefail
# The shells that this script starts run in the C locale, which every system
# has: a shell warns on standard error of a locale that is not installed, and
# what is compared is the program's own standard error and output.
export LC_ALL=C

program=$1
expected=$2
strace=$3
work=$(mktemp -d) || { echo "one_write_per_line.sh: cannot make a temporary directory" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT

# LeakSanitizer cannot run under a tracer: a build sanitized by it, alone or within
# AddressSanitizer, skips only its leak check here.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}detect_leaks=0
traced=("$strace" -o "$work/trace" -e trace=write "$program")

# Fails with a message unless the traced writes to descriptor FD had the sizes WANT.
expect_writes() {
    local got
    got=$(sed -n "s/^write($1, .* = \([0-9]*\)\$/\1/p" "$work/trace" | paste -sd ' ')
    if [[ $got != "$2" ]]; then
        echo "$3: writes to descriptor $1 of $got bytes, expected $2"
        exit 1
    fi
    echo "$3: one write per line: $2"
}

lines=$(awk '{ print length($0) + 1 }' "$expected" | paste -sd ' ')

"${traced[@]}" | cmp - "$expected"
expect_writes 1 "$lines" "standard output a pipe"

# A terminal turns each newline into a carriage return and a newline.
sed 's/$/\r/' "$expected" >"$work/on_terminal"
# script hands its command to a shell: the paths reach it through the environment,
# so that no character in them needs quoting for whichever shell that is.
# shellcheck disable=SC2016
STRACE=$strace TRACE=$work/trace PROGRAM=$program \
    script -q -e -c '"$STRACE" -o "$TRACE" -e trace=write "$PROGRAM"' /dev/null </dev/null |
    cmp - "$work/on_terminal"
expect_writes 1 "$lines" "standard output a terminal"

status=0
"${traced[@]}" >/dev/full 2>"$work/err" || status=$?
printf 'rocket: write error: No space left on device\n' | cmp - "$work/err"
((status == 1)) || { echo "standard output full: exit status $status, expected 1"; exit 1; }
expect_writes 2 "$(wc -c <"$work/err")" "standard error's diagnostic"
