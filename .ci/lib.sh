# shellcheck shell=bash
# Helpers that .ci/run, .ci/check and the scripts beside it share; sourced
# from the tree's root. Those that keep output keep it in $scratch, the
# caller's directory, and fail where it is not set.

transcript=tests/transcript.txt

# The checks that the build system's cases share.
# shellcheck source=tests/buildsystem/checks.sh
source tests/buildsystem/checks.sh

# Fails unless COMMAND... fails, and its output, standard output and standard
# error together, holds PATTERN (a basic regular expression, matched also with
# the output's line breaks made spaces, as CMake wraps its messages); given
# --status N, with exit status N; given --silent, with nothing on standard
# output. Otherwise shows the output and says how WHAT went instead. The
# output stays in ${scratch:?}/fails.out and ${scratch:?}/fails.err.
expect_fails() {
    local want_status="" silent=false
    while [[ $1 == --* ]]; do
        case $1 in
        --status) want_status=$2 && shift 2 ;;
        --silent) silent=true && shift ;;
        esac
    done
    local what=$1 pattern=$2 status=0 problem=""
    shift 2
    "$@" >"${scratch:?}/fails.out" 2>"${scratch:?}/fails.err" || status=$?
    cat "${scratch:?}/fails.out" "${scratch:?}/fails.err" >"${scratch:?}/fails.all"
    if ((status == 0)); then
        problem="passed, where it should fail with: $pattern"
    elif [[ -n $want_status ]] && ((status != want_status)); then
        problem="failed with exit status $status, not $want_status"
    elif ! output_matches "${scratch:?}/fails.all" "$pattern"; then
        problem="failed (exit status $status) without saying: $pattern"
    elif $silent && [[ -s ${scratch:?}/fails.out ]]; then
        problem="failed (exit status $status), but wrote to standard output first"
    fi
    [[ -z $problem ]] || {
        cat "${scratch:?}/fails.all"
        echo "$what $problem"
        return 1
    }
}

# Prints the lines of .ci/packages, each a package and the document that lists it.
packages() {
    grep -v '^#' .ci/packages | grep .
}

# Prints, as FILE<tab>LINE<tab>VALUE, each match in FILE of the Perl pattern
# PATTERN, whose \K and lookarounds mark off the value; or, if nothing in FILE
# matches, FILE<tab>-<tab>PATTERN, which agree reports as a statement lost.
stated() {
    grep -noP -- "$2" "$1" | sed "s|^\([0-9]*\):|$1\t\1\t|" | grep . || printf '%s\t-\t%s\n' "$1" "$2"
}

# Fails unless FACT, whose value in its home HOME is VALUE, is stated in each of
# the FILES, and every statement of it on standard input (as stated prints
# them) gives VALUE; names each file and line that disagrees, with both values,
# and each statement that its pattern no longer finds.
agree() {
    local fact=$1 home=$2 value=$3 statements file line said status=0
    shift 3
    statements=$(cat)
    [[ -n $value ]] || { echo "$fact: $home gives no value"; return 1; }
    for file in "$@"; do
        cut -f 1 <<<"$statements" | grep -qxF "$file" || {
            echo "$fact: $file no longer states it ($home: $value)"
            status=1
        }
    done
    while IFS=$'\t' read -r file line said; do
        if [[ $line == - ]]; then
            echo "$fact: $file no longer states it where its check looks ($said), or states it in other words"
            status=1
        elif [[ -n $file && $said != "$value" ]]; then
            echo "$fact: $file:$line says $said, but $home says $value"
            status=1
        fi
    done <<<"$statements"
    ((status != 0)) || echo "$fact: $value, as $home says, in $*"
    return "$status"
}

# Prints the lowest (min) or newest (max) CMake of CMakeLists.txt's cmake_minimum_required range.
declared_cmake() {
    case $1 in
    min) sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\)\.\.\.[0-9.]*)$/\1/p' CMakeLists.txt ;;
    max) sed -n 's/^cmake_minimum_required(VERSION [0-9.]*\.\.\.\([0-9.]*\))$/\1/p' CMakeLists.txt ;;
    esac
}

# Prints the value of the cache entry NAME in the build directory DIR.
cache_value() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Prints, as stated does, each match of the Perl pattern PATTERN in the prose of
# FILE, read with its line breaks as spaces, so that a statement holds across
# the places where its paragraph wraps.
quoted() {
    perl -e '
        my ($file, $pattern) = @ARGV;
        open(my $in, "<", $file) or die "$file: $!\n";
        my $text = do { local $/; <$in> };
        my $flat = $text =~ tr/\n/ /r;
        my $found = 0;
        while ($flat =~ /$pattern/g) {
            my $line = 1 + (substr($text, 0, $-[0]) =~ tr/\n//);
            print "$file\t$line\t$&\n";
            $found = 1;
        }
        print "$file\t-\t$pattern\n" unless $found;
    ' "$1" "$2"
}

# Prints the binary directory of the configure preset NAME, as CMakePresets.json's
# one binaryDir gives it.
preset_dir() {
    local dir
    dir=$(grep -oP '"binaryDir": "\K[^"]+' CMakePresets.json)
    # shellcheck disable=SC2016 # the macros are CMake's
    dir=${dir//'${sourceDir}'/$PWD}
    # shellcheck disable=SC2016
    echo "${dir//'${presetName}'/$1}"
}

# Prints the lines of the last run that bench/README.md shows of a benchmark,
# the fenced lines from the one that begins with FIRST, each as LINE<tab>TEXT.
documented_run() {
    awk -v first="$1" 'index($0, first) == 1 { inside = 1 } inside && /^```/ { exit }
        inside { print NR "\t" $0 }' bench/README.md
}

# Compares the table in OUTPUT, which a benchmark printed, figure by figure with
# the last run of it that bench/README.md shows (see documented_run FIRST): in
# each row whose label, its first WIDTH characters, matches the pattern
# ROW_PATTERN, each of the COLUMNS, given as "name first-last" (character positions).
# Given --within PERCENT, a figure (a count) passes within PERCENT of the one
# shown, either way. Fails naming each figure that differs, its line in
# bench/README.md, and the value measured now.
same_figures() {
    local within=""
    [[ $1 != --within ]] || { within=$2 && shift 2; }
    local output=$1 first=$2 row_pattern=$3 width=$4 status=0 measured label number text column name range
    local now shown compared=0
    shift 4
    documented_run "$first" >"${scratch:?}/documented"
    [[ -s ${scratch:?}/documented ]] || { echo "bench/README.md shows no run that begins: $first"; return 1; }
    while IFS= read -r measured; do
        label=$(cut -c "1-$width" <<<"$measured" | sed 's/ *$//')
        [[ -n $label && $label =~ $row_pattern ]] || continue
        number="" text=""
        while IFS=$'\t' read -r number text; do
            [[ $(cut -c "1-$width" <<<"$text" | sed 's/ *$//') == "$label" ]] && break
            number=""
        done <"${scratch:?}/documented"
        [[ -n $number ]] || {
            echo "bench/README.md: the last run shown has no row '$label'"
            status=1
            continue
        }
        for column in "$@"; do
            name=${column% *} range=${column##* }
            now=$(cut -c "$range" <<<"$measured" | tr -d ' ')
            shown=$(cut -c "$range" <<<"$text" | tr -d ' ')
            [[ -n $now || -n $shown ]] || continue
            compared=$((compared + 1))
            if [[ -z $within ]]; then
                [[ $now == "$shown" ]] && continue
            elif [[ $now =~ ^[0-9]+$ && $shown =~ ^[0-9]+$ ]] &&
                (((now - shown) * 100 <= within * shown && (shown - now) * 100 <= within * shown)); then
                continue
            fi
            echo "bench/README.md:$number: '$label', $name: $shown, but measured now: ${now:-nothing}${within:+, not within $within%}"
            status=1
        done
    done <"$output"
    ((compared > 0)) || { echo "no figure of $output was compared"; return 1; }
    ((status != 0)) || echo "$compared figures, each as bench/README.md shows them${within:+, within $within%}"
    return "$status"
}

# Prints a figure of the table TEXT: the field NUMBER of the row that begins with LABEL.
# Usage: figure TEXT LABEL NUMBER
figure() { awk -v label="$2" -v field="$3" 'index($0, label) == 1 { print $field; exit }' <<<"$1"; }

# Prints NUMBER with a comma between each three digits, as the prose writes it.
commas() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }

# Prints, a line each, the result and name of each test in ctest's output LOG,
# as "Passed  NAME", "Failed  NAME" or "Skipped  NAME".
ctest_results() {
    sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) [. ]*[*]*\([A-Za-z]*\).*/\2  \1/p' "$1"
}

# Names, when this shell ends with a failure at a command other than return or
# exit (which a check gives after saying why), the command that errexit
# stopped it at, inside a function too.
stopped_at() {
    # shellcheck disable=SC2154 # set by the trap
    trap 'status=$?; ((status == 0)) || [[ $BASH_COMMAND == return* || $BASH_COMMAND == exit* ]] ||
        echo "stopped, with exit status $status, where this failed: $BASH_COMMAND"' EXIT
}

# Prints the version of the newest CMake that CI runs, as .ci/newest-cmake's
# package pins it.
newest_cmake() {
    grep -oP '"cmake-runtime-linux-x64": "\K[0-9.]+(?=")' .ci/newest-cmake/package.json
}
