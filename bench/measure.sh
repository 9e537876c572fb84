#!/usr/bin/env bash
# Measuring helpers of the benchmarks, sourced by bench/run.sh and
# bench/variants.sh. Every measured run has the same empty environment,
# whatever the caller's: the C library's start-up reads each environment
# variable, so the figures would otherwise follow the caller's. The helpers
# write their scratch files in the current directory.

in_empty_environment=(env -i)
# shellcheck source=tests/buildsystem/checks.sh
source tests/buildsystem/checks.sh

# Makes, in the directory DIRECTORY, a directory whose absolute path is always
# 128 bytes long, and prints its path; exits with a message from SCRIPT if
# DIRECTORY's path is too long for that. A static program's start-up reads its
# own path (/proc/self/exe), so its instruction count follows that path's length,
# which would otherwise follow the caller's TMPDIR.
fixed_length_directory() {
    local LC_ALL=C length=128 base padding
    base=$(cd "$1" && pwd -P) || exit 1
    if ((${#base} + 2 > length)); then
        echo "$2: the path of $base is too long for a measured directory of $length bytes" >&2
        exit 1
    fi
    printf -v padding '%*s' "$((length - ${#base} - 1))" ''
    mkdir "$base/${padding// /p}" || exit 1
    echo "$base/${padding// /p}"
}

# Prints the number of timed runs that BENCH_RUNS asks for (default 2000), or
# exits with status 2 and a message from SCRIPT unless it is a count from 1 to 999999.
timed_runs() {
    local runs=${BENCH_RUNS:-2000}
    if [[ ! $runs =~ ^[1-9][0-9]{0,5}$ ]]; then
        echo "$1: BENCH_RUNS is not a count from 1 to 999999: $runs" >&2
        exit 2
    fi
    echo "$runs"
}

# Instructions executed by one run, as callgrind counts them.
instructions() {
    "${in_empty_environment[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# Peak resident memory of one run, in KiB.
peak_rss_kib() {
    "${in_empty_environment[@]}" /usr/bin/time -f %M -o rss "$1" >/dev/null
    cat rss
}

# Size in bytes of the program once stripped.
stripped_size() {
    strip -o stripped "$1"
    stat -c %s stripped
}

# Configures and builds rocket with CMake in the directory DIR, without its
# tests, with any further cmake ARGUMENTS; Unix Makefiles, which keeps rocket's
# link command in a file, and the compile commands exported.
build_rocket() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G "Unix Makefiles" -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >/dev/null
    cmake --build "$dir" >/dev/null
}

# Prints, one a line, the compiler and flags with which the build in DIR
# compiles main.cpp, without its output and source.
compile_words() {
    local words
    words=$(sed -n 's/^ *"command": "\(.*\) -o CMakeFiles\/rocket\.dir\/main\.cpp\.o -c .*/\1/p' "$1/compile_commands.json")
    [[ -n $words ]] || { echo "bench: no compile command of main.cpp in $1" >&2; exit 1; }
    tr -s ' ' '\n' <<<"$words"
}

# Prints, one a line, the linker and flags with which the build in DIR links
# rocket, without its object file and output.
link_words() {
    local words
    words=$(sed -n 's| CMakeFiles/rocket\.dir/main\.cpp\.o -o rocket *$||p' "$1/CMakeFiles/rocket.dir/link.txt")
    [[ -n $words ]] || { echo "bench: no link command of rocket in $1" >&2; exit 1; }
    tr -s ' ' '\n' <<<"$words"
}
