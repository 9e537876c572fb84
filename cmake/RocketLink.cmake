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
# - Where rocket would be dynamic, configure links a program as it links
#   rocket, with every input of its link, and reads the program's ELF headers:
#   one that comes out static all the same (a SHELL: option, a toolchain's own
#   settings) makes rocket static, as the flags say; OFF then stops. Static and
#   sanitized at once stops too.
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
#   given where a plain static link succeeds, the runtimes where a plain
#   program links and comes out dynamic, and the check itself otherwise, or
#   where a toolchain makes checks compile without a link. Inside a
#   parent project, whose link settings reach rocket in ways no check can see,
#   AUTO links as the parent links its own programs: dynamically.
#
# It reads rocket_is_top_level and rocket_multi_config, which CMakeLists.txt
# sets first. Configure prints one line saying how rocket is linked, and why.
# For the rest of the build this leaves rocket_static (TRUE or FALSE),
# rocket_sanitizer_reason (why sanitizers are, or may be, in effect, or ""),
# rocket_configs (the configurations built), rocket_flags_known (the flags
# given, outside generator expressions), rocket_directory_compile_options and
# _definitions, the INTERFACE target rocket_link, the function
# rocket_cached_check(), and the macros rocket_for_each_config(),
# rocket_push_clean_check_state(), rocket_check_inputs() and
# rocket_check_position_independent().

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
get_directory_property(rocket_directory_compile_definitions COMPILE_DEFINITIONS)
get_directory_property(rocket_directory_link_options LINK_OPTIONS)
get_directory_property(rocket_directory_link_libraries LINK_LIBRARIES)
rocket_without_generator_expressions(rocket_directory_link_options_known "${rocket_directory_link_options}")
rocket_without_generator_expressions(rocket_directory_link_libraries_known "${rocket_directory_link_libraries}")
# True where the directory's link options and libraries hold no generator
# expression, so that a check can link as rocket does.
if(rocket_directory_link_options STREQUAL rocket_directory_link_options_known
   AND rocket_directory_link_libraries STREQUAL rocket_directory_link_libraries_known)
  set(rocket_directory_link_known TRUE)
else()
  set(rocket_directory_link_known FALSE)
endif()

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

# Sets KEY in the caller to a digest of every input of a check's link in the
# check state set: the compiler, its target, the toolchain file and sysroot,
# the flags and libraries from every place, the configuration and generator,
# and the EXTRA named.
function(rocket_check_key key extra)
  string(TOUPPER "${CMAKE_TRY_COMPILE_CONFIGURATION}" suffix)
  string(MD5 digest "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_ARG1};${CMAKE_CXX_COMPILER_TARGET};\
${CMAKE_TOOLCHAIN_FILE};${CMAKE_SYSROOT};${CMAKE_TRY_COMPILE_TARGET_TYPE};${CMAKE_POSITION_INDEPENDENT_CODE};\
${CMAKE_CXX_FLAGS};\
${CMAKE_EXE_LINKER_FLAGS};${CMAKE_CXX_FLAGS_${suffix}};${CMAKE_EXE_LINKER_FLAGS_${suffix}};\
${CMAKE_CXX_STANDARD_LIBRARIES};${CMAKE_REQUIRED_LINK_OPTIONS};${CMAKE_REQUIRED_LIBRARIES};\
${CMAKE_REQUIRED_FLAGS};${CMAKE_REQUIRED_DEFINITIONS};${CMAKE_TRY_COMPILE_CONFIGURATION};\
${CMAKE_GENERATOR};${CMAKE_CONFIGURATION_TYPES};${extra}")
  set(${key} ${digest} PARENT_SCOPE)
endfunction()

# Sets RESULT in the caller to whether SOURCE compiles and links, as
# check_cxx_source_compiles says, in the check state set, once for each set of
# its inputs (rocket_check_key) and the EXTRA named. A configure with all of
# them unchanged takes an answer that held cached, and runs no check; one that
# failed is checked again, as a user who acted on its message configures again.
function(rocket_cached_check result source extra)
  rocket_check_key(key "${source};${extra}")
  if(DEFINED rocket_check_${key} AND NOT rocket_check_${key})
    unset(rocket_check_${key} CACHE)
  endif()
  check_cxx_source_compiles("${source}" rocket_check_${key})
  set(${result} "${rocket_check_${key}}" PARENT_SCOPE)
endfunction()

# Sets, in the caller's check state, the inputs of a check's link for CONFIG
# ("" for a build with no type): with USER TRUE, the user's flags and the
# directory's link options and libraries, which reach rocket's link; with USER
# FALSE, none of them. A toolchain file's own settings reach every check alike.
macro(rocket_check_inputs config user)
  string(TOUPPER "${config}" rocket_suffix)
  set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_CXX_STANDARD_LIBRARIES)
  if(${user})
    # The try-link takes the compile flags of the configuration named here; it
    # would leave out that configuration's link flags, so they are passed too.
    # Each set, if empty, to "", which does not uncover a cache entry of its name.
    separate_arguments(rocket_link_flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS_${rocket_suffix}}")
    set(CMAKE_REQUIRED_LINK_OPTIONS "${rocket_link_flags};${rocket_directory_link_options}")
    list(REMOVE_ITEM CMAKE_REQUIRED_LINK_OPTIONS "")
    set(CMAKE_REQUIRED_LIBRARIES "${rocket_directory_link_libraries}")
  else()
    set(CMAKE_CXX_FLAGS "")
    set(CMAKE_EXE_LINKER_FLAGS "")
    set(CMAKE_CXX_FLAGS_${rocket_suffix} "")
    set(CMAKE_CXX_STANDARD_LIBRARIES "")
  endif()
endmacro()

# Makes a check's program position-independent, compiled and linked, as
# rocket_link makes a dynamic rocket and the tests' programs, unless the user
# chose CMAKE_POSITION_INDEPENDENT_CODE.
macro(rocket_check_position_independent)
  if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_POSITION_INDEPENDENT_CODE CMAKE_CXX_LINK_PIE_SUPPORTED)
endmacro()

# True in RESULT if a C++ program links statically, with the compile and link
# flags of CONFIG ("" for a build with no type): with USER TRUE, with every
# input of rocket's link (rocket_check_inputs); with USER FALSE, with none of
# the user's. The check sees none of a parent project's check state.
function(rocket_links_statically result config user)
  rocket_push_clean_check_state()
  rocket_check_inputs("${config}" ${user})
  list(PREPEND CMAKE_REQUIRED_LINK_OPTIONS ${rocket_static_options})
  rocket_cached_check(links "#include <iostream>\nint main() { std::cout << 1 << std::endl; }" "")
  set(${result} "${links}" PARENT_SCOPE)
  cmake_pop_check_state()
endfunction()

# Sets RESULT in the caller to how a C++ program linked as rocket_link links a
# dynamic rocket comes out for CONFIG ("" for a build with no type), read from
# the program that a check links: "static" where its ELF headers have no
# program interpreter (-static-pie among them), "dynamic" where they have one,
# or "" where no program could be linked or read. With USER TRUE, it is linked
# with every input of rocket's link; with USER FALSE, with none of the user's.
# An answer is cached for the inputs, as rocket_cached_check's are.
function(rocket_observe_link result config user)
  rocket_push_clean_check_state()
  rocket_check_inputs("${config}" ${user})
  if(${user})
    rocket_check_position_independent()
  endif()
  rocket_check_key(key "observe;${CMAKE_READELF}")
  if(NOT DEFINED rocket_check_observe_${key})
    set(how "")
    set(dir ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/rocket_check_observe)
    file(REMOVE ${dir}/program)
    file(WRITE ${dir}/program.cpp "#include <iostream>\nint main() { std::cout << 1 << std::endl; }\n")
    # try_compile keeps its result in the cache, which is no answer of rocket's.
    try_compile(rocket_observe_links ${dir}/build SOURCES ${dir}/program.cpp
                LINK_OPTIONS ${CMAKE_REQUIRED_LINK_OPTIONS} LINK_LIBRARIES ${CMAKE_REQUIRED_LIBRARIES}
                COPY_FILE ${dir}/program COPY_FILE_ERROR copy_error)
    set(links ${rocket_observe_links})
    unset(rocket_observe_links CACHE)
    if(links AND NOT copy_error AND CMAKE_READELF)
      execute_process(COMMAND ${CMAKE_READELF} -lW ${dir}/program RESULT_VARIABLE status
                      OUTPUT_VARIABLE headers ERROR_QUIET)
      if(status EQUAL 0 AND headers MATCHES "\n *INTERP ")
        set(how dynamic)
      elseif(status EQUAL 0 AND headers MATCHES "\n *LOAD ")
        set(how static)
      endif()
    endif()
    # Recorded in CMake's log, as the other checks are, and cached only where it told.
    set(record "rocket_check_observe_${key}: a program linked as rocket comes out '${how}'")
    if(CMAKE_VERSION VERSION_LESS 3.26)
      file(APPEND ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/CMakeOutput.log "${record}\n")
    else()
      message(CONFIGURE_LOG "${record}")
    endif()
    if(how)
      set(rocket_check_observe_${key} ${how} CACHE INTERNAL "How a program linked as rocket comes out")
    endif()
  else()
    set(how ${rocket_check_observe_${key}})
  endif()
  set(${result} "${how}" PARENT_SCOPE)
  cmake_pop_check_state()
endfunction()

# Sets rocket_reason in the caller if a static C++ program does not link
# with the compile and link flags of CONFIG ("" for a build with no type): the
# flags given are blamed if it links without them, the static runtimes if a
# plain dynamic program links and comes out dynamic, and the check itself if
# not even that links, or it comes out otherwise (the toolchain's own settings
# reach it). A reason already set, for another configuration, stands.
function(rocket_check_static_link config)
  if(rocket_reason)
    return()
  endif()
  rocket_links_statically(links "${config}" TRUE)
  if(links)
    return()
  endif()
  set(where "")
  if(config)
    set(where " in the ${config} configuration")
  endif()
  rocket_links_statically(links_plain "${config}" FALSE)
  if(links_plain)
    string(CONCAT reason ": a static link fails with the flags given${where}"
           " (CXXFLAGS, LDFLAGS, the configuration's flags, CMAKE_CXX_STANDARD_LIBRARIES,"
           " the directory's link options and libraries), though it succeeds without them")
  else()
    rocket_observe_link(plain "${config}" FALSE)
    if(plain STREQUAL "dynamic")
      string(CONCAT reason ": a static link fails with this compiler${where}"
             " (likely cause: the static C and C++ runtimes are not installed)")
    elseif(plain STREQUAL "static")
      string(CONCAT reason ": configure's link check could not run with these settings${where},"
             " as a program linked with none of the flags given comes out static there"
             " (the compiler's command, or a toolchain's own settings)")
    else()
      string(CONCAT reason ": configure's link check could not run${where}, as not even a"
             " plain dynamic C++ program links there (CMake's error log says why)")
    endif()
  endif()
  set(rocket_reason "${reason}" PARENT_SCOPE)
endfunction()

# Sets rocket_observed_static in the caller to TRUE if a program linked as a
# dynamic rocket comes out static for CONFIG: the user's own settings link it so.
function(rocket_check_observed_static config)
  rocket_observe_link(how "${config}" TRUE)
  if(how STREQUAL "static")
    set(rocket_observed_static TRUE PARENT_SCOPE)
  endif()
endfunction()

include(CheckPIESupported)
check_pie_supported()

set(ROCKET_STATIC AUTO CACHE STRING "Link rocket fully statically: AUTO, ON or OFF")
set_property(CACHE ROCKET_STATIC PROPERTY STRINGS AUTO ON OFF)
set(rocket_static_options -static -Wl,--gc-sections)
string(TOUPPER "${ROCKET_STATIC}" rocket_static_choice)
if(NOT rocket_static_choice MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "ROCKET_STATIC is \"${ROCKET_STATIC}\": it takes AUTO, ON or OFF")
endif()
# A toolchain may make every check compile without a link, which then tells
# nothing of rocket's.
if(CMAKE_TRY_COMPILE_TARGET_TYPE STREQUAL "STATIC_LIBRARY")
  set(rocket_checks_link FALSE)
else()
  set(rocket_checks_link TRUE)
endif()
set(rocket_static FALSE)
set(rocket_reason "")
set(rocket_sanitizer_stop "Sanitizers cannot be linked statically, and ${rocket_sanitizer_reason}")
if(rocket_static_flag_reason)
  if(rocket_static_choice STREQUAL "OFF")
    message(FATAL_ERROR "${rocket_static_word} in ${rocket_static_flag_reason} links rocket statically, "
                        "which contradicts -DROCKET_STATIC=OFF: remove it, or configure with "
                        "-DROCKET_STATIC=AUTO")
  endif()
  if(rocket_sanitizer_reason)
    message(FATAL_ERROR "${rocket_sanitizer_stop}: ${rocket_static_word} in ${rocket_static_flag_reason} "
                        "links rocket statically; remove one of the two")
  endif()
  set(rocket_static TRUE)
  set(rocket_reason ": ${rocket_static_word} in ${rocket_static_flag_reason} makes it so")
elseif(rocket_static_choice STREQUAL "ON")
  if(rocket_sanitizer_reason)
    message(FATAL_ERROR "${rocket_sanitizer_stop}: configure with -DROCKET_STATIC=OFF")
  endif()
  # Where configure can see the whole link, ON is held to the same try-link as
  # AUTO, so that a link bound to fail stops here with its reason; inside a
  # parent, past a generator expression, or where checks cannot link, it stays
  # the user's promise.
  if(rocket_is_top_level AND rocket_directory_link_known AND rocket_checks_link)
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
elseif(NOT rocket_directory_link_known)
  string(CONCAT rocket_reason ": the directory's link options or libraries hold a generator"
         " expression, so configure cannot know the link; -DROCKET_STATIC=ON links it statically")
elseif(NOT rocket_checks_link)
  string(CONCAT rocket_reason ": configure's link check could not run with these settings, as"
         " CMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY compiles checks without a link;"
         " -DROCKET_STATIC=ON links it statically")
else()
  # One decision for every configuration built: static only if each links.
  rocket_for_each_config(rocket_check_static_link)
  if(NOT rocket_reason)
    set(rocket_static TRUE)
  endif()
endif()
# rocket's own static options, where it chose to link statically; a static
# link that the user's settings make needs none.
set(rocket_link_options "")
if(rocket_static)
  set(rocket_link_options ${rocket_static_options})
endif()
# A dynamic decision is held to the program that a check links as rocket, where
# one can: the user's own settings (a flag anywhere, a toolchain) may link every
# program statically, which configure then says.
set(rocket_observed_static FALSE)
if(NOT rocket_static AND rocket_directory_link_known AND rocket_checks_link)
  rocket_for_each_config(rocket_check_observed_static)
endif()
if(rocket_observed_static)
  set(rocket_settings "the flags given (a flag anywhere, or a toolchain's own settings) link rocket statically")
  if(rocket_static_choice STREQUAL "OFF")
    message(FATAL_ERROR "A program linked as rocket comes out static: ${rocket_settings}, which "
                        "contradicts -DROCKET_STATIC=OFF: remove the flag, or configure with -DROCKET_STATIC=AUTO")
  endif()
  if(rocket_sanitizer_reason)
    message(FATAL_ERROR "${rocket_sanitizer_stop}: ${rocket_settings}; remove one of the two")
  endif()
  set(rocket_static TRUE)
  set(rocket_reason ": the flags given link every program statically (a flag anywhere, or a toolchain's own settings)")
endif()
set(rocket_linked dynamically)
if(rocket_static)
  set(rocket_linked statically)
endif()
message(STATUS "rocket is linked ${rocket_linked} (ROCKET_STATIC=${ROCKET_STATIC})${rocket_reason}")

# rocket_link: the link of rocket, which rocket and the tests' programs that
# must start with the same runtime link to: fully static, or dynamic and
# position-independent whatever other link flags the user gave (-static-pie
# among them), unless the user chose CMAKE_POSITION_INDEPENDENT_CODE, which
# then stands for every program alike.
add_library(rocket_link INTERFACE)
if(rocket_link_options)
  target_link_options(rocket_link INTERFACE ${rocket_link_options})
elseif(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  set_property(TARGET rocket_link PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
endif()
