# shellcheck shell=bash
# Checks that the build system's cases (case.sh) and CI (.ci/) share. Each
# fails saying, on standard output, what it found, and passes quietly.

# Prints each line of the FILEs that is a warning: a compiler's or linker's
# ("warning:"), or CMake's, whatever its case; fails where there is none.
warnings() {
    grep -ihE 'warning:|CMake (Deprecation )?Warning' "$@"
}

# Runs CMAKE with ARGUMENTS, CMake's developer and deprecation warnings made
# errors at a configure, its output passed on as it came; fails, naming the
# warnings, where its output holds one.
strict_cmake() {
    local cmake=$1 arguments=("${@:2}") status=0 out err
    case ${2-} in
    --build | --install | --open | -E | -P | --find-package | --version | --help* | --list-presets*) ;;
    *) arguments+=(-Werror=dev -Werror=deprecated) ;;
    esac
    if ! out=$(mktemp) || ! err=$(mktemp); then
        echo "strict_cmake: cannot make a temporary file" >&2
        return 1
    fi
    "$cmake" "${arguments[@]}" >"$out" 2>"$err" || status=$?
    cat "$out"
    cat "$err" >&2
    if warnings "$out" "$err" >"$err.warnings"; then
        { echo "warnings in the output of cmake ${arguments[*]}:" && cat "$err.warnings"; } >&2
        ((status != 0)) || status=1
    fi
    rm -f "$out" "$err" "$err.warnings"
    return "$status"
}

# Fails unless FILE holds PATTERN, a basic regular expression, on a line or
# across the places where its lines break, as CMake wraps its messages.
output_matches() {
    grep -q -- "$2" "$1" || tr -s ' \n' '  ' <"$1" | grep -q -- "$2"
}

# Fails unless each PROGRAM writes exactly the file TRANSCRIPT, nothing on
# standard error, and exits with status 0, saying which did not and how.
expect_transcript() {
    local transcript=$1 program status=0 out
    shift
    out=$(mktemp -d) || { echo "expect_transcript: cannot make a temporary directory" && return 1; }
    for program in "$@"; do
        "$program" >"$out/out" 2>"$out/err" </dev/null || status=$?
        if ((status != 0)); then
            echo "$program exited with status $status"
        elif ! cmp -s "$out/out" "$transcript"; then
            echo "$program wrote another transcript" && status=1
        elif [[ -s $out/err ]]; then
            echo "$program wrote to standard error: $(cat "$out/err")" && status=1
        fi
        ((status == 0)) || break
    done
    rm -rf "$out"
    return "$status"
}

# Fails unless PROGRAM is linked HOW: static (no program interpreter) or
# dynamic, as readelf says it in any locale.
expect_linked() {
    local how=dynamic
    LC_ALL=C readelf -l "$1" | grep -q 'program interpreter' || how=static
    [[ $how == "$2" ]] || { echo "$1 is linked $how, not $2" && return 1; }
}

# Prints, a line each, the name, DISABLED or not, and the labels of every test
# that the build in DIR registers, as ctest's listing (json-v1) gives them, with
# any further ctest ARGUMENTS (-C CONFIG, which a multi-configuration build
# needs). It runs the ctest that the variable ctest names, or ctest on PATH.
registered() {
    "${ctest:-ctest}" --test-dir "$1" "${@:2}" --show-only=json-v1 | perl -MJSON::PP -0777 -ne '
        for my $t (@{decode_json($_)->{tests}}) {
            my %p = map { $_->{name} => $_->{value} } @{$t->{properties}};
            print join("\t", $t->{name}, $p{DISABLED} ? "DISABLED" : "", @{$p{LABELS} || []}), "\n";
        }'
}

# Fails unless ctest's output in LOG lists no disabled test: a test disabled
# by hand (GoogleTest's DISABLED_) would pass every run unseen.
no_test_disabled() {
    local disabled
    disabled=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Disabled)$/\1/p' "$1")
    [[ -z $disabled ]] || { echo "disabled tests, which no run checks: ${disabled//$'\n'/ }" && return 1; }
}

# Fails unless the Debian package PACKAGE is installed.
installed_package() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'ok installed'
}

# Prints, a line each, every fenced block of the Markdown document FILE as
# LINE<tab>LANGUAGE<tab>NAME: its opening line, its language, and the name
# that the comment "<!-- ci: NAME -->" on the line before it gives, the one
# way a block is marked; a - for a language or a name not given.
document_blocks() {
    awk '/^```/ && !inside { inside = 1; language = substr($0, 4)
            print NR "\t" (language == "" ? "-" : language) "\t" (name == "" ? "-" : name); name = ""; next }
        inside && /^```$/ { inside = 0; next }
        !inside { name = ""; if (match($0, /^<!-- ci: .* -->$/)) name = substr($0, 10, length($0) - 13) }' "$1"
}

# Prints the fenced block of the Markdown document FILE that is marked
# "<!-- ci: NAME -->"; fails, saying so, unless exactly one block is.
document_block() {
    local line count
    count=$(document_blocks "$1" | awk -F '\t' -v name="$2" '$3 == name' | wc -l)
    ((count == 1)) || { echo "$1 marks $count blocks <!-- ci: $2 -->, not one" >&2 && return 1; }
    line=$(document_blocks "$1" | awk -F '\t' -v name="$2" '$3 == name { print $1 }')
    awk -v first="$line" 'NR > first && /^```$/ { exit } NR > first' "$1"
}

# Prints the names of the cases of the case file FILE, a line each, as its
# runner lists them.
listed_cases() {
    bash "$(dirname "${BASH_SOURCE[0]}")/case.sh" --list "$1" | cut -f 1
}
