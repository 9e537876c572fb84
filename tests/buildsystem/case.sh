#!/usr/bin/env bash
# Runs one case of the build system's tests, or lists a case file's cases.
# A case file is a bash script that case.sh sources after the steps
# (steps.sh): its functions are the steps that every case of a table does,
# and each line "row NAME FUNCTION [VALUE...]" is the case NAME, which calls
# FUNCTION with the VALUEs. A case passes only if it runs a step and its
# steps and commands all hold; the first that fails stops it, naming itself,
# the line of the case file and why. It runs in the directory WORK, emptied
# first, in an environment cleared of the caller's compiler, flags and build
# settings, in the C locale, its builds and ctest taking JOBS processors.
# Usage: case.sh --cmake CMAKE --ctest CTEST --source DIR --work DIR --jobs N FILE NAME
#        case.sh --list FILE   prints each case of FILE, a line each: its name,
#                              its cost (an estimate of its seconds, from the
#                              steps of its function) and whether it reads
#                              the default tree (default-build or -), tab-
#                              separated; or fails, saying why
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmake="" ctest="" source="" work="" jobs="" list=false
while [[ ${1-} == --* ]]; do
    case $1 in
    --list) list=true && shift && continue ;;
    --cmake) cmake=$2 ;;
    --ctest) ctest=$2 ;;
    --source) source=$2 ;;
    --work) work=$2 ;;
    --jobs) jobs=$2 ;;
    *) echo "case.sh: unknown option $1" >&2 && exit 2 ;;
    esac
    shift 2
done
if $list; then
    (($# == 1)) || { echo "usage: case.sh --list FILE" >&2 && exit 2; }
elif (($# != 2)) || [[ -z $cmake || -z $ctest || -z $source || -z $work || ! $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: case.sh --cmake CMAKE --ctest CTEST --source DIR --work DIR --jobs N FILE NAME" >&2
    exit 2
fi
case_file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
name=${2-}
[[ -r $case_file ]] || { echo "case.sh: cannot read the case file $1" >&2 && exit 2; }
# shellcheck source=tests/buildsystem/checks.sh
source "$here/checks.sh"
# shellcheck source=tests/buildsystem/steps.sh
source "$here/steps.sh"

# The rows, as the case file gives them.
rows=() wanted=()
row() {
    local line=${BASH_LINENO[0]}
    [[ ${1-} =~ ^[A-Za-z0-9][A-Za-z0-9_.+-]*$ ]] ||
        { echo "${case_file##*/}:$line: the case '${1-}' has a name that is not letters, digits and _ . + - alone" >&2 && exit 2; }
    [[ ${2-} ]] || { echo "${case_file##*/}:$line: the case $1 names no function" >&2 && exit 2; }
    [[ " ${rows[*]} " != *" $1 "* ]] || { echo "${case_file##*/}:$line: the case $1 is named again" >&2 && exit 2; }
    rows+=("$1")
    functions[$1]=$2 lines[$1]=$line
    [[ $1 != "$name" ]] || wanted=("${@:2}")
}
declare -A functions lines

# Every case starts from the same environment whatever the caller's: none of
# the variables that steer a compiler or CMake, the C locale, and the builds'
# and ctest's parallel level that ctest was told this case takes.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS DESTDIR MAKEFLAGS VERBOSE \
    CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES CMAKE_GENERATOR CMAKE_GENERATOR_PLATFORM \
    CMAKE_GENERATOR_TOOLSET CMAKE_EXPORT_COMPILE_COMMANDS CMAKE_TOOLCHAIN_FILE \
    CMAKE_INSTALL_PREFIX CMAKE_PREFIX_PATH CMAKE_CXX_COMPILER_LAUNCHER CTEST_OUTPUT_ON_FAILURE
export LC_ALL=C
# shellcheck disable=SC2034 # read by the steps and the case file
origin=$source fixtures=$here/fixtures
transcript=$origin/tests/transcript.txt
build=$work/build
declare -A library_functions
for function in $(compgen -A function); do library_functions[$function]=1; done
# shellcheck disable=SC1090 # the case file given
source "$case_file" || { echo "case.sh: ${case_file##*/} cannot be read" >&2 && exit 2; }
for case in "${rows[@]}"; do
    declare -F "${functions[$case]}" >/dev/null ||
        { echo "${case_file##*/}:${lines[$case]}: the case $case calls ${functions[$case]}, which is not a function" >&2 && exit 2; }
done

if $list; then
    ((${#rows[@]} > 0)) || { echo "${case_file##*/} gives no case" >&2 && exit 2; }
    # Sets cost and fixture to what the function FUNCTION's steps, and those
    # of the case file's functions that it calls, estimate: a build takes
    # about 3 seconds, and a configure or a run about 1.
    declare -A costs fixtures_of
    estimate() {
        local step total=0 needs=-
        [[ ! -v "costs[$1]" ]] || { cost=${costs[$1]} fixture=${fixtures_of[$1]} && return; }
        costs[$1]=0 fixtures_of[$1]=-
        while read -r step _; do
            step=${step%;}
            case $step in
            build | tests) total=$((total + 3)) ;;
            configure | configure_fails | run | run_clean | run_fails) total=$((total + 1)) ;;
            default_build) needs=default-build ;;
            *)
                if ! declare -F "$step" >/dev/null || [[ -v "library_functions[$step]" ]]; then
                    continue
                fi
                estimate "$step"
                total=$((total + cost))
                [[ $fixture == - ]] || needs=$fixture
                ;;
            esac
        done < <(declare -f "$1")
        costs[$1]=$total fixtures_of[$1]=$needs cost=$total fixture=$needs
    }
    for case in "${rows[@]}"; do
        estimate "${functions[$case]}"
        printf '%s\t%s\t%s\n' "$case" "$cost" "$fixture"
    done
    exit 0
fi

((${#wanted[@]} > 0)) || { echo "case.sh: no case named $name in ${case_file##*/}" >&2 && exit 2; }
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
# shellcheck disable=SC2034 # read by the steps and the case file
version=$(sed -n 's/^project(rocket VERSION \([0-9.]*\) .*/\1/p' "$origin/CMakeLists.txt")
rm -rf "$work"
mkdir -p "$work"
# A command of the case's own that fails stops it, naming its line.
set -eE
trap 'fail "this failed (exit status $?): $BASH_COMMAND"' ERR
"${wanted[@]}"
trap - ERR
((steps_run > 0)) || fail "the case runs no step"
echo "PASS: $name"
