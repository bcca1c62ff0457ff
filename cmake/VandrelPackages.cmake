# What the R package needs to know of the libraries, taken from the targets
# themselves so that no package keeps its own list of sources, folders,
# flags or libraries.
#
# R's own make compiles only the package's glue (r/src/*.cpp) and links the
# libraries, which r/configure has CMake build first. For that,
# vandrel_describe_for_r(<target> <file>) writes into <file>, one
# `key=value` a line:
#   folders   what a source package must carry for CMake to build the
#             libraries in it, relative to the top of the project: the
#             top-level CMakeLists.txt, cmake/, and the folder of every
#             library of the project that <target> links, whole;
#   cppflags  the include folders and definitions the libraries' headers need;
#   cxxflags  the compile options they demand of their users (the exact
#             floating point of VandrelDefaults.cmake);
# and defines vandrel_r_link, a module that links <target> and is never
# built: CMake's file API reports its link line, which
# VandrelLinkLine.cmake reads back (the archives and the system libraries,
# in the order CMake links them).

# The project's own libraries that <target> links, directly or through
# others, appended to the global property VANDREL_LINKED once each. The
# system libraries' imported targets are seen only in the folder that found
# them; they are not the project's and are passed over.
function(_vandrel_project_libraries target)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  get_property(seen GLOBAL PROPERTY VANDREL_LINKED)
  get_target_property(imported ${target} IMPORTED)
  if(target IN_LIST seen OR imported)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY VANDREL_LINKED ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  foreach(item IN LISTS links)
    if(TARGET ${item})
      _vandrel_project_libraries(${item})
    endif()
  endforeach()
endfunction()

function(vandrel_describe_for_r target file)
  set_property(GLOBAL PROPERTY VANDREL_LINKED)
  _vandrel_project_libraries(${target})
  get_property(linked GLOBAL PROPERTY VANDREL_LINKED)
  set(folders CMakeLists.txt cmake)
  foreach(library IN LISTS linked)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    if(NOT type STREQUAL "STATIC_LIBRARY")
      message(FATAL_ERROR "${library} is a ${type}: the R package links the libraries as archives")
    endif()
    get_target_property(dir ${library} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    if(folder STREQUAL "" OR folder MATCHES "^\\.\\.")
      message(FATAL_ERROR "${library} is not in a folder of its own under ${PROJECT_SOURCE_DIR}")
    endif()
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(JOIN folders " " folders)

  # Usage requirements are evaluated through everything <target> links.
  set(includes "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>>")
  set(definitions "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INTERFACE_COMPILE_DEFINITIONS>>")
  set(options "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INTERFACE_COMPILE_OPTIONS>>")
  file(GENERATE OUTPUT ${file} CONTENT
"folders=${folders}
cppflags=$<$<BOOL:${includes}>:-I$<JOIN:${includes}, -I>>$<$<BOOL:${definitions}>: -D$<JOIN:${definitions}, -D>>
cxxflags=$<JOIN:${options}, >
")

  set(source ${PROJECT_BINARY_DIR}/vandrel_r_link.cpp)
  file(WRITE ${source} "// Never compiled: CMake's file API reports the link line of this module.\n")
  add_library(vandrel_r_link MODULE EXCLUDE_FROM_ALL ${source})
  target_link_libraries(vandrel_r_link PRIVATE ${target})
endfunction()
