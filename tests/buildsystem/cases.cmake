# Registers the build system's cases with ctest, when it reads the tests: each
# case line "case NAME ..." of a file LABEL.cases in one of rocket_case_dirs
# (the build's cases, and beside the test scripts those of the scripts) is the
# test rocket.LABEL.NAME, labelled LABEL. Read from case-settings.cmake, which
# sets the variables named rocket_case_*.
set(rocket_case_files "")
foreach(dir IN LISTS rocket_case_dirs)
  file(GLOB files "${dir}/*.cases")
  list(APPEND rocket_case_files ${files})
endforeach()
# The cases of a block whose directives include default-build need the default
# tree that rocket.default-build.tree sets up.
foreach(case_file IN LISTS rocket_case_files)
  get_filename_component(label "${case_file}" NAME_WE)
  # Every line but comments and blank ones; a ";" in a line only parts it in two.
  file(STRINGS "${case_file}" lines REGEX "^[^#]")
  set(block "")
  set(after_case FALSE)
  foreach(line IN LISTS lines ITEMS "case ")
    if(line MATCHES "^case ([^ ]*)")
      if(NOT after_case)
        set(block "")
      endif()
      set(after_case TRUE)
      if(CMAKE_MATCH_1)
        set(name rocket.${label}.${CMAKE_MATCH_1})
        list(APPEND block ${name})
        add_test(${name} ${rocket_case_driver} --work "${rocket_case_work}/${label}/${CMAKE_MATCH_1}"
                 --jobs ${rocket_case_processors} "${case_file}" "${CMAKE_MATCH_1}")
        set_tests_properties(${name} PROPERTIES LABELS ${label} PROCESSORS ${rocket_case_processors}
                             TIMEOUT 900 SKIP_RETURN_CODE 77)
      endif()
    else()
      set(after_case FALSE)
      if(line STREQUAL "default-build")
        set_tests_properties(${block} PROPERTIES FIXTURES_REQUIRED rocket.default-build)
      endif()
    endif()
  endforeach()
endforeach()
set_tests_properties(rocket.default-build.tree PROPERTIES FIXTURES_SETUP rocket.default-build)
