# The libzstd that vandrel::files links, as the target vandrel_zstd (the
# tests that check it link the same).
#
# Its multithreaded compression (ZSTD_c_nbWorkers of one or more) lays out
# a .zst stream the same way for any number of workers, so every build must
# have it for the files to be the same bytes everywhere. The shared
# libraries (Debian's, on every architecture) and the Windows build's (built
# from Debian's source, toolchains/mingw-w64-libraries.sh) have it;
# Debian's static libzstd.a does not, so a program linked statically takes
# a libzstd.a built once from the same source with it
# (libzstd-multithread.sh) into the build tree.
find_package(PkgConfig REQUIRED)
add_library(vandrel_zstd INTERFACE IMPORTED GLOBAL)
if(VANDREL_STATIC_PROGRAM AND NOT WIN32)
  set(VANDREL_ZSTD_PREFIX ${CMAKE_BINARY_DIR}/libzstd-multithread)
  if(NOT EXISTS ${VANDREL_ZSTD_PREFIX}/lib/libzstd.a)
    message(STATUS "Building a multithreaded static libzstd from Debian's source into ${VANDREL_ZSTD_PREFIX}")
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/libzstd-multithread.sh ${VANDREL_ZSTD_PREFIX}
                    RESULT_VARIABLE built)
    if(NOT built EQUAL 0)
      file(REMOVE ${VANDREL_ZSTD_PREFIX}/lib/libzstd.a)
      message(FATAL_ERROR "Could not build libzstd (see ${VANDREL_ZSTD_PREFIX}/build.log)")
    endif()
  endif()
  file(READ ${VANDREL_ZSTD_PREFIX}/version version)
  string(STRIP "${version}" version)
  message(STATUS "libzstd: multithreaded static library ${version} in ${VANDREL_ZSTD_PREFIX}")
  add_library(vandrel_zstd_multithread STATIC IMPORTED GLOBAL)
  set_target_properties(vandrel_zstd_multithread PROPERTIES
    IMPORTED_LOCATION ${VANDREL_ZSTD_PREFIX}/lib/libzstd.a
    INTERFACE_INCLUDE_DIRECTORIES ${VANDREL_ZSTD_PREFIX}/include
    INTERFACE_LINK_LIBRARIES Threads::Threads)
  target_link_libraries(vandrel_zstd INTERFACE vandrel_zstd_multithread)
else()
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
  target_link_libraries(vandrel_zstd INTERFACE PkgConfig::ZSTD)
endif()
