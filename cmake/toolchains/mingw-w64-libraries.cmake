# The libraries of a Windows build that Debian does not ship for MinGW-w64
# (zstd, libpng), built once from Debian's sources into the build tree
# (mingw-w64-libraries.sh) and found there from then on. zlib is Debian's
# libz-mingw-w64-dev, linked statically like everything else.
set(VANDREL_MINGW_PREFIX ${CMAKE_BINARY_DIR}/mingw-w64-libraries)
if(NOT EXISTS ${VANDREL_MINGW_PREFIX}/lib/libzstd.a OR NOT EXISTS ${VANDREL_MINGW_PREFIX}/lib/libpng.a)
  message(STATUS "Building zstd and libpng for Windows from Debian's sources into ${VANDREL_MINGW_PREFIX}")
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-libraries.sh
                          ${VANDREL_MINGW_PREFIX} ${CMAKE_TOOLCHAIN_FILE}
                  RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "Could not build zstd and libpng for Windows (see ${VANDREL_MINGW_PREFIX}/build.log)")
  endif()
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${VANDREL_MINGW_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${VANDREL_MINGW_PREFIX})
# Only the target's own pkg-config files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${VANDREL_MINGW_PREFIX}/lib/pkgconfig")
set(ZLIB_USE_STATIC_LIBS ON)
# The header-only libraries (CLI11, nlohmann_json) are the build machine's,
# whose packages name /usr/include as their include folder: that folder
# holds the build machine's C library headers, which must never reach the
# cross compiler. Their own folders are linked into the prefix instead, and
# /usr/include counts as implicit, so CMake leaves it off the command line.
foreach(headers CLI nlohmann)
  if(NOT EXISTS ${VANDREL_MINGW_PREFIX}/include/${headers})
    file(CREATE_LINK /usr/include/${headers} ${VANDREL_MINGW_PREFIX}/include/${headers} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${VANDREL_MINGW_PREFIX}/include)
list(APPEND CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES /usr/include)
