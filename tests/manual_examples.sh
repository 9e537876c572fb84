#!/usr/bin/env bash
# Runs the examples of the manual page's EXAMPLES section with the program
# first on PATH, in the C locale, whose messages the page shows: a .Dl
# command writes the transcript and succeeds, and each literal display of
# commands ($ at the start) and their output prints, run line by line in one
# shell, the same lines.
# Usage: manual_examples.sh PROGRAM MANUAL TRANSCRIPT
set -u
export LC_ALL=C

program=$1
manual=$2
transcript=$3
work=$(mktemp -d) || { echo "manual_examples.sh: cannot make a temporary directory" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$program" "$work/bin/rocket"
export PATH="$work/bin:$PATH"

# Each example a line: "command<tab>TEXT", or "display", "line<tab>TEXT" and "end".
awk '/^\.Sh / { inside = $0 == ".Sh EXAMPLES"; next }
    inside && /^\.Dl \$ / { sub(/^\.Dl \$ /, ""); print "command\t" $0; next }
    inside && /^\.Bd -literal/ { display = 1; print "display"; next }
    inside && display && /^\.Ed/ { display = 0; print "end"; next }
    inside && display { print "line\t" $0 }' "$manual" >"$work/examples"
grep -q . "$work/examples" || { echo "$manual has no example" >&2; exit 1; }

status=0 count=0
while IFS=$'\t' read -r kind text; do
    case $kind in
    command)
        count=$((count + 1))
        if ! bash -c "$text" </dev/null >"$work/out" 2>&1 || ! cmp -s "$work/out" "$transcript"; then
            echo "the example '$text' did not write the transcript and succeed:" >&2
            cat "$work/out" >&2
            status=1
        fi
        ;;
    display) : >"$work/display" ;;
    line) printf '%s\n' "$text" >>"$work/display" ;;
    end)
        count=$((count + 1))
        # shellcheck disable=SC2016 # run by that shell
        grep '^\$ ' "$work/display" | cut -c 3- |
            bash -c 'while IFS= read -r command; do
                    printf "\$ %s\n" "$command"
                    eval "$command" </dev/null 2>&1
                done' >"$work/run" 2>&1
        diff "$work/display" "$work/run" >&2 || {
            echo "an example display of $manual printed, run, other lines than it shows (< shown, > run)" >&2
            status=1
        }
        ;;
    esac
done <"$work/examples"
((status != 0)) || echo "$count examples, each as $manual shows it"
exit "$status"
