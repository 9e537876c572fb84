#!/usr/bin/env bash
# End-to-end checks of the built program: its exact transcript, exit status and
# standard error, whatever its arguments, standard input, environment or standard output.
# Usage: end_to_end.sh PROGRAM EXPECTED_TRANSCRIPT
set -u
# The shells that this script starts run in the C locale, which every system
# has: a shell warns on standard error of a locale that is not installed, and
# what is compared is the program's own standard error and output.
export LC_ALL=C

program=$1
expected=$2
work=$(mktemp -d) || { echo "end_to_end.sh: cannot make a temporary directory" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT

# Descriptor 4: the write end of a pipe whose reader is gone before the program
# starts (a FIFO opened read-write, then write-only, then the read-write end closed).
mkfifo "$work/gone"
# shellcheck disable=SC2094
exec 3<>"$work/gone" 4>"$work/gone" 3<&-

# Descriptor 5: a pipe that stays open and never delivers a byte (a FIFO opened
# read-write, so a reader of it never sees the end of its input).
mkfifo "$work/idle"
exec 5<>"$work/idle"

# Runs the program with standard output the write end of a full, non-blocking
# pipe whose reader stays open, so that its first write fails with EAGAIN.
full_pipe() {
    perl -MFcntl -e '
        $^F = 1000;    # both ends of the pipe stay open across exec
        pipe(my $reader, my $writer) or die "pipe: $!";
        fcntl($writer, F_SETFL, O_NONBLOCK) or die "fcntl: $!";
        1 while syswrite($writer, "x" x 4096);
        1 while syswrite($writer, "x");
        open(STDOUT, ">&", $writer) or die "dup: $!";
        exec { $ARGV[0] } @ARGV or die "exec: $!";    # never through a shell
    ' "$@"
}
export -f full_pipe

# Runs the program with standard output limited to its first BYTES bytes, as a
# file-size limit does: the write that crosses the limit is cut short there, and
# the next one fails with EFBIG (SIGXFSZ ignored, so the program is not killed).
# The limit falls on standard output alone: it appends to a sparse file that
# starts at a large offset, and the limit is that offset plus BYTES, which the
# other files the process writes (a coverage or profiling build's data) never
# reach. What was written past the offset is then copied to standard output.
at_most() {
    local bytes=$1 status=0
    shift
    truncate --size="$limited_offset" "$limited"
    env --ignore-signal=XFSZ prlimit --fsize="$((limited_offset + bytes))" "$@" >>"$limited" ||
        status=$?
    tail --bytes=+"$((limited_offset + 1))" "$limited"
    return "$status"
}
limited=$work/limited
limited_offset=$((64 << 20))
# The technique needs sparse files, and a file-size limit above the offset: the
# soft limit is raised to the hard one, which a process may always do.
ulimit -S -f "$(ulimit -H -f)" || {
    echo "end_to_end.sh: cannot raise the soft file-size limit to the hard one" >&2
    exit 1
}
hard_limit=$(prlimit --fsize --output=HARD --noheadings) || {
    echo "end_to_end.sh: cannot read the file-size limit" >&2
    exit 1
}
if [[ $hard_limit != unlimited ]] && ((hard_limit < 2 * limited_offset)); then
    echo "end_to_end.sh: the hard file-size limit, $hard_limit bytes, is below $((2 * limited_offset))" >&2
    exit 1
fi
truncate --size="$limited_offset" "$limited" || {
    echo "end_to_end.sh: cannot make a sparse file of $limited_offset bytes" >&2
    exit 1
}
if ! allocated=$(stat --format='%b %B' "$limited") ||
    ! read -r blocks block_size <<<"$allocated" ||
    [[ ! $blocks =~ ^[0-9]+$ || ! $block_size =~ ^[0-9]+$ ]]; then
    echo "end_to_end.sh: cannot read how much of $limited is allocated" >&2
    exit 1
fi
if ((blocks * block_size > 1 << 20)); then
    echo "end_to_end.sh: the temporary directory's filesystem has no sparse files" >&2
    exit 1
fi
export limited limited_offset
export -f at_most

# The byte offset of each line's end in the expected transcript: four verdicts,
# then two state lines.
mapfile -t ends < <(LC_ALL=C awk '{ total += length($0) + 1; print total }' "$expected")
if ((${#ends[@]} != 6)); then
    echo "end_to_end.sh: $expected does not hold six lines" >&2
    exit 1
fi
inside_verdicts=$((ends[1] + 2))
last_verdict_end=${ends[3]}
inside_first_state=$(((ends[3] + ends[4]) / 2))
inside_last_state=$(((ends[4] + ends[5]) / 2))
before_last_newline=$((ends[5] - 1))

# name | exit status | bytes of the transcript on the standard output the case
# starts with | standard error | command, run with the program as "$P".
# shellcheck disable=SC2016
cases=(
    'plain run|0|95||"$P"'
    'arguments are ignored|0|95||"$P" --help -v 42 ""'
    'standard input closed|0|95||"$P" <&-'
    'endless standard input|0|95||"$P" </dev/zero'
    'idle standard input is never waited for|0|95||timeout 5 "$P" <&5'
    'unknown locale in the environment|0|95||LC_ALL=xx_XX.bogus LANG=xx_XX.bogus "$P"'
    'full disk|1|0|rocket: write error: No space left on device|"$P" >/dev/full'
    'standard output closed|1|0|rocket: write error: Bad file descriptor|"$P" >&-'
    'reader gone, SIGPIPE ignored|1|0|rocket: write error: Broken pipe|env --ignore-signal=PIPE "$P" >&4'
    'reader gone, SIGPIPE default|141|0||env --default-signal=PIPE "$P" >&4'
    'full non-blocking pipe|1|0|rocket: write error: Resource temporarily unavailable|full_pipe "$P"'
    "file full inside the verdicts|1|$inside_verdicts|rocket: write error: File too large|at_most $inside_verdicts \"\$P\""
    "file full at the last verdict's line end|1|$last_verdict_end|rocket: write error: File too large|at_most $last_verdict_end \"\$P\""
    "file full inside the first state line|1|$inside_first_state|rocket: write error: File too large|at_most $inside_first_state \"\$P\""
    "file full inside the last state line|1|$inside_last_state|rocket: write error: File too large|at_most $inside_last_state \"\$P\""
    "file full before the last newline|1|$before_last_newline|rocket: write error: File too large|at_most $before_last_newline \"\$P\""
)

failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name want_status want_bytes want_err command <<<"$entry"
    # Standard error goes through a pipe, so that no file-size limit applies to it.
    P=$program bash -c "$command" 2>&1 >"$work/out" | cat >"$work/err"
    status=${PIPESTATUS[0]}

    problems=()
    [[ $status == "$want_status" ]] || problems+=("exit status $status, expected $want_status")
    if [[ -n $want_err ]]; then
        printf '%s\n' "$want_err" >"$work/want_err"
    else
        : >"$work/want_err"
    fi
    cmp -s "$work/err" "$work/want_err" || problems+=("standard error: $(cat -A "$work/err")")
    head -c "$want_bytes" "$expected" >"$work/want_out"
    cmp -s "$work/out" "$work/want_out" ||
        problems+=("standard output, expected the first $want_bytes bytes: $(cat -A "$work/out")")

    if ((${#problems[@]} == 0)); then
        echo "ok:   $name"
    else
        echo "FAIL: $name: ${problems[*]}"
        failures=$((failures + 1))
    fi
done

echo "$((${#cases[@]} - failures)) passed, $failures failed"
((failures == 0))
