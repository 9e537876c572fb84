# What rocket adds to its own link, included by CMakeLists.txt: ROCKET_STATIC
# decides, by the rule of BUILDING.md's table ("How rocket is linked"), and
# configure says in one line what rocket added, and why. rocket objects to
# none of the user's flags; its own options come after them, and OFF leaves
# the whole link to the user. Sanitizers need the dynamic link.
#
# Reads rocket_is_top_level and rocket_multi_config, which CMakeLists.txt sets
# first. Sets rocket_static (TRUE where rocket adds the static options) and
# rocket_sanitized (TRUE where a sanitizer flag is given), and makes the
# INTERFACE target rocket_link, which the tests' programs that must start as
# rocket does link to as well.

set(ROCKET_STATIC AUTO CACHE STRING "Link rocket fully statically: AUTO, ON or OFF")
set_property(CACHE ROCKET_STATIC PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${ROCKET_STATIC}" rocket_static_choice)
if(NOT rocket_static_choice MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "ROCKET_STATIC is \"${ROCKET_STATIC}\": it takes AUTO, ON or OFF")
endif()
set(rocket_static_options -static -Wl,--gc-sections)

# A sanitizer flag is -fsanitize= anywhere the compile or link takes flags
# from, read as raw text, so that one inside a generator expression counts.
get_directory_property(rocket_compile_options COMPILE_OPTIONS)
get_directory_property(rocket_link_options LINK_OPTIONS)
set(rocket_flags "${CMAKE_CXX_COMPILER_ARG1} ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}"
    "${rocket_compile_options}" "${rocket_link_options}")
if(rocket_multi_config)
  set(rocket_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(rocket_configs "${CMAKE_BUILD_TYPE}")
endif()
foreach(config IN LISTS rocket_configs)
  string(TOUPPER "${config}" config)
  list(APPEND rocket_flags "${CMAKE_CXX_FLAGS_${config}} ${CMAKE_EXE_LINKER_FLAGS_${config}}")
endforeach()
set(rocket_sanitized FALSE)
if(rocket_flags MATCHES "-fsanitize=")
  set(rocket_sanitized TRUE)
endif()

# Sets rocket_static_links to whether a C++ program links with the static
# options, under the flags as CMake gives any check. A TRUE answer is kept for
# the same flags; a FALSE one is asked again at each configure.
function(rocket_check_static_link)
  include(CheckCXXSourceCompiles)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  # Set empty, not unset, so that no cache entry of the same name shows through.
  foreach(state IN ITEMS DEFINITIONS FLAGS INCLUDES LIBRARIES)
    set(CMAKE_REQUIRED_${state} "")
  endforeach()
  set(CMAKE_REQUIRED_LINK_OPTIONS ${rocket_static_options})
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE EXECUTABLE)
  string(MD5 inputs "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_ARG1};${CMAKE_CXX_COMPILER_TARGET};\
${CMAKE_SYSROOT};${CMAKE_TOOLCHAIN_FILE};${CMAKE_CXX_FLAGS};${CMAKE_EXE_LINKER_FLAGS}")
  if(NOT rocket_static_links OR NOT inputs STREQUAL rocket_static_links_inputs)
    unset(rocket_static_links CACHE)
  endif()
  check_cxx_source_compiles("int main() { return 0; }" rocket_static_links)
  set(rocket_static_links_inputs "${inputs}" CACHE INTERNAL "The flags that rocket_static_links answers for")
  cmake_pop_check_state()
endfunction()

set(rocket_static FALSE)
if(rocket_static_choice STREQUAL "ON")
  if(rocket_sanitized)
    message(FATAL_ERROR "ROCKET_STATIC=ON, but a sanitizer flag (-fsanitize=) is given, and sanitizers "
                        "need the dynamic link: configure with -DROCKET_STATIC=OFF")
  endif()
  rocket_check_static_link()
  if(NOT rocket_static_links)
    message(FATAL_ERROR "ROCKET_STATIC=ON, but a static C++ program does not link here (likely causes: "
                        "the static C and C++ runtimes are not installed, or a flag given conflicts "
                        "with -static; CMake's log of its checks says which): configure with "
                        "-DROCKET_STATIC=OFF")
  endif()
  set(rocket_static TRUE)
  set(rocket_why "ROCKET_STATIC=ON")
elseif(rocket_static_choice STREQUAL "OFF")
  set(rocket_why "ROCKET_STATIC=OFF")
elseif(NOT rocket_is_top_level)
  set(rocket_why "ROCKET_STATIC=AUTO: inside a parent project")
elseif(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(rocket_why "ROCKET_STATIC=AUTO: not a Linux build")
elseif(rocket_sanitized)
  set(rocket_why "ROCKET_STATIC=AUTO: a sanitizer flag is given")
else()
  rocket_check_static_link()
  if(rocket_static_links)
    set(rocket_static TRUE)
    set(rocket_why "ROCKET_STATIC=AUTO: a static C++ program links here")
  else()
    string(CONCAT rocket_why "ROCKET_STATIC=AUTO: a static C++ program does not link here: "
                  "the static runtimes are not installed, or a flag given conflicts with -static")
  endif()
endif()

add_library(rocket_link INTERFACE)
if(rocket_static)
  list(JOIN rocket_static_options " " rocket_options_text)
  message(STATUS "rocket: adds the static link options ${rocket_options_text} (${rocket_why})")
  target_link_options(rocket_link INTERFACE ${rocket_static_options})
else()
  message(STATUS "rocket: adds no static link options (${rocket_why})")
endif()
# Position-independence is the toolchain's default, or the top-level user's
# CMAKE_POSITION_INDEPENDENT_CODE, whose link flags CMake adds only once their
# support is checked; inside a parent, the check is the parent's to make, as
# its cache entries steer every target's link.
if(rocket_is_top_level AND DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  include(CheckPIESupported)
  check_pie_supported()
endif()
