# Registers the build system's cases with ctest, when it reads the tests: each
# case NAME of a file LABEL.cases in one of rocket_case_dirs (the build's
# cases, and beside the test scripts those of the scripts), as the runner
# lists it, is the test rocket.LABEL.NAME, labelled LABEL, with the cost that
# the runner estimates, for ctest's order where no run has recorded one. A
# file that the runner cannot list is the one test rocket.LABEL, which fails
# saying why. Read from case-settings.cmake, which sets the variables
# rocket_case_*.
set(rocket_case_files "")
foreach(dir IN LISTS rocket_case_dirs)
  file(GLOB files "${dir}/*.cases")
  list(APPEND rocket_case_files ${files})
endforeach()
foreach(case_file IN LISTS rocket_case_files)
  get_filename_component(label "${case_file}" NAME_WE)
  execute_process(COMMAND ${rocket_case_lister} "${case_file}" RESULT_VARIABLE listed
                  OUTPUT_VARIABLE listing ERROR_QUIET)
  if(NOT listed EQUAL 0)
    add_test(rocket.${label} ${rocket_case_lister} "${case_file}")
    set_tests_properties(rocket.${label} PROPERTIES LABELS ${label})
    continue()
  endif()
  # A line each: the case's name, its cost, and whether it reads the default
  # tree. Names are letters, digits and _ . + - alone, which a list keeps whole.
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  foreach(entry IN LISTS listing)
    string(REGEX MATCH "^([^\t]+)\t([0-9]+)\t(.*)$" matched "${entry}")
    set(name rocket.${label}.${CMAKE_MATCH_1})
    add_test(${name} ${rocket_case_runner} --work "${rocket_case_work}/${label}/${CMAKE_MATCH_1}"
             --jobs ${rocket_case_processors} "${case_file}" "${CMAKE_MATCH_1}")
    set_tests_properties(${name} PROPERTIES LABELS ${label} PROCESSORS ${rocket_case_processors}
                         COST ${CMAKE_MATCH_2} TIMEOUT 900 SKIP_RETURN_CODE 77)
    # A case that reads the default tree needs the case that builds it.
    if(CMAKE_MATCH_3 STREQUAL "default-build")
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED rocket.default-build)
    endif()
  endforeach()
endforeach()
set_tests_properties(rocket.default-build.tree PROPERTIES FIXTURES_SETUP rocket.default-build)
