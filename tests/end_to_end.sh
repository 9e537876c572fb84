#!/usr/bin/env bash
# End-to-end checks of the built program: its exact transcript, exit status and
# standard error, whatever its arguments, standard input, locale or standard output.
# Usage: end_to_end.sh PROGRAM EXPECTED_TRANSCRIPT
set -u

program=$1
expected=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Descriptor 4: the write end of a pipe whose reader is gone before the program
# starts (a FIFO opened read-write, then write-only, then the read-write end closed).
mkfifo "$work/fifo"
# shellcheck disable=SC2094
exec 3<>"$work/fifo" 4>"$work/fifo" 3<&-

# name | exit status | standard error | command, run with the program as "$P".
# A case with status 0 must write the expected transcript; any other writes
# nothing to the standard output it was started with.
# shellcheck disable=SC2016
cases=(
    'plain run|0||"$P"'
    'arguments are ignored|0||"$P" --help -v 42 ""'
    'standard input closed|0||"$P" <&-'
    'endless standard input|0||"$P" </dev/zero'
    'foreign locale|0||LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 LC_NUMERIC=de_DE.UTF-8 "$P"'
    'full disk|1|rocket: write error: No space left on device|"$P" >/dev/full'
    'standard output closed|1|rocket: write error: Bad file descriptor|"$P" >&-'
    'reader gone, SIGPIPE ignored|1|rocket: write error: Broken pipe|env --ignore-signal=PIPE "$P" >&4'
    'reader gone, SIGPIPE default|141||env --default-signal=PIPE "$P" >&4'
)

failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name want_status want_err command <<<"$entry"
    P=$program bash -c "$command" >"$work/out" 2>"$work/err"
    status=$?

    problems=()
    [[ $status == "$want_status" ]] || problems+=("exit status $status, expected $want_status")
    if [[ -n $want_err ]]; then
        printf '%s\n' "$want_err" >"$work/want_err"
    else
        : >"$work/want_err"
    fi
    cmp -s "$work/err" "$work/want_err" || problems+=("standard error: $(cat "$work/err")")
    if [[ $want_status == 0 ]]; then
        cmp -s "$work/out" "$expected" || problems+=("transcript differs: $(cat -A "$work/out")")
    else
        [[ ! -s $work/out ]] || problems+=("unexpected output: $(cat -A "$work/out")")
    fi

    if ((${#problems[@]} == 0)); then
        echo "ok:   $name"
    else
        echo "FAIL: $name: ${problems[*]}"
        failures=$((failures + 1))
    fi
done

echo "$((${#cases[@]} - failures)) passed, $failures failed"
((failures == 0))
