# cmake -DBUILD=<build folder> -DTARGET=<target> -P VandrelLinkLine.cmake
#
# Prints the libraries CMake links <target> with, in CMake's order, one
# line: the project's archives (made absolute) and the system libraries.
# It reads the reply of CMake's file API, which the build folder must have
# asked for before it was configured, with an empty file
#   <build folder>/.cmake/api/v1/query/codemodel-v2
# (r/configure does; see VandrelPackages.cmake for the target).
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD OR NOT TARGET)
  message(FATAL_ERROR "usage: cmake -DBUILD=<build folder> -DTARGET=<target> -P VandrelLinkLine.cmake")
endif()
set(reply ${BUILD}/.cmake/api/v1/reply)
file(GLOB indexes ${reply}/index-*.json)
if(NOT indexes)
  message(FATAL_ERROR "${BUILD} has no reply of CMake's file API: ask for codemodel-v2 before configuring it")
endif()
# Index files are named by time: the last is the newest.
list(SORT indexes)
list(GET indexes -1 index)
file(READ ${index} json)
string(JSON codemodel GET "${json}" reply codemodel-v2 jsonFile)
file(READ ${reply}/${codemodel} json)
string(JSON count LENGTH "${json}" configurations 0 targets)
math(EXPR last "${count} - 1")
set(found "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" configurations 0 targets ${i} name)
  if(name STREQUAL TARGET)
    string(JSON found GET "${json}" configurations 0 targets ${i} jsonFile)
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "${BUILD} has no target ${TARGET}")
endif()
file(READ ${reply}/${found} json)
string(JSON count LENGTH "${json}" link commandFragments)
math(EXPR last "${count} - 1")
set(libraries "")
foreach(i RANGE ${last})
  string(JSON role GET "${json}" link commandFragments ${i} role)
  string(JSON fragment GET "${json}" link commandFragments ${i} fragment)
  if(NOT role STREQUAL "libraries")
    continue()
  endif()
  # The project's archives are named relative to the build folder.
  if(NOT fragment MATCHES "^-" AND NOT IS_ABSOLUTE "${fragment}")
    set(fragment ${BUILD}/${fragment})
  endif()
  list(APPEND libraries "${fragment}")
endforeach()
list(JOIN libraries " " libraries)
# message() writes to standard error; the line is for a shell to capture.
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${libraries}")
