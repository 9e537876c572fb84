# shellcheck shell=bash
# CI's checks, which .ci/check runs, each as a ctest test of its own: the
# check NAME is the function check_NAME, declared with its processors and
# its cost (its seconds on a whole run here, for ctest's order on a fresh
# clone), run in a fresh copy of the work tree, with $scratch its own.

# shellcheck source=.ci/lib.sh
source .ci/lib.sh
# shellcheck source=.ci/settings
source .ci/settings

checks=()
declare -A check_processors check_costs
# Declares the check NAME, which takes PROCESSORS and about COST seconds.
check() {
    checks+=("$1")
    check_processors[$1]=$2
    check_costs[$1]=$3
}

# Prints each check's name, processors and cost, tab-separated, a line each;
# a check that takes an argument, as facts does each of its facts, once for
# each, named CHECK.ARGUMENT.
list_checks() {
    local name fact
    for name in "${checks[@]}"; do
        if [[ $name == facts ]]; then
            for fact in $(bash .ci/facts --list); do
                printf '%s\t%s\t%s\n' "facts.$fact" "${check_processors[$name]}" "${check_costs[$name]}"
            done
        else
            printf '%s\t%s\t%s\n' "$name" "${check_processors[$name]}" "${check_costs[$name]}"
        fi
    done
}

# The work tree's files, NUL-separated: the copy that a check runs in holds
# its source alone.
source_files() { find . -path ./.git -prune -o -type f -printf '%P\0' | sort -z; }

# Fails unless .ci/check, run in DIR as CHECK ARGUMENTS... in a new account's
# locale (no locale variable set: POSIX), fails with output that holds TEXT;
# shows that output and says that it missed WHAT otherwise.
check_fails_on() {
    local what=$1 text=$2 dir=$3
    shift 3
    expect_fails ".ci/check $*, on $what," "$text" \
        env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -C "$dir" bash .ci/check --work "$scratch/inner" "$@"
}

# Copies the tree this check runs in to DEST, made a git work tree of its own.
git_copy() {
    rm -rf "$1"
    cp -R . "$1"
    (cd "$1" && git init -q . && git add -A)
}

check facts 1 2
# A fact (.ci/facts): what a document's table or list gives agrees with the
# build.
check_facts() {
    bash .ci/facts "$scratch" "$1"
}

check readme 2 24
# The command blocks of README.md, BUILDING.md and CONTRIBUTING.md, in that
# order and each in the order they stand, in one fresh copy with a HOME of its
# own whose path holds a space: each runs and does what its text says.
check_readme() {
    bash .ci/readme "$scratch"
}

check test-command 2 3
# The README's test command, warnings as errors, in a path with a space, $ and
# é, in the C locale; its tests pass again with LC_ALL naming a locale that is
# not installed.
check_test_command() {
    # The command of README.md's test block, as it stands there.
    local test_command
    test_command=$(document_block README.md test)
    [[ $test_command == *ctest* ]] || { echo "README.md has no test block with a ctest command"; return 1; }
    # With a plain POSIX shell for the programs that start one.
    local odd="$scratch/a fresh \$HOME copy, é"
    cp -R . "$odd"
    (cd "$odd" && CXXFLAGS=-Werror LC_ALL=C SHELL=/bin/sh bash -c "$test_command")
    # A locale that is not installed, as an ssh client's LC_ALL may name.
    local absent=xx_XX.UTF-8
    ! locale -a 2>/dev/null | grep -qix "$absent\|xx_XX.utf8" || { echo "the locale $absent is installed"; return 1; }
    # Set by env: this shell would warn of a locale that is not installed.
    env LC_ALL="$absent" ctest --test-dir "$odd/build" --output-on-failure --no-tests=error
    echo "LC_ALL=$absent, which is not installed: every test passes"

}

check benchmark 2 23
# Start-up benchmarks: a malformed argument refused; the same instruction
# figures and passing gates whatever the caller's environment and TMPDIR; a
# bound below the figure fails; the stripped sizes those of bench/README.md's
# last runs, the static instruction counts too where the floor runs its count,
# and rocket's extras and the dynamic count within a band of them everywhere;
# the link variants each measured apart (no timing asserted).
check_benchmark() {
    local argument
    for argument in --max-instruction-ratio=3x --max-instruction-ratio --max-instruction-ratio= \
        --max-ratio=3 --max-extra-instructions=-1 --max-extra-instructions --max-extra-instructions= \
        --max-extra-over-stream=1e3 --max-extra-over-stream --max-extra-over-stream=; do
        expect_fails --status 2 --silent "bench/run.sh $argument" '^usage: ' bash bench/run.sh "$argument"
    done
    echo "malformed arguments: refused with the usage line"
    # The gate's bounds, from .ci/settings, which the facts hold to bench/README.md.
    local gate=(--max-instruction-ratio "$benchmark_max_ratio" --max-extra-instructions "$benchmark_max_extra"
        --max-extra-over-stream "$benchmark_max_extra_over_stream")
    BENCH_RUNS=200 bash bench/run.sh "${gate[@]}" | tee "$scratch/bench-ordinary"
    BENCH_RUNS=5 env -i PATH=/usr/bin:/bin bash bench/run.sh "${gate[@]}" >"$scratch/bench-empty"
    # shellcheck disable=SC2046 # one word per variable
    BENCH_RUNS=5 env $(seq 300 | sed 's/.*/BENCH_EXTRA_&=value&/') \
        bash bench/run.sh "${gate[@]}" >"$scratch/bench-large"
    # A temporary directory of 60 characters or more, with a space, as a login's may be.
    local tmpdir="$scratch/a temporary directory"
    while ((${#tmpdir} < 60)); do tmpdir+=x; done
    mkdir "$tmpdir"
    BENCH_RUNS=5 TMPDIR=$tmpdir bash bench/run.sh "${gate[@]}" >"$scratch/bench-tmpdir"
    for environment in empty large tmpdir; do
        diff <(grep -A2 '^instructions' "$scratch/bench-ordinary") \
            <(grep -A2 '^instructions' "$scratch/bench-$environment") || {
            echo "the instruction figures differ in the $environment environment"
            return 1
        }
    done
    echo "the same instruction figures in the empty environment, with 300 more variables, and with"
    echo "TMPDIR=$tmpdir (${#tmpdir} characters)"
    expect_fails --status 1 "bench/run.sh --max-extra-over-stream 1000" 'over the stream floor, [0-9]*, are above 1000' \
        env BENCH_RUNS=5 bash bench/run.sh --max-extra-over-stream 1000
    echo "--max-extra-over-stream 1000: $(tail -n 1 "$scratch/fails.out")"
    BENCH_RUNS=20 bash bench/variants.sh | tee "$scratch/variants"

    bash .ci/benchmark-compare "$scratch/bench-ordinary" "$scratch/variants"
    # Variants that bench/README.md tells apart measure apart.
    awk '/^(stat|nogc|spie|dyna) / {
            key = $2 " " $3
            if (key in seen) { print seen[key] " and " $1 " measure the same: " $2 " instructions, " $3 " bytes"; apart = 1 }
            seen[key] = $1
        }
        END { exit apart }' "$scratch/variants"
    echo "bench/variants.sh: its four link variants each measure apart"

}

check clang-tidy 2 22
# clang-tidy (.clang-tidy): no finding.
check_clang_tidy() {
    local cxx_sources
    mapfile -d '' -t cxx_sources < <(source_files | grep -zE '\.(cpp|hpp)$')
    CXX=clang++ cmake --preset dynamic -B "$scratch/tidy" >/dev/null
    # Its count of the warnings it suppressed, from system headers, is not a finding.
    clang-tidy --quiet -p "$scratch/tidy" "${cxx_sources[@]}" 2>"$scratch/tidy.err" || {
        cat "$scratch/tidy.err"
        return 1
    }
    grep -v '^[0-9]* warnings\{0,1\} generated\.$' "$scratch/tidy.err" || true
}

check cppcheck 1 1
# cppcheck: no finding.
check_cppcheck() {
    local sources
    mapfile -d '' -t sources < <(source_files | grep -zE '\.(cpp|hpp|c)$')
    cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability \
        --inline-suppr --library=googletest --std=c++17 "${sources[@]}"
}

check clang-format 1 1
# clang-format (.clang-format): every source formatted.
check_clang_format() {
    local sources
    mapfile -d '' -t sources < <(source_files | grep -zE '\.(cpp|hpp|c)$')
    clang-format --dry-run --Werror "${sources[@]}"
}

check shellcheck 1 3
# No finding of shellcheck's in any shell script.
check_shellcheck() {
    local file files scripts=()
    mapfile -d '' -t files < <(source_files)
    # A script starts with a shell's #! line, or, sourced, with a shellcheck
    # directive naming its shell.
    for file in "${files[@]}"; do
        head -n 1 "$file" | grep -q '^#!.*\<\(ba\)\?sh\>\|^# shellcheck shell=' && scripts+=("$file")
    done
    # Plain, as a maintainer runs it: .shellcheckrc says what it follows. In a
    # UTF-8 locale whatever the caller's: shellcheck stops on a file name
    # that the locale cannot encode.
    LC_ALL=C.UTF-8 shellcheck "${scripts[@]}"
    echo "${#scripts[@]} shell scripts"
}

check helpers 1 2
# CI's helpers fail where they must: expect_fails, document_block,
# same_figures and the benchmark's comparison.
check_helpers() {
    # Each helper, given what it must refuse, fails; given what it must take, passes.
    # whether it must pass | what | the call, in words (the rest of the line)
    local calls=(
        "no|expect_fails, on a command that passes|expect_fails x 'said' true"
        "no|expect_fails, on output without its message|expect_fails x 'said' sh -c 'echo other; exit 1'"
        "no|expect_fails, on a wrong exit status|expect_fails --status 2 x 'said' sh -c 'echo said; exit 1'"
        "no|expect_fails, on output after --silent|expect_fails --silent x 'said' sh -c 'echo said; exit 1'"
        "yes|expect_fails, on a command that fails as it should|expect_fails --status 1 x 'said' sh -c 'echo said >&2; exit 1'"
        "no|document_block, on a name that marks no block|document_block README.md no-such-block"
        "no|document_block, on a name that marks two blocks|document_block \"\$scratch/two-blocks.md\" x"
        "yes|document_block, on a name that marks one block|document_block README.md test"
    )
    # shellcheck disable=SC2016 # backquotes are Markdown's
    printf '<!-- ci: x -->\n```\na\n```\n\n<!-- ci: x -->\n```\nb\n```\n' >"$scratch/two-blocks.md"
    local entry what call must
    for entry in "${calls[@]}"; do
        IFS='|' read -r must what call <<<"$entry"
        if (eval "$call") >"$scratch/harness.out" 2>&1; then
            [[ $must == yes ]] || { cat "$scratch/harness.out"; echo "$what: passed"; return 1; }
        else
            [[ $must == no ]] || { cat "$scratch/harness.out"; echo "$what: failed"; return 1; }
        fi
        echo "$what: $([[ $must == yes ]] && echo passes || echo fails)"
    done
    # same_figures, on bench/README.md's last run of bench/run.sh as it stands,
    # with one figure moved by one, and by 2% with a band of 1%.
    documented_run "rocket against the floors:" | cut -f 2 >"$scratch/shown"
    sed 's/^\(instructions  *\)\([0-9]*\)/\1\2x/' "$scratch/shown" | awk '{ sub(/[0-9]+x/, $2 + 1) } 1' >"$scratch/moved"
    awk '/^  extra over the floor / { $0 = sprintf("%-30s %10s %10s %10d %7s", "  extra over the floor", "", "", $NF * 1.02, "") } 1' \
        "$scratch/shown" >"$scratch/far"
    if cmp -s "$scratch/shown" "$scratch/moved" || cmp -s "$scratch/shown" "$scratch/far"; then
        echo "the figures could not be moved"
        return 1
    fi
    local run_columns=("floor 32-41" "stream 43-52" "rocket 54-63" "ratio 65-71")
    local row='^(instructions|  extra over the floor)$'
    (same_figures "$scratch/shown" "rocket against the floors:" "$row" 30 "${run_columns[@]}") >/dev/null || {
        echo "same_figures, on the figures shown: failed"
        return 1
    }
    if (same_figures "$scratch/moved" "rocket against the floors:" "$row" 30 "${run_columns[@]}") >/dev/null ||
        (same_figures --within 1 "$scratch/far" "rocket against the floors:" "$row" 30 "rocket 54-63") >/dev/null; then
        echo "same_figures, on a figure moved by one, or by 2% with a band of 1%: passed"
        return 1
    fi
    echo "same_figures: passes on the figures shown, fails on one moved by one, or past its band"
    # The benchmark's comparison, on bench/README.md's last runs as they stand,
    # and with the default build's stripped size moved by one.
    documented_run "link variants of rocket:" | cut -f 2 >"$scratch/variants-shown"
    perl -pe 's/^(stat +\d+ +)(\d+)/$1 . ($2 + 1)/e' "$scratch/variants-shown" >"$scratch/variants-moved"
    ! cmp -s "$scratch/variants-shown" "$scratch/variants-moved" || { echo "no stripped size could be moved"; return 1; }
    bash .ci/benchmark-compare "$scratch/shown" "$scratch/variants-shown" >"$scratch/harness.out" 2>&1 || {
        cat "$scratch/harness.out"
        echo ".ci/benchmark-compare, on the runs bench/README.md shows: failed"
        return 1
    }
    if bash .ci/benchmark-compare "$scratch/shown" "$scratch/variants-moved" >"$scratch/harness.out" 2>&1; then
        cat "$scratch/harness.out"
        echo ".ci/benchmark-compare, on a stripped size moved by one: passed"
        return 1
    fi
    echo ".ci/benchmark-compare: passes on the runs shown, fails on a stripped size moved by one"
}

check runner 1 1
# .ci/run's own logic, on trees of fakes: a tree that another CMake than the
# one CI means configured fails; a tree whose tests fail fails the run,
# whichever tree it is; each tree runs CTEST_PARALLEL_LEVEL tests at once,
# and every core's worth where it is not set.
check_runner() {
    local fakes=$scratch/fakes
    mkdir -p "$fakes/tree"
    printf '#!/bin/sh\necho "cmake version 3.25.1"\n' >"$fakes/cmake"
    chmod +x "$fakes/cmake"
    echo "CMAKE_COMMAND:INTERNAL=$fakes/cmake" >"$fakes/tree/CMakeCache.txt"
    tree_cmake_is "$fakes/tree" 3.25.1
    expect_fails "tree_cmake_is, on a tree of CMake 3.25.1 meant for 4.3.1," "where CI means it to have CMake 4.3.1" \
        tree_cmake_is "$fakes/tree" 4.3.1
    echo "tree_cmake_is: passes on the tree's own CMake, fails on another"
    # Each tree's ctest lists one test, keeps its arguments, and exits with
    # its status: 8 in the tree that fails.
    # the tree that fails | CTEST_PARALLEL_LEVEL, or none | the tests at once
    local runs=("first 3 3" "second 3 3" "none 3 3" "none none $(nproc)")
    local run failing level want name status trees tree_dirs tree_ctests selection=()
    for run in "${runs[@]}"; do
        read -r failing level want <<<"$run"
        trees=$scratch/$failing-$level tree_dirs=() tree_ctests=()
        for name in first second; do
            status=0
            [[ $name != "$failing" ]] || status=8
            mkdir -p "$trees/$name"
            # shellcheck disable=SC2016 # the fake's own words
            printf '#!/bin/sh\ncase " $* " in *" -N "*) echo "Total Tests: 1"; exit 0 ;; esac\necho "$*" >"$0.arguments"\nexit %s\n' \
                "$status" >"$trees/$name.ctest"
            chmod +x "$trees/$name.ctest"
            tree_dirs+=("$trees/$name") tree_ctests+=("$trees/$name.ctest")
        done
        if [[ $level == none ]]; then
            (unset CTEST_PARALLEL_LEVEL && start_tests 0 && start_tests 1 && wait_tests) >"$scratch/runner.out"
        elif [[ $failing == none ]]; then
            (export CTEST_PARALLEL_LEVEL=$level && start_tests 0 && start_tests 1 && wait_tests) >"$scratch/runner.out"
        else
            CTEST_PARALLEL_LEVEL=$level start_tests 0
            CTEST_PARALLEL_LEVEL=$level start_tests 1
            expect_fails "the run, where the tree $failing fails," "==== failed: a test of the tree of $failing" wait_tests
            continue
        fi
        for name in first second; do
            grep -q -- "-j $want " "$trees/$name.ctest.arguments" ||
                { echo "CTEST_PARALLEL_LEVEL $level, but $name ran: $(cat "$trees/$name.ctest.arguments")"; return 1; }
        done
    done
    echo "the run: fails where either tree fails, passes where neither does; CTEST_PARALLEL_LEVEL tests at once"
}

check wrapper 2 12
# .ci/check itself: a check fails at a command that fails in its middle, a
# pipeline whose first command fails, a variable not set, and a warning
# anywhere in its output; it copies the work tree's source alone, odd names
# kept in any locale, build trees left out, and refuses a tree that git does
# not track; CI's cmake fails a build whose warning is in output thrown away.
check_wrapper() {
    # Each plant goes first in shellcheck's body, in a copy, whose run must
    # fail, and say what (the end of the check is not reached).
    # what | what the run says | the plant (which the check's own output must not show)
    local plants=("a command that fails||false"
        "a pipeline whose first command fails||false | cat"
        "a variable that is not set||: \"\$planted_unset_variable\""
        "a warning inside its line|printed warnings|echo '  a planted warning: inside the line'")
    local entry what said plant
    for entry in "${plants[@]}"; do
        IFS='|' read -r what said plant <<<"$entry"
        git_copy "$scratch/planted"
        PLANT=$plant perl -0pi -e 's/^(check_shellcheck\(\) \{\n)/$1    $ENV{PLANT}\n/m' "$scratch/planted/.ci/checks.sh"
        ! cmp -s .ci/checks.sh "$scratch/planted/.ci/checks.sh" || { echo "could not plant: $plant"; return 1; }
        if env -C "$scratch/planted" bash .ci/check --work "$scratch/inner" shellcheck >"$scratch/planted.out" 2>&1 ||
            ! grep -q "$said" "$scratch/planted.out" ||
            { [[ -z $said ]] && grep -q '^[0-9]* shell scripts$' "$scratch/planted.out"; }; then
            cat "$scratch/planted.out"
            echo "shellcheck, begun with $what, did not fail at it${said:+, saying: $said}"
            return 1
        fi
        echo "shellcheck, begun with $what: fails${said:+, saying: $said}"
    done

    git_copy "$scratch/copy"
    cd "$scratch/copy" || return
    # A script with a finding, untracked, under a name that git quotes, in a
    # new account's locale, which is not UTF-8 (LANG unset, LC_CTYPE POSIX).
    # shellcheck disable=SC2016 # the finding is the script's own
    printf '#!/bin/sh\necho $1\n' >"tests/répété fixture.sh"
    check_fails_on "the finding in an untracked script with an odd name, in the POSIX locale" \
        'In tests/répété fixture.sh line 2' . shellcheck
    echo "an untracked 'tests/répété fixture.sh', in the POSIX locale: linted, and its finding fails shellcheck"
    rm "tests/répété fixture.sh"
    # An IDE's configured build tree, which git does not ignore.
    cmake -S . -B cmake-build-debug -DBUILD_TESTING=OFF >/dev/null
    bash .ci/check --work "$scratch/inner" clang-format >"$scratch/out" 2>&1 || {
        cat "$scratch/out"
        echo "a configured build tree in the work tree was linted as source"
        return 1
    }
    echo "a configured build tree in the work tree: left out, and clang-format passes"
    rm -rf cmake-build-debug
    # A compiler's warning that no -Werror turns into an error, and a CMake
    # developer warning: each fails a check that builds rocket, and the first
    # fails CI's cmake even where the build's output is thrown away.
    local broken file
    for broken in compiler cmake; do
        case $broken in
        compiler)
            file=main.cpp said="warning: unused parameter" what="a compiler's warning"
            printf '\n[[maybe_unused]] static int planted(int unused)\n{\n    return 0;\n}\n' >>"$file"
            ;;
        cmake)
            file=CMakeLists.txt said="CMake Error (dev)" what="a CMake developer warning"
            echo 'message(AUTHOR_WARNING "a developer warning")' >>"$file"
            ;;
        esac
        check_fails_on "$what" "$said" . readme
        echo "the readme check, whose first block builds rocket, fails on $what"
        if [[ $broken == compiler ]]; then
            # Ninja prints the compiler's warnings on standard output.
            cmake -S . -B "$scratch/broken-ninja" -G Ninja -DBUILD_TESTING=OFF >/dev/null
            # shellcheck disable=SC2016 # expanded by that shell
            expect_fails "CI's cmake, building $what, its output thrown away," \
                'warnings in the output of cmake --build' sh -c 'cmake --build "$1" >/dev/null' sh "$scratch/broken-ninja"
            echo "CI's cmake: $what in output thrown away fails the build"
        fi
        git checkout -q -- "$file"
    done
    rm -rf .git
    check_fails_on "that there is no git work tree" 'needs a git work tree' . shellcheck
    echo "without a git work tree: $(tail -n 1 "$scratch/fails.all")"
}

check registration 1 2
# What a CI tree registers: every case that the runner lists in every case
# file and every check that .ci/check lists (each fact among them),
# each once, with its label; nothing else but rocket's own tests, which it does
# not build here.
check_registration() {
    cmake -S . -B "$scratch/tree" -DBUILD_TESTING=OFF -DROCKET_BUILD_SYSTEM_TESTS=ON -DROCKET_CI_CHECKS=ON >/dev/null
    local file label expected
    expected=$(
        for file in tests/*.cases tests/buildsystem/*.cases; do
            label=$(basename "$file" .cases)
            listed_cases "$file" | sed "s/.*/rocket.$label.&\t$label/"
        done
        bash .ci/check --list | cut -f 1 | sed 's/^\([^.]*\)\(.*\)/rocket.ci.\1\2\t\1/'
    )
    diff <(sort <<<"$expected") <(registered "$scratch/tree" | cut -f 1,3- | sort) || {
        echo "the CI tree's tests are not the cases, checks and facts listed (< listed, > registered)"
        return 1
    }
    echo "the CI tree registers each of the $(wc -l <<<"$expected") cases, checks and facts listed, with its label"
}
