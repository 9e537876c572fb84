# Registers CI's checks with ctest, when it reads the tests: each line
# "NAME<tab>PROCESSORS<tab>COST" of .ci/check --list is the test rocket.ci.NAME,
# labelled with NAME up to its first ".". Where .ci/check cannot list them,
# the one test rocket.ci fails, saying why. Read from ci-settings.cmake.
execute_process(COMMAND ${rocket_ci_check} --list RESULT_VARIABLE listed OUTPUT_VARIABLE listing ERROR_QUIET)
if(NOT listed EQUAL 0)
  add_test(rocket.ci ${rocket_ci_check} --list)
  return()
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
foreach(entry IN LISTS listing)
  string(REGEX MATCH "^([^\t]+)\t([0-9]+)\t([0-9]+)$" matched "${entry}")
  set(name ${CMAKE_MATCH_1})
  set(processors ${CMAKE_MATCH_2})
  set(cost ${CMAKE_MATCH_3})
  string(REGEX REPLACE "\\..*" "" label "${name}")
  add_test(rocket.ci.${name} ${rocket_ci_check} --cmake "${rocket_ci_cmake}" --work "${rocket_ci_work}/${name}" ${name})
  set_tests_properties(rocket.ci.${name} PROPERTIES LABELS ${label} PROCESSORS ${processors} COST ${cost}
                       TIMEOUT 1800)
endforeach()
