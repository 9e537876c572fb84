# Registers the build system's cases with ctest, when it reads the tests: each
# case NAME of a file LABEL.cases in one of rocket_case_dirs (the build's
# cases, and beside the test scripts those of the scripts), as the runner
# lists it, is the test rocket.LABEL.NAME, labelled LABEL, with the cost that
# the runner estimates, for ctest's order where no run has recorded one. A
# file that the runner cannot list is the one test rocket.LABEL, which fails
# saying why. Read from case-settings.cmake, which sets the variables
# rocket_case_*. A file whose first line is "# shellcheck shell=bash" is a
# bash case file, which case.sh reads; any other, the older format, which
# run_case.sh reads.
set(rocket_case_files "")
foreach(dir IN LISTS rocket_case_dirs)
  file(GLOB files "${dir}/*.cases")
  list(APPEND rocket_case_files ${files})
endforeach()
foreach(case_file IN LISTS rocket_case_files)
  get_filename_component(label "${case_file}" NAME_WE)
  file(STRINGS "${case_file}" first LIMIT_COUNT 1)
  set(bash_cases FALSE)
  if(first STREQUAL "# shellcheck shell=bash")
    set(bash_cases TRUE)
    set(lister ${rocket_case_lister})
    set(runner ${rocket_case_runner})
  else()
    set(lister ${rocket_case_old_lister})
    set(runner ${rocket_case_driver})
  endif()
  execute_process(COMMAND ${lister} "${case_file}" RESULT_VARIABLE listed
                  OUTPUT_VARIABLE listing ERROR_QUIET)
  if(NOT listed EQUAL 0)
    add_test(rocket.${label} ${lister} "${case_file}")
    set_tests_properties(rocket.${label} PROPERTIES LABELS ${label})
    continue()
  endif()
  # A line each: the case's name, a tab and what the runner says of it. Names
  # are letters, digits and _ . + - alone, which a list keeps whole.
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  foreach(entry IN LISTS listing)
    string(REGEX MATCH "^([^\t]+)\t(.*)$" matched "${entry}")
    set(case ${CMAKE_MATCH_1})
    set(said "${CMAKE_MATCH_2}")
    set(name rocket.${label}.${case})
    add_test(${name} ${runner} --work "${rocket_case_work}/${label}/${case}"
             --jobs ${rocket_case_processors} "${case_file}" "${case}")
    if(NOT bash_cases)
      # The older format's: its block's directives, whose steps give its cost.
      set(cost 0)
      set(needs_default OFF)
      string(REPLACE " " ";" steps "${said}")
      foreach(step IN LISTS steps)
        if(step STREQUAL "build")
          math(EXPR cost "${cost} + 3")
        elseif(step MATCHES "^(configure|configure-fails|tests|run|run-clean|run-fails)$")
          math(EXPR cost "${cost} + 1")
        elseif(step STREQUAL "default-build")
          set(needs_default ON)
        endif()
      endforeach()
    else()
      string(REGEX MATCH "^([0-9]+)\t(.*)$" matched "${said}")
      set(cost ${CMAKE_MATCH_1})
      set(needs_default OFF)
      if(CMAKE_MATCH_2 STREQUAL "default-build")
        set(needs_default ON)
      endif()
    endif()
    set_tests_properties(${name} PROPERTIES LABELS ${label} PROCESSORS ${rocket_case_processors}
                         COST ${cost} TIMEOUT 900 SKIP_RETURN_CODE 77)
    # A case that reads the default tree needs the case that builds it.
    if(needs_default)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED rocket.default-build)
    endif()
  endforeach()
endforeach()
set_tests_properties(rocket.default-build.tree PROPERTIES FIXTURES_SETUP rocket.default-build)
