# The static link decision of rocket, included by CMakeLists.txt.
#
# ROCKET_STATIC (AUTO, the default, ON or OFF) says how rocket is linked:
# fully statically (-static -Wl,--gc-sections), or dynamically and
# position-independent. A static rocket starts faster: no dynamic loader has to
# find, map and relocate the C and C++ runtimes; dropping their unreferenced
# sections (--gc-sections) makes the binary smaller and its resident memory less.
#
# - -static, as a word of its own, in the flags given (the compiler's command,
#   CMAKE_CXX_FLAGS, CMAKE_EXE_LINKER_FLAGS, those of each configuration built,
#   the directory's link options) links every program statically whatever is
#   chosen here: AUTO and ON say that the flags make it so, and OFF stops.
# - ON links statically. It stops where sanitizer flags are, or may be, given.
#   Where configure can see the whole link (at the top level, with no generator
#   expression in the directory's link options), it stops too where the try-link
#   below fails, with its reason; elsewhere it is the user's promise.
# - OFF links dynamically.
# - AUTO decides at every configure, and only where configure can see the whole
#   link: static at the top level, on Linux, where no sanitizer flags may be
#   given (sanitizers and valgrind's heap accounting need the dynamic build),
#   the directory's link options hold no generator expression, and a static C++
#   program links with the flags of every configuration built (some systems
#   ship the static C and C++ runtimes apart from the compiler); dynamic
#   otherwise, and configure says why: a failing try-link blames the flags
#   given where a plain static link succeeds, the runtimes otherwise. Inside a
#   parent project, whose link settings reach rocket in ways no check can see,
#   AUTO links as the parent links its own programs: dynamically.
#
# It reads rocket_is_top_level and rocket_multi_config, which CMakeLists.txt
# sets first. Configure prints one line saying how rocket is linked, and why.
# For the rest of the build this leaves rocket_static (TRUE or FALSE),
# rocket_sanitizer_reason (why sanitizers are, or may be, in effect, or ""),
# rocket_configs (the configurations built), rocket_flags_known (the flags
# given, outside generator expressions), the INTERFACE target rocket_link, the
# function rocket_cached_check(), and the macros rocket_for_each_config() and
# rocket_push_clean_check_state().

# The configurations this build makes: those of a multi-configuration
# generator, or the one build type, which may be none ("").
if(rocket_multi_config)
  set(rocket_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(rocket_configs "${CMAKE_BUILD_TYPE}")
endif()

# Returns in RESULT the TEXT with every generator expression taken out, innermost
# first: what is left is given whatever configuration or target is built.
function(rocket_without_generator_expressions result text)
  set(previous "")
  while(NOT text STREQUAL previous)
    set(previous "${text}")
    string(REGEX REPLACE "\\$<[^$<>]*>" "" text "${text}")
  endwhile()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The options of this directory, which a parent project's add_compile_options
# and add_link_options reach, and at the top level a toolchain file or
# CMAKE_PROJECT_INCLUDE; they may hold generator expressions, which configure
# cannot evaluate.
get_directory_property(rocket_directory_compile_options COMPILE_OPTIONS)
get_directory_property(rocket_directory_link_options LINK_OPTIONS)
rocket_without_generator_expressions(rocket_directory_link_options_known "${rocket_directory_link_options}")

# The flag variables that reach rocket's compile and link: the compiler's own
# command (CXX="g++ -fsanitize=address"), the compile and link flags for all
# configurations and for those the generator builds.
set(rocket_flag_variables CMAKE_CXX_COMPILER_ARG1 CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS)
foreach(config IN LISTS rocket_configs)
  string(TOUPPER "${config}" config)
  list(APPEND rocket_flag_variables CMAKE_CXX_FLAGS_${config} CMAKE_EXE_LINKER_FLAGS_${config})
endforeach()

# rocket_sanitizer_reason says whether sanitizer flags are given anywhere the
# build takes flags from, the flag variables and the options of this directory,
# or only in a generator expression of those options; it is "" if neither.
set(rocket_flags ${rocket_directory_compile_options} ${rocket_directory_link_options})
foreach(variable IN LISTS rocket_flag_variables)
  list(APPEND rocket_flags "${${variable}}")
endforeach()
rocket_without_generator_expressions(rocket_flags_known "${rocket_flags}")
if(rocket_flags_known MATCHES "-fsanitize=")
  set(rocket_sanitizer_reason "sanitizer flags are given")
elseif(rocket_flags MATCHES "-fsanitize=")
  set(rocket_sanitizer_reason "sanitizer flags may be given, in a generator expression")
else()
  set(rocket_sanitizer_reason "")
endif()

# rocket_static_flag_reason names where -static (or --static, which the compiler
# driver takes alike), as a word of its own, is given among the flags that reach
# rocket's link, or is "" if it is not: there it links every program fully
# statically, whatever ROCKET_STATIC says. rocket_static_word is the word given.
set(rocket_static_flag_reason "")
set(rocket_static_word "")
set(rocket_origin_CMAKE_CXX_COMPILER_ARG1 "the compiler's command (CXX)")
set(rocket_origin_CMAKE_CXX_FLAGS "CMAKE_CXX_FLAGS (CXXFLAGS)")
set(rocket_origin_CMAKE_EXE_LINKER_FLAGS "CMAKE_EXE_LINKER_FLAGS (LDFLAGS)")
set(rocket_origin_directory "the directory's link options (add_link_options)")
foreach(variable IN LISTS rocket_flag_variables ITEMS directory)
  if(variable STREQUAL "directory")
    set(flags ${rocket_directory_link_options_known})
  else()
    separate_arguments(flags NATIVE_COMMAND "${${variable}}")
  endif()
  foreach(word IN ITEMS -static --static)
    if(word IN_LIST flags AND NOT rocket_static_flag_reason)
      set(rocket_static_word ${word})
      set(rocket_static_flag_reason "${variable}")
      if(DEFINED rocket_origin_${variable})
        set(rocket_static_flag_reason "${rocket_origin_${variable}}")
      endif()
    endif()
  endforeach()
endforeach()

# Calls the function COMMAND with each configuration this build makes, or once
# with "" for a build with no type.
macro(rocket_for_each_config command)
  if(rocket_configs)
    foreach(rocket_config IN LISTS rocket_configs)
      cmake_language(CALL ${command} "${rocket_config}")
    endforeach()
  else()
    cmake_language(CALL ${command} "")
  endif()
endmacro()

# Pushes a check state that holds none of a parent project's or a cache entry's
# CMAKE_REQUIRED_* settings, and checks quietly; cmake_pop_check_state ends it.
macro(rocket_push_clean_check_state)
  include(CheckCXXSourceCompiles)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  # A reset unsets these, which would uncover cache entries of the same names.
  foreach(rocket_variable IN ITEMS DEFINITIONS FLAGS INCLUDES LIBRARIES LINK_OPTIONS)
    set(CMAKE_REQUIRED_${rocket_variable} "")
  endforeach()
  set(CMAKE_REQUIRED_QUIET ON)
  # A multi-configuration generator makes a check's project for its default
  # configurations alone, unless told those of this build.
  if(rocket_multi_config)
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_CONFIGURATION_TYPES)
  endif()
endmacro()

# Sets RESULT in the caller to whether SOURCE compiles and links, as
# check_cxx_source_compiles says, in the check state set, once for each set of
# what the answer depends on: the compiler, the flags and check state given,
# the configuration and generator, and the EXTRA named. A configure with all of
# them unchanged takes the answer cached, and runs no check.
function(rocket_cached_check result source extra)
  string(TOUPPER "${CMAKE_TRY_COMPILE_CONFIGURATION}" suffix)
  string(MD5 key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_ARG1};${CMAKE_CXX_FLAGS};\
${CMAKE_EXE_LINKER_FLAGS};${CMAKE_CXX_FLAGS_${suffix}};${CMAKE_EXE_LINKER_FLAGS_${suffix}};\
${CMAKE_REQUIRED_LINK_OPTIONS};${CMAKE_REQUIRED_LIBRARIES};${CMAKE_REQUIRED_FLAGS};\
${CMAKE_REQUIRED_DEFINITIONS};${CMAKE_TRY_COMPILE_CONFIGURATION};${CMAKE_GENERATOR};\
${CMAKE_CONFIGURATION_TYPES};${source};${extra}")
  check_cxx_source_compiles("${source}" rocket_check_${key})
  set(${result} "${rocket_check_${key}}" PARENT_SCOPE)
endfunction()

# True in RESULT if a C++ program links, with the compile and link flags of
# CONFIG ("" for a build with no type): as WHAT says, "static" with the flags
# given and the directory's link options, "static-plain" with no flags of the
# user's at all, or "plain" likewise and dynamically, which shows whether the
# check itself can run. The check sees none of a parent project's check state.
function(rocket_link_works result config what)
  rocket_push_clean_check_state()
  string(TOUPPER "${config}" suffix)
  set(link_flags "")
  set(directory_link_options "")
  set(static_options ${rocket_static_options})
  if(what STREQUAL "static")
    # The try-link takes the compile flags of the configuration named here; it
    # would leave out that configuration's link flags, so they are passed too.
    separate_arguments(link_flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS_${suffix}}")
    set(directory_link_options ${rocket_directory_link_options})
  else()
    set(CMAKE_CXX_FLAGS "")
    set(CMAKE_EXE_LINKER_FLAGS "")
    set(CMAKE_CXX_FLAGS_${suffix} "")
    if(what STREQUAL "plain")
      set(static_options "")
    endif()
  endif()
  set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${static_options} ${link_flags} ${directory_link_options})
  rocket_cached_check(links "#include <iostream>\nint main() { std::cout << 1 << std::endl; }" "")
  set(${result} "${links}" PARENT_SCOPE)
  cmake_pop_check_state()
endfunction()

# Sets rocket_reason in the caller if a static C++ program does not link
# with the compile and link flags of CONFIG ("" for a build with no type): the
# flags given are blamed if it links without them, the static runtimes if a
# plain dynamic program links, and the check itself if not even that links.
# A reason already set, for another configuration, stands.
function(rocket_check_static_link config)
  if(rocket_reason)
    return()
  endif()
  rocket_link_works(links "${config}" static)
  if(links)
    return()
  endif()
  set(where "")
  if(config)
    set(where " in the ${config} configuration")
  endif()
  rocket_link_works(links_plain "${config}" static-plain)
  if(links_plain)
    string(CONCAT reason ": a static link fails with the flags given${where}"
           " (CXXFLAGS, LDFLAGS, the configuration's or the directory's link options),"
           " though it succeeds without them")
  else()
    rocket_link_works(links_dynamic "${config}" plain)
    if(links_dynamic)
      string(CONCAT reason ": a static link fails with this compiler${where}"
             " (likely cause: the static C and C++ runtimes are not installed)")
    else()
      string(CONCAT reason ": configure's link check could not run${where}, as not even a"
             " plain dynamic C++ program links there (CMake's error log says why)")
    endif()
  endif()
  set(rocket_reason "${reason}" PARENT_SCOPE)
endfunction()

set(ROCKET_STATIC AUTO CACHE STRING "Link rocket fully statically: AUTO, ON or OFF")
set_property(CACHE ROCKET_STATIC PROPERTY STRINGS AUTO ON OFF)
set(rocket_static_options -static -Wl,--gc-sections)
string(TOUPPER "${ROCKET_STATIC}" rocket_static_choice)
if(NOT rocket_static_choice MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "ROCKET_STATIC is \"${ROCKET_STATIC}\": it takes AUTO, ON or OFF")
endif()
set(rocket_static FALSE)
set(rocket_reason "")
if(rocket_static_flag_reason)
  if(rocket_static_choice STREQUAL "OFF")
    message(FATAL_ERROR "${rocket_static_word} in ${rocket_static_flag_reason} links rocket statically, "
                        "which contradicts -DROCKET_STATIC=OFF: remove it, or configure with "
                        "-DROCKET_STATIC=AUTO")
  endif()
  set(rocket_static TRUE)
  set(rocket_reason ": ${rocket_static_word} in ${rocket_static_flag_reason} makes it so")
elseif(rocket_static_choice STREQUAL "ON")
  if(rocket_sanitizer_reason)
    message(FATAL_ERROR "Sanitizers cannot be linked statically, and ${rocket_sanitizer_reason}: "
                        "configure with -DROCKET_STATIC=OFF")
  endif()
  # Where configure can see the whole link, ON is held to the same try-link as
  # AUTO, so that a link bound to fail stops here with its reason; inside a
  # parent, or past a generator expression, it stays the user's promise.
  if(rocket_is_top_level AND rocket_directory_link_options STREQUAL rocket_directory_link_options_known)
    rocket_for_each_config(rocket_check_static_link)
    if(rocket_reason)
      message(FATAL_ERROR "rocket cannot be linked statically (ROCKET_STATIC=ON)${rocket_reason}; "
                          "configure with -DROCKET_STATIC=AUTO or OFF to link it dynamically")
    endif()
  endif()
  set(rocket_static TRUE)
elseif(rocket_static_choice STREQUAL "OFF")
  # Dynamic, as asked.
elseif(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(rocket_reason ": this is not a Linux build")
elseif(rocket_sanitizer_reason)
  set(rocket_reason ": ${rocket_sanitizer_reason}")
elseif(NOT rocket_is_top_level)
  string(CONCAT rocket_reason ": inside a parent project, the parent's link settings stand;"
         " -DROCKET_STATIC=ON links it statically")
elseif(NOT rocket_directory_link_options STREQUAL rocket_directory_link_options_known)
  string(CONCAT rocket_reason ": the directory's link options hold a generator expression,"
         " so configure cannot know the link; -DROCKET_STATIC=ON links it statically")
else()
  # One decision for every configuration built: static only if each links.
  rocket_for_each_config(rocket_check_static_link)
  if(NOT rocket_reason)
    set(rocket_static TRUE)
  endif()
endif()
set(rocket_linked dynamically)
if(rocket_static)
  set(rocket_linked statically)
endif()
message(STATUS "rocket is linked ${rocket_linked} (ROCKET_STATIC=${ROCKET_STATIC})${rocket_reason}")

include(CheckPIESupported)
check_pie_supported()
# rocket_link: the link of rocket, which rocket and the tests' programs that
# must start with the same runtime link to: fully static, or dynamic and
# position-independent whatever other link flags the user gave (-static-pie
# among them), unless the user chose CMAKE_POSITION_INDEPENDENT_CODE, which
# then stands for every program alike.
add_library(rocket_link INTERFACE)
if(rocket_static)
  target_link_options(rocket_link INTERFACE ${rocket_static_options})
elseif(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  set_property(TARGET rocket_link PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
endif()
