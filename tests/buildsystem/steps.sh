# shellcheck shell=bash
# shellcheck disable=SC2154 # the case's values, which case.sh sets
# The steps of the build system's cases, which case.sh sources before a case
# file. A step shows what it does and fails the case, naming itself, the line
# of the case file that called it, and why, where what it checks does not
# hold. Steps that read output read the last command's, which run, run_clean,
# run_fails, configure, configure_fails, build and install keep.
#
# The case's own values: name, case_file, source (the source that configure
# reads; copy_source makes it a copy), origin (the source given), fixtures,
# work (the case's directory, emptied first), build ($work/build, or the
# default tree after default_build), cmake, ctest, transcript, version.

# Fails the case with WHY, naming the step of the case file that failed, if
# a step did, and its line there.
fail() {
    local i step="" line=""
    for ((i = 0; i < ${#FUNCNAME[@]} - 1; i++)); do
        if [[ ${BASH_SOURCE[i + 1]} == "$case_file" ]]; then
            line=${BASH_LINENO[i]}
            ((i == 0)) || step=${FUNCNAME[i]}
            break
        fi
    done
    echo "FAIL: $name: ${step:+$step at }${case_file##*/}:${line:-${lines[$name]-?}}: $*" >&2
    exit 1
}

# Shows a step as it begins, and counts it: a case that runs no step fails.
steps_run=0
begin() {
    steps_run=$((steps_run + 1))
    echo "== ${FUNCNAME[1]} $*"
}

# Runs COMMAND..., showing it and its output, which it keeps for the steps
# that read the last command's output; sets last_status to its exit status.
# Given --scan first, fails if the output holds a warning.
last_status=0
execute() {
    local scan=false
    [[ $1 != --scan ]] || { scan=true && shift; }
    printf '+'
    printf ' %q' "$@"
    printf '\n'
    last_status=0
    "$@" >"$work/last.out" 2>"$work/last.err" </dev/null || last_status=$?
    cat "$work/last.out" "$work/last.err" | tee "$work/last.all"
    echo "(exit status $last_status)"
    if $scan && warnings "$work/last.all" >"$work/warnings"; then
        fail "warnings in the output of $1: $(paste -sd ' ' "$work/warnings")"
    fi
}

# run COMMAND...: it passes. run_clean: it passes, warning of nothing.
# run_fails: it fails.
run() {
    begin "$@"
    execute "$@"
    ((last_status == 0)) || fail "$1 failed"
}
run_clean() {
    begin "$@"
    execute --scan "$@"
    ((last_status == 0)) || fail "$1 failed"
}
run_fails() {
    begin "$@"
    execute "$@"
    ((last_status != 0)) || fail "$1 passed, where it should fail"
}

# The last command's exit status was N.
status() {
    begin "$@"
    ((last_status == $1)) || fail "the exit status was $last_status, not $1"
}

# The last command's output matches the basic regular expression BRE (said),
# or does not (not_said), on a line or across its line breaks, as CMake wraps
# its messages.
said() {
    begin "$@"
    output_matches "$work/last.all" "$1" || fail "the output does not say: $1"
}
not_said() {
    begin "$@"
    ! output_matches "$work/last.all" "$1" || fail "the output says: $1"
}

# The last command wrote nothing to standard output.
stdout_empty() {
    begin "$@"
    [[ ! -s $work/last.out ]] || fail "the command wrote to standard output"
}

# The first line of the last command's standard error holds TEXT.
stderr_first_has() {
    begin "$@"
    [[ $(head -n 1 "$work/last.err") == *"$1"* ]] || fail "the first line of standard error does not hold: $1"
}

# configure ARGUMENTS...: configures $source in $build, unless the arguments
# give -S or -B, CMake's warnings as errors; fails where configure fails
# (configure_fails: where it passes), or where its output holds a warning.
configure() {
    begin "$@"
    configuring "$@"
    ((last_status == 0)) || fail "configure failed"
}
configure_fails() {
    begin "$@"
    configuring "$@"
    ((last_status != 0)) || fail "configure passed, where it should fail"
}
configuring() {
    local where=()
    [[ " $* " == *" -S "* ]] || where+=(-S "$source")
    [[ " $* " == *" -B "* ]] || where+=(-B "$build")
    execute --scan strict_cmake "$cmake" "${where[@]}" "$@"
    cp "$work/last.all" "$work/configure.log"
}

# build ARGUMENTS... and install ARGUMENTS...: builds or installs $build,
# with nothing warned of.
build() {
    begin "$@"
    execute --scan "$cmake" --build "$build" "$@"
    ((last_status == 0)) || fail "the build failed"
}
install() {
    begin "$@"
    execute --scan "$cmake" --install "$build" "$@"
    ((last_status == 0)) || fail "the install failed"
}

# PROGRAM writes exactly the transcript, nothing on standard error, and exits 0.
transcript() {
    begin "$@"
    local finding
    finding=$(expect_transcript "$transcript" "$1") || fail "$finding"
    echo "$1: the transcript"
}

# PROGRAM is linked HOW: static, dynamic, or as-said: static where the last
# configure said that rocket adds the static link options, dynamic where it
# said that it adds none.
linked() {
    begin "$@"
    local want=$2 finding
    if [[ $want == as-said ]]; then
        want=$(sed -n 's/^-- rocket: adds the static link options .*/static/p; s/^-- rocket: adds no static link options .*/dynamic/p' \
            "$work/configure.log")
        [[ -n $want ]] || fail "the last configure did not say what rocket adds to its link"
    fi
    finding=$(expect_linked "$1" "$want") || fail "$finding"
    echo "$1: linked ${want}ally, as expected ($2)"
}

# Every test of the build in DIR ($build unless given) passes, there are
# some, none is disabled, and each carries the label rocket (or
# rocket.sanitizer, the probes').
tests() {
    begin "$@"
    local dir=${1:-$build} finding unlabelled
    execute "$ctest" --test-dir "$dir" --output-on-failure --no-tests=error
    ((last_status == 0)) || fail "a test of $dir failed"
    finding=$(no_test_disabled "$work/last.all") || fail "$finding"
    unlabelled=$(registered "$dir" | awk -F '\t' '{ labelled = 0
        for (i = 3; i <= NF; i++) if ($i == "rocket" || $i == "rocket.sanitizer") labelled = 1
        if (!labelled) print $1 }')
    [[ -z $unlabelled ]] || fail "tests without the label rocket: ${unlabelled//$'\n'/ }"
}

# Every test that $build registers is named PREFIX..., and there are some.
tests_named() {
    begin "$@"
    local names others
    names=$(registered "$build" | cut -f 1)
    [[ -n $names ]] || fail "the build registers no test"
    others=$(while IFS= read -r test; do [[ $test == "$1"* ]] || echo "$test"; done <<<"$names")
    [[ -z $others ]] || fail "tests not named $1...: ${others//$'\n'/ }"
    echo "$(wc -l <<<"$names") tests, each named $1..."
}

# The cache entry NAME of $build is VALUE (empty unless given).
cache() {
    begin "$@"
    grep -qxF "$1=${2-}" <(sed -n 's/^\([^:]*\):[A-Z]*=/\1=/p' "$build/CMakeCache.txt") ||
        fail "the cache entry $1 is not '${2-}'"
    echo "the cache entry $1: '${2-}'"
}

# Prints main.cpp's compile command, from $build's compile commands.
compile_command() {
    [[ -f $build/compile_commands.json ]] || fail "the build exports no compile commands"
    grep '"command": .*main\.cpp' "$build/compile_commands.json" || true
}

# main.cpp is compiled with FLAG as its -std flag, or none where FLAG is none
# (std); as C++17 or newer (std_17_or_newer).
std() {
    begin "$@"
    local flag
    flag=$(compile_command | grep -o -- '-std=[^ ]*' || true)
    [[ ${flag:-none} == "$1" ]] || fail "main.cpp is compiled with ${flag:-no -std flag}, not $1"
    echo "main.cpp: ${flag:-no -std flag}"
}
std_17_or_newer() {
    begin "$@"
    local flag
    flag=$(compile_command | grep -o -- '-std=[^ ]*' || true)
    [[ -z $flag || $flag =~ ^-std=(c|gnu)\+\+(17|2[0-9a-z])$ ]] || fail "main.cpp is compiled with $flag"
    echo "main.cpp: ${flag:-no -std flag}"
}

# main.cpp is compiled with each FLAG, matched whole.
compiled() {
    begin "$@"
    local command flag
    command=$(compile_command)
    for flag in "$@"; do
        [[ " $command " == *" $flag "* ]] || fail "main.cpp is compiled without $flag: $command"
    done
    echo "main.cpp is compiled with $*"
}

# Every cache entry of the parent build in $build is one that the parent
# (fixtures/parent) makes alone, configured beside it with rocket left out,
# or named ROCKET_... or rocket_..., or one of CMake's install entries
# (GNUInstallDirs) that any project of theirs makes, or one of the NAMES.
own_cache() {
    begin "$@"
    local home others
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
    execute strict_cmake "$cmake" -S "$home" -B "$work/parent-alone" -DPARENT_ROCKET=OFF
    ((last_status == 0)) || fail "the parent alone does not configure"
    others=$(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\):[A-Z]*=.*/\1/p' "$build/CMakeCache.txt" |
        grep -vxF -f <(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\):[A-Z]*=.*/\1/p' "$work/parent-alone/CMakeCache.txt") |
        grep -v '^\(ROCKET_\|rocket_\|CMAKE_INSTALL_\|_GNUInstallDirs_\)' |
        grep -vxF -f <(printf '%s\n' "$@" "") || true)
    [[ -z $others ]] || fail "rocket made cache entries without its prefix: $others"
    echo "the cache: the parent's, CMake's install entries and rocket's own alone"
}

# DIR holds exactly the files FILE... (paths under DIR).
installed() {
    begin "$@"
    local dir=$1
    shift
    { find "$dir" -type f -printf '%P\n' 2>/dev/null || true; } | sort >"$work/installed"
    printf '%s\n' "$@" | sed '/^$/d' | sort | diff - "$work/installed" || fail "$dir does not hold exactly: $*"
    echo "$dir: $*"
}

# The ELF programs ONE and ANOTHER are the same bytes; names the section of
# ONE where they first differ otherwise.
same_binary() {
    begin "$@"
    local said byte section type offset size place="outside every section"
    said=$(cmp "$1" "$2") && { echo "$1 and $2: the same bytes"; return 0; }
    byte=$(sed -n 's/.* differ: \(byte\|char\) \([0-9]*\),.*/\2/p' <<<"$said")
    [[ -n $byte ]] || fail "$said"
    while read -r section type _ offset size _; do
        [[ $type != NOBITS && $offset =~ ^[0-9a-f]+$ && $size =~ ^[0-9a-f]+$ ]] || continue
        if ((16#$offset < byte && byte <= 16#$offset + 16#$size)); then
            place="in its section $section"
        fi
    done < <(LC_ALL=C readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p')
    fail "$1 and $2 differ first at byte $byte, $place"
}

# FILE is BYTES long at most.
size_at_most() {
    begin "$@"
    local size
    size=$(stat -c %s "$1")
    ((size <= $2)) || fail "$1 is $size bytes, more than $2"
    echo "$1: $size bytes"
}

# FILE does not exist.
absent() {
    begin "$@"
    [[ ! -e $1 ]] || fail "$1 exists"
}

# Appends each LINE to $work/FILE, making its directory.
write() {
    begin "$@"
    local file=$work/$1
    shift
    mkdir -p "$(dirname "$file")"
    printf '%s\n' "$@" >>"$file"
}

# Copies the source to $work/DIR ($work/source unless given), without the
# build system's cases, and makes $source that copy.
copy_source() {
    begin "$@"
    local to=$work/${1:-source}
    mkdir -p "$to"
    (cd "$origin" && cp -R CMakeLists.txt CMakePresets.json cmake main.cpp rocket.1.in tests "$to/")
    rm -rf "$to/tests/buildsystem"
    source=$to
}

# Edits FILE of $source with the Perl substitution PERL, or, given @FILE,
# with that file of them; fails, naming the case to update, where nothing
# changed.
edit() {
    begin "$@"
    local target=$source/$1
    cp "$target" "$work/edited"
    if [[ $2 == @* ]]; then
        perl -0pi "${2#@}" "$target"
    else
        perl -0pi -e "$2" "$target"
    fi
    ! cmp -s "$target" "$work/edited" ||
        fail "the edit's pattern no longer matches $1: update the case $name in ${case_file##*/} to its new text"
}

# $build becomes the default tree, which the case rocket.default-build.tree
# built, for reading.
default_build() {
    begin "$@"
    build=${work%/*/*}/default-build/tree/build
    [[ -x $build/rocket ]] || fail "the default tree is not built: rocket.default-build.tree sets it up"
}

# Skips the case (exit status 77), naming the Debian package PACKAGE, unless
# it is installed (needs_package) or unless it is not (needs_no_package).
needs_package() {
    begin "$@"
    installed_package "$1" || { echo "SKIP: $name: the Debian package $1 is not installed" && exit 77; }
}
needs_no_package() {
    begin "$@"
    ! installed_package "$1" || { echo "SKIP: $name: the Debian package $1 is installed" && exit 77; }
}

# Prints the path of the program NAME on PATH, or fails the case.
program() {
    command -v "$1" || fail "the case needs $1, which is not on PATH"
}
