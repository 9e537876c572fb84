# Registers the build system's cases with ctest, when it reads the tests: each
# case NAME of a file LABEL.cases in one of rocket_case_dirs (the build's
# cases, and beside the test scripts those of the scripts), as the driver
# lists it, is the test rocket.LABEL.NAME, labelled LABEL. A file that the
# driver cannot list is the one test rocket.LABEL, which fails naming the
# line. Read from case-settings.cmake, which sets the variables rocket_case_*.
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
  # A line each: the case's name, a tab and its block's directives. Names
  # are letters, digits and _ . + - alone, which a list keeps whole.
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  foreach(entry IN LISTS listing)
    string(REGEX MATCH "^([^\t]+)\t(.*)$" matched "${entry}")
    set(case ${CMAKE_MATCH_1})
    set(directives " ${CMAKE_MATCH_2} ")
    set(name rocket.${label}.${case})
    add_test(${name} ${rocket_case_driver} --work "${rocket_case_work}/${label}/${case}"
             --jobs ${rocket_case_processors} "${case_file}" "${case}")
    # Its cost, for ctest's order where no run has recorded one: an estimate
    # of its seconds from the steps that take them, so that the longest start first.
    set(cost 0)
    string(REPLACE " " ";" steps "${CMAKE_MATCH_2}")
    foreach(step IN LISTS steps)
      if(step STREQUAL "build")
        math(EXPR cost "${cost} + 3")
      elseif(step MATCHES "^(configure|configure-fails|tests|run|run-fails|run-clean)$")
        math(EXPR cost "${cost} + 1")
      endif()
    endforeach()
    set_tests_properties(${name} PROPERTIES LABELS ${label} PROCESSORS ${rocket_case_processors}
                         COST ${cost} TIMEOUT 900 SKIP_RETURN_CODE 77)
    # A case that reads the default tree needs the case that builds it.
    if(directives MATCHES " default-build ")
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED rocket.default-build)
    endif()
  endforeach()
endforeach()
set_tests_properties(rocket.default-build.tree PROPERTIES FIXTURES_SETUP rocket.default-build)
