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

# Prints, as FILE<tab>LINE<tab>MATCH, each match of the Perl pattern PATTERN
# in the prose of FILE, read with its line breaks as spaces, so that a
# statement holds across the places where its paragraph wraps; or, where
# nothing matches, FILE<tab>-<tab>PATTERN.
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

# Sets leave_out to ctest's arguments that leave out of the tree NAME what it
# does not run. The newest CMake's leaves out the cases that a newer CMake
# changes nothing in: the test scripts' own (tests/*.cases), which run no
# CMake, and the mutants, which try rocket's tests, not its build. Debian's
# tree runs them.
leaving_out() {
    leave_out=()
    [[ $1 == newest ]] || return 0
    local names
    names=$(cd tests && for file in *.cases; do echo "${file%.cases}"; done && echo mutants)
    leave_out=(-LE "^($(paste -sd '|' <<<"$names"))\$")
}

# Fails unless the build tree DIR was configured by CMake VERSION, as CI means
# it to be, naming the CMake it has otherwise.
tree_cmake_is() {
    local command said
    command=$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$1/CMakeCache.txt")
    said=$(head -n 1 <("$command" --version))
    [[ $said == "cmake version $2" ]] ||
        { echo "the tree $1 has $command ($said), where CI means it to have CMake $2"; return 1; }
}

# The tests of CI's trees, side by side so that every core stays busy to the
# end: start_tests INDEX starts the tests of the tree tree_dirs[INDEX], with
# the ctest tree_ctests[INDEX], in the background, unless it has none of the
# labels that the array selection asks for; wait_tests waits for each, shows
# its output (kept in $trees), and, where one failed, ends the others and
# fails. CTEST_PARALLEL_LEVEL tests run at once in each tree (every core, by
# default), whatever the machine's load, the longest first as the costs
# recorded (or COST, on a fresh clone) say, each tree stopping at its first
# failure.
pids=() names=()
# shellcheck disable=SC2154 # the caller's arrays, as said above
start_tests() {
    local dir=${tree_dirs[$1]} ctest=${tree_ctests[$1]} name level=${CTEST_PARALLEL_LEVEL:-$(nproc)}
    name=$(basename "$dir")
    leaving_out "$name"
    [[ $("$ctest" --test-dir "$dir" -N "${selection[@]}" "${leave_out[@]}" | sed -n 's/^Total Tests: //p') != 0 ]] ||
        return 0
    echo "==== running the tests of the tree of $name, $level at once"
    # In a session of its own, so that ending it ends the tests it started.
    setsid "$ctest" --test-dir "$dir" "${selection[@]}" "${leave_out[@]}" -j "$level" --output-on-failure \
        --no-tests=error --stop-on-failure >"${trees:?}/$name.tests" 2>&1 &
    pids+=($!) names+=("$name")
}
# Ends every run still going, and what it started.
stop_tests() {
    local pid
    for pid in "${pids[@]}"; do
        kill -- "-$pid" 2>/dev/null || true
    done
    wait || true
    pids=() names=()
}
wait_tests() {
    local status ended index name
    while ((${#pids[@]} > 0)); do
        status=0
        wait -n -p ended "${pids[@]}" || status=$?
        for index in "${!pids[@]}"; do
            [[ ${pids[index]} == "$ended" ]] || continue
            name=${names[index]}
            unset "pids[index]" "names[index]"
        done
        echo "==== the tests of the tree of $name"
        cat "${trees:?}/$name.tests"
        if ((status != 0)); then
            stop_tests
            echo "==== failed: a test of the tree of $name"
            return 1
        fi
    done
    echo "==== passed"
}

# Prints the version of Debian's CMake, as its package gives it.
debian_cmake() {
    # shellcheck disable=SC2016 # the field is dpkg-query's
    dpkg-query -W -f='${Version}\n' cmake | sed 's/^[0-9]*://; s/-[^-]*$//'
}
