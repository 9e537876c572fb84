#!/usr/bin/env bash
# Runs one case of the build system's tests: the case NAME of the case file
# FILE, whose directives it does in order in the directory WORK, emptied first.
# Passes only if every directive held. Each command and its whole output are
# shown as it runs. CMake's own warnings are errors at every configure, and a
# warning in the output of any configure, build, install or run-clean fails the
# case; a message is matched also with the output's line breaks made spaces, as
# CMake wraps its messages.
# Usage: run_case.sh --cmake CMAKE --ctest CTEST --source DIR --work DIR --jobs N FILE NAME
#        run_case.sh --directives  prints the directives it knows, one a line
#        run_case.sh --list FILE   prints each case of FILE, a line each: its
#                                  name, a tab, and its block's directives
#                                  (space-separated), or fails naming the line
#                                  that cannot be read; the one reader of the
#                                  format, which every other reader asks
#
# A case file is blocks, each a run of lines "case NAME [KEY=VALUE...]" and the
# directives that every case of the run does; a line whose first character
# other than a blank is "#" is a comment. A case line, and a directive that
# takes words (split_directives), is split into words as a POSIX shell splits
# a command, expanding nothing: blanks (spaces, tabs) part words; '...' keeps
# every character; in "...", a backslash keeps the next character if it is one
# of \ " $ `, and stands for itself otherwise; elsewhere a backslash keeps the
# next character. A file with a case line that cannot be split (a quote left
# open, a backslash at its end) or a word that is not NAME=VALUE, a name that
# a test cannot take, or an unknown directive cannot be listed, and fails every case of its own, naming the
# line; a directive that cannot be split fails each case that runs it. In a
# directive, {KEY} is the case line's value, or one of {name} (the case's),
# {source}, {origin} (the source given, which copy-source copies), {fixtures},
# {work}, {build} (WORK/build), {cmake}, {ctest}, {transcript}, {version}
# (rocket's, as its project() gives it), {strace}, {valgrind}, {readelf}.
# The directives (the list "directives" below, which --directives prints)
# are described, a row each, in CONTRIBUTING.md's table, which CI holds to that
# list. Those that take words, split as above, are those of split_directives.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/buildsystem/checks.sh
source "$here/checks.sh"
cmake="" ctest="" source="" work="" jobs="" list="" list_directives=""
[[ ${1-} != --directives ]] || { list_directives=yes && shift; }
while [[ ${1-} == --* ]]; do
    case $1 in
    --list) list=$2 ;;
    --cmake) cmake=$2 ;;
    --ctest) ctest=$2 ;;
    --source) source=$2 ;;
    --work) work=$2 ;;
    --jobs) jobs=$2 ;;
    *) echo "run_case.sh: unknown option $1" >&2 && exit 2 ;;
    esac
    shift 2
done
if [[ $list || $list_directives ]]; then
    (($# == 0)) || { echo "usage: run_case.sh --list FILE | --directives" >&2 && exit 2; }
elif (($# != 2)) || [[ -z $cmake || -z $ctest || -z $source || -z $work || ! $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: run_case.sh --cmake CMAKE --ctest CTEST --source DIR --work DIR --jobs N FILE NAME" >&2
    exit 2
fi
file=${1-} name=${2-}
# The source as given; copy-source makes {source} a copy of it.
origin=$source
transcript=$source/tests/transcript.txt
warning_pattern=$here/warning-pattern

# Every case starts from the same environment whatever the caller's: none of
# the variables that steer a compiler or CMake, the C locale, and the builds'
# and ctest's parallel level that ctest was told this case takes.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS DESTDIR MAKEFLAGS VERBOSE \
    CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES CMAKE_GENERATOR CMAKE_GENERATOR_PLATFORM \
    CMAKE_GENERATOR_TOOLSET CMAKE_EXPORT_COMPILE_COMMANDS CMAKE_TOOLCHAIN_FILE \
    CMAKE_INSTALL_PREFIX CMAKE_PREFIX_PATH CMAKE_CXX_COMPILER_LAUNCHER CTEST_OUTPUT_ON_FAILURE
export LC_ALL=C CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

# Stops the case, saying why.
fail() {
    echo "FAIL: $name: $*" >&2
    exit 1
}

# Splits TEXT into words, as the header says, into the array words; fails
# where it cannot, with why in split_error.
split_words() {
    local text=$1 i c word="" in_word=false quote=""
    words=() split_error=""
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=""; else word+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=""
            elif [[ $c == "\\" && -n ${text:i+1:1} && '\"$`' == *"${text:i+1:1}"* ]]; then
                word+=${text:i+1:1} && ((++i))
            else
                word+=$c
            fi
        elif [[ $c == [[:blank:]] ]]; then
            ! $in_word || words+=("$word")
            word="" in_word=false
        else
            in_word=true
            case $c in
            "'" | '"') quote=$c ;;
            "\\")
                [[ -n ${text:i+1:1} ]] || { split_error="a backslash ends it" && return 1; }
                word+=${text:i+1:1} && ((++i))
                ;;
            *) word+=$c ;;
            esac
        fi
    done
    [[ -z $quote ]] || { split_error="a $quote quote is left open" && return 1; }
    ! $in_word || words+=("$word")
}

# The directives, and those whose words are split as a shell would; the
# others take the rest of their line as it stands.
directives=" env path-first needs-package needs-no-package copy-source edit absent write default-build
    configure configure-fails build install run run-clean run-fails status said not-said stdout-empty
    stderr-first-has transcript linked tests tests-named cache std std-17-or-newer compiled
    own-cache installed same-binary size-at-most "
directives=${directives//$'\n'/ }
split_directives=" configure configure-fails build install run run-clean run-fails linked compiled own-cache installed same-binary size-at-most "

# Reads the case file FILE, the one reading of the format: each case's name,
# line and block (case_names, case_lines, case_blocks), and each directive
# line with its line number and block (lines, numbers, blocks); given NAME,
# that case's NAME=VALUE words too (case_words). A block is a run of case
# lines and the directives after it, up to the next run. Fails, naming the
# line, where a case line cannot be split or holds a word that is not
# NAME=VALUE, a name is not one that a test and a directory can take or comes
# twice, a block has no directive, or a directive is unknown.
read_case_file() {
    local file=$1 want=${2-} line number=0 block=-1 after_case=false case_name directive word seen=" "
    case_names=() case_lines=() case_blocks=() case_words=() lines=() numbers=() blocks=()
    local -A directives_of=()
    [[ -r $file ]] || fail "cannot read the case file $file"
    while IFS= read -r line || [[ -n $line ]]; do
        number=$((number + 1))
        [[ $line =~ ^[[:blank:]]*(#|$) ]] && continue
        if [[ $line =~ ^case([[:blank:]]|$) ]]; then
            $after_case || block=$((block + 1))
            after_case=true
            split_words "${line#case}" ||
                fail "line $number of $file cannot be split into words, as $split_error: $line"
            case_name=${words[0]-}
            [[ $case_name =~ ^[A-Za-z0-9][A-Za-z0-9_.+-]*$ ]] ||
                fail "line $number of $file names a case '$case_name', where a name is letters, digits and _ . + - only: $line"
            [[ $seen != *" $case_name "* ]] || fail "line $number of $file names the case $case_name again"
            seen+="$case_name "
            for word in "${words[@]:1}"; do
                [[ $word =~ ^[A-Za-z_][A-Za-z0-9_-]*= ]] ||
                    fail "line $number of $file gives '$word', where a case line gives NAME=VALUE: $line"
            done
            [[ $case_name != "$want" ]] || case_words=("${words[@]:1}")
            case_names+=("$case_name") case_lines+=("$number") case_blocks+=("$block")
            continue
        fi
        ((block >= 0)) || fail "line $number of $file is a directive before any case line: $line"
        after_case=false
        directive=${line%%[[:blank:]]*}
        [[ $directives == *" $directive "* ]] || fail "line $number of $file: unknown directive: $directive"
        lines+=("$line") numbers+=("$number") blocks+=("$block")
        directives_of[$block]+="$directive "
    done <"$file"
    local index
    for index in "${!case_names[@]}"; do
        [[ -n ${directives_of[${case_blocks[index]}]-} ]] ||
            fail "line ${case_lines[index]} of $file: the case ${case_names[index]} has no directive"
    done
    for block in "${!directives_of[@]}"; do
        block_directives[$block]=${directives_of[$block]% }
    done
}

declare -A block_directives=()
if [[ $list_directives ]]; then
    read -ra known <<<"$directives"
    printf '%s\n' "${known[@]}"
    exit 0
fi
if [[ $list ]]; then
    name=$list
    read_case_file "$list"
    for index in "${!case_names[@]}"; do
        printf '%s\t%s\n' "${case_names[index]}" "${block_directives[${case_blocks[index]}]}"
    done
    exit 0
fi

# The case: the variables of its case line, and the directives of its block.
declare -A vars
body=() body_numbers=()
read_case_file "$file" "$name"
block=""
for index in "${!case_names[@]}"; do
    [[ ${case_names[index]} != "$name" ]] || block=${case_blocks[index]}
done
[[ -n $block ]] || fail "no case named $name in $file"
for word in "${case_words[@]}"; do
    vars[${word%%=*}]=${word#*=}
done
for index in "${!lines[@]}"; do
    [[ ${blocks[index]} != "$block" ]] || { body+=("${lines[index]}") && body_numbers+=("${numbers[index]}"); }
done

rm -rf "$work"
mkdir -p "$work"
build=$work/build

# Prints the value of the placeholder {KEY}: a variable of the case line, or
# one of the driver's own.
placeholder() {
    if [[ -v "vars[$1]" ]]; then
        printf '%s' "${vars[$1]}"
        return
    fi
    case $1 in
    name) printf '%s' "$name" ;;
    source) printf '%s' "$source" ;;
    origin) printf '%s' "$origin" ;;
    fixtures) printf '%s' "$here/fixtures" ;;
    work) printf '%s' "$work" ;;
    build) printf '%s' "$build" ;;
    cmake) printf '%s' "$cmake" ;;
    ctest) printf '%s' "$ctest" ;;
    transcript) printf '%s' "$transcript" ;;
    version) sed -n 's/^project(rocket VERSION \([0-9.]*\) .*/\1/p' "$origin/CMakeLists.txt" ;;
    strace | valgrind | readelf) command -v "$1" || fail "the case needs $1, which is not on PATH" ;;
    *) fail "unknown placeholder {$1}" ;;
    esac
}

# Prints TEXT with each placeholder replaced by its value, until none is left.
# Given --quoted first, the driver's own values are quoted for split (a path
# with a space stays one word); a case line's values go in as they stand.
expand() {
    local quoted=false
    [[ $1 != --quoted ]] || { quoted=true && shift; }
    local text=$1 key value rounds=0
    while [[ $text =~ \{([a-z][a-z0-9_-]*)\} ]]; do
        key=${BASH_REMATCH[1]}
        value=$(placeholder "$key") || exit 1
        if $quoted && [[ ! -v "vars[$key]" ]]; then
            value="'${value//\'/\'\\\'\'}'"
        fi
        text=${text//"{$key}"/"$value"}
        ((++rounds < 50)) || fail "its placeholders expand without end"
    done
    printf '%s' "$text"
}

# Prints TEXT with each placeholder of the case line's replaced by its value,
# until none is left, and the driver's own left for the reader of what is
# written.
expand_case_values() {
    local text=$1 key before rounds=0
    while :; do
        before=$text
        for key in "${!vars[@]}"; do
            text=${text//"{$key}"/"${vars[$key]}"}
        done
        [[ $text != "$before" ]] || break
        ((++rounds < 50)) || fail "its placeholders expand without end"
    done
    printf '%s' "$text"
}

# Runs COMMAND..., showing it and its output, which it keeps for the
# directives that read the last command's output; sets status to its exit
# status. Given --scan first, fails if the output holds a warning.
last_status=0
run() {
    local scan=false
    [[ $1 != --scan ]] || { scan=true && shift; }
    printf '+'
    printf ' %q' "$@"
    printf '\n'
    last_status=0
    "$@" >"$work/last.out" 2>"$work/last.err" </dev/null || last_status=$?
    cat "$work/last.out" "$work/last.err" | tee "$work/last.all"
    echo "(exit status $last_status)"
    if $scan && grep -ihf "$warning_pattern" "$work/last.all" >"$work/warnings"; then
        fail "warnings in the output of $1: $(paste -sd ' ' "$work/warnings")"
    fi
}

# Fails unless PROGRAM is linked HOW: static, dynamic, or as-said: static
# where the last configure said that rocket adds the static link options,
# dynamic where it said that it adds none.
expect_linked_as() {
    local want=$2
    if [[ $want == as-said ]]; then
        want=$(sed -n 's/^-- rocket: adds the static link options .*/static/p; s/^-- rocket: adds no static link options .*/dynamic/p' "$work/configure.log")
        [[ -n $want ]] || fail "the last configure did not say what rocket adds to its link"
    fi
    finding=$(expect_linked "$1" "$want") || fail "$finding"
    echo "$1: linked ${want}ally, as expected ($2)"
}

# Fails unless every test of the build in DIR passes, there are some, none is
# disabled, and each carries the label rocket (or rocket.sanitizer, the probes').
expect_tests() {
    run "$ctest" --test-dir "$1" --output-on-failure --no-tests=error
    ((last_status == 0)) || fail "a test of $1 failed"
    finding=$(no_test_disabled "$work/last.all") || fail "$finding"
    local unlabelled
    unlabelled=$(registered "$1" | awk -F '\t' '{ labelled = 0
        for (i = 3; i <= NF; i++) if ($i == "rocket" || $i == "rocket.sanitizer") labelled = 1
        if (!labelled) print $1 }')
    [[ -z $unlabelled ]] || fail "tests without the label rocket: ${unlabelled//$'\n'/ }"
}

# Prints main.cpp's compile command, from the build's compile commands.
compile_command() {
    [[ -f $build/compile_commands.json ]] || fail "the build exports no compile commands"
    grep '"command": .*main\.cpp' "$build/compile_commands.json" || true
}

# Fails unless every cache entry of the parent build that brings rocket is
# one that the parent (fixtures/parent) makes alone, configured beside it with
# rocket left out, or named ROCKET_... or rocket_..., or one of CMake's install
# entries (GNUInstallDirs) that any project of theirs makes, or one of the
# NAMES given.
expect_own_cache() {
    local home others
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
    run "$cmake" -S "$home" -B "$work/parent-alone" -DPARENT_ROCKET=OFF -Werror=dev -Werror=deprecated
    ((last_status == 0)) || fail "the parent alone does not configure"
    others=$(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\):[A-Z]*=.*/\1/p' "$build/CMakeCache.txt" |
        grep -vxF -f <(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\):[A-Z]*=.*/\1/p' "$work/parent-alone/CMakeCache.txt") |
        grep -v '^\(ROCKET_\|rocket_\|CMAKE_INSTALL_\|_GNUInstallDirs_\)' |
        grep -vxF -f <(printf '%s\n' "$@" "") || true)
    [[ -z $others ]] || fail "rocket made cache entries without its prefix: $others"
    echo "the cache: the parent's, CMake's install entries and rocket's own alone"
}

# Fails unless the ELF programs ONE and ANOTHER are the same bytes; names the
# section of ONE where they first differ otherwise.
expect_same_binary() {
    local said byte section type offset size place="outside every section"
    said=$(cmp "$1" "$2") && { echo "$1 and $2: the same bytes"; return 0; }
    byte=$(sed -n 's/.* differ: \(byte\|char\) \([0-9]*\),.*/\2/p' <<<"$said")
    [[ -n $byte ]] || fail "$said"
    while read -r section type _ offset size _; do
        [[ $type != NOBITS && $offset =~ ^[0-9a-f]+$ && $size =~ ^[0-9a-f]+$ ]] || continue
        if ((16#$offset < byte && byte <= 16#$offset + 16#$size)); then
            place="in its section $section"
        fi
    done < <(readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p')
    fail "$1 and $2 differ first at byte $byte, $place"
}

for index in "${!body[@]}"; do
    raw=${body[index]}
    directive=${raw%%[[:blank:]]*}
    if [[ $directive == write ]]; then
        line=$(expand_case_values "$raw") || exit 1
    elif [[ $split_directives == *" $directive "* ]]; then
        line=$(expand --quoted "$raw") || exit 1
    else
        line=$(expand "$raw") || exit 1
    fi
    rest=""
    [[ $line != *[[:blank:]]* ]] || rest=${line#*[[:blank:]]}
    echo "== $directive $rest"
    words=()
    if [[ $split_directives == *" $directive "* ]]; then
        split_words "$rest" ||
            fail "line ${body_numbers[index]} of $file cannot be split into words, as $split_error: $raw"
    fi
    case $directive in
    env)
        # A case of a table that sets no variable gives env nothing.
        if [[ -n $rest ]]; then
            [[ $rest =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || fail "env takes NAME=VALUE, not: $rest"
            export "${rest%%=*}=${rest#*=}"
        fi
        ;;
    default-build)
        # The default tree that the case rocket.default-build.tree built, for reading.
        build=${work%/*/*}/default-build/tree/build
        [[ -x $build/rocket ]] || fail "the default tree is not built: rocket.default-build.tree sets it up"
        ;;
    path-first) export PATH="$rest:$PATH" ;;
    needs-package | needs-no-package)
        installed=false
        ! installed_package "$rest" || installed=true
        if { [[ $directive == needs-package ]] && ! $installed; } || { [[ $directive == needs-no-package ]] && $installed; }; then
            echo "SKIP: $name: the Debian package $rest is $($installed || echo "not ")installed"
            exit 77
        fi
        ;;
    copy-source)
        to=$work/${rest:-source}
        mkdir -p "$to"
        (cd "$origin" && cp -R CMakeLists.txt CMakePresets.json cmake main.cpp rocket.1.in tests "$to/")
        rm -rf "$to/tests/buildsystem"
        source=$to
        ;;
    edit)
        target=$source/${rest%% *} substitution=${rest#* }
        cp "$target" "$work/edited"
        if [[ $substitution == @* ]]; then
            perl -0pi "${substitution#@}" "$target"
        else
            perl -0pi -e "$substitution" "$target"
        fi
        ! cmp -s "$target" "$work/edited" ||
            fail "the edit's pattern no longer matches ${rest%% *}: update the case $name in ${file##*/} to its new text"
        ;;
    write)
        mkdir -p "$(dirname "$work/${rest%% *}")"
        printf '%s\n' "${rest#* }" >>"$work/${rest%% *}"
        ;;
    configure | configure-fails)
        where=()
        [[ " ${words[*]} " == *" -S "* ]] || where+=(-S "$source")
        [[ " ${words[*]} " == *" -B "* ]] || where+=(-B "$build")
        run --scan "$cmake" "${where[@]}" "${words[@]}" -Werror=dev -Werror=deprecated
        cp "$work/last.all" "$work/configure.log"
        if [[ $directive == configure ]]; then
            ((last_status == 0)) || fail "configure failed"
        else
            ((last_status != 0)) || fail "configure passed, where it should fail"
        fi
        ;;
    build | install)
        run --scan "$cmake" "--$directive" "$build" "${words[@]}"
        ((last_status == 0)) || fail "the $directive failed"
        ;;
    run | run-clean | run-fails)
        scan=()
        [[ $directive != run-clean ]] || scan=(--scan)
        run "${scan[@]}" "${words[@]}"
        if [[ $directive == run-fails ]]; then
            ((last_status != 0)) || fail "${words[0]} passed, where it should fail"
        else
            ((last_status == 0)) || fail "${words[0]} failed"
        fi
        ;;
    status) ((last_status == rest)) || fail "the exit status was $last_status, not $rest" ;;
    said) output_matches "$work/last.all" "$rest" || fail "the output does not say: $rest" ;;
    not-said) ! output_matches "$work/last.all" "$rest" || fail "the output says: $rest" ;;
    stdout-empty) [[ ! -s $work/last.out ]] || fail "the command wrote to standard output" ;;
    stderr-first-has)
        [[ $(head -n 1 "$work/last.err") == *"$rest"* ]] || fail "the first line of standard error does not hold: $rest"
        ;;
    absent) [[ ! -e $rest ]] || fail "$rest exists" ;;
    transcript)
        finding=$(expect_transcript "$rest" "$transcript" "$work") || fail "$finding"
        echo "$rest: the transcript"
        ;;
    linked) expect_linked_as "${words[@]}" ;;
    tests) expect_tests "${rest:-$build}" ;;
    tests-named)
        names=$(registered "$build" | cut -f 1)
        [[ -n $names ]] || fail "the build registers no test"
        others=$(while IFS= read -r test; do [[ $test == "$rest"* ]] || echo "$test"; done <<<"$names")
        [[ -z $others ]] || fail "tests not named $rest...: ${others//$'\n'/ }"
        echo "$(wc -l <<<"$names") tests, each named $rest..."
        ;;
    cache)
        entry=${rest%% *} want=""
        [[ $rest != *" "* ]] || want=${rest#* }
        grep -qxF "$entry=$want" <(sed -n 's/^\([^:]*\):[A-Z]*=/\1=/p' "$build/CMakeCache.txt") ||
            fail "the cache entry $entry is not '$want'"
        echo "the cache entry $entry: '$want'"
        ;;
    std | std-17-or-newer)
        flag=$(compile_command | grep -o -- '-std=[^ ]*' || true)
        if [[ $directive == std ]]; then
            [[ ${flag:-none} == "$rest" ]] || fail "main.cpp is compiled with ${flag:-no -std flag}, not $rest"
        else
            [[ -z $flag || $flag =~ ^-std=(c|gnu)\+\+(17|2[0-9a-z])$ ]] || fail "main.cpp is compiled with $flag"
        fi
        echo "main.cpp: ${flag:-no -std flag}"
        ;;
    compiled)
        command=$(compile_command)
        for flag in "${words[@]}"; do
            [[ " $command " == *" $flag "* ]] || fail "main.cpp is compiled without $flag: $command"
        done
        echo "main.cpp is compiled with ${words[*]}"
        ;;
    own-cache) expect_own_cache "${words[@]}" ;;
    installed)
        { find "${words[0]}" -type f -printf '%P\n' 2>/dev/null || true; } | sort >"$work/installed"
        printf '%s\n' "${words[@]:1}" | sed '/^$/d' | sort | diff - "$work/installed" ||
            fail "${words[0]} does not hold exactly: ${words[*]:1}"
        echo "${words[0]}: ${words[*]:1}"
        ;;
    same-binary) expect_same_binary "${words[@]}" ;;
    size-at-most)
        size=$(stat -c %s "${words[0]}")
        ((size <= words[1])) || fail "${words[0]} is $size bytes, more than ${words[1]}"
        echo "${words[0]}: $size bytes"
        ;;
    *) fail "unknown directive: $directive" ;;
    esac
done
echo "PASS: $name"
