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
foreach(case_file IN LISTS rocket_case_files)
  get_filename_component(label "${case_file}" NAME_WE)
  file(STRINGS "${case_file}" case_lines REGEX "^case ")
  foreach(case_line IN LISTS case_lines)
    string(REGEX REPLACE "^case ([^ ]+).*" "\\1" case_name "${case_line}")
    add_test(rocket.${label}.${case_name} ${rocket_case_driver}
             --work "${rocket_case_work}/${label}/${case_name}" --jobs ${rocket_case_processors}
             "${case_file}" "${case_name}")
    set_tests_properties(rocket.${label}.${case_name} PROPERTIES
                         LABELS ${label} PROCESSORS ${rocket_case_processors} TIMEOUT 900
                         SKIP_RETURN_CODE 77)
  endforeach()
endforeach()
