# `cpack -G DEB` (run in a build folder) makes vandrel_VERSION_ARCH.deb of
# what `cmake --install` installs: the program, the libraries, their headers,
# the CMake package, the man page and the licence, under /usr. The CMake
# package finds libpng, zlib and libzstd and links the archives against
# them, so a consumer needs their development packages, which the package
# declares; the program's own shared libraries, if it has any (the release
# preset links it statically), are found by dpkg-shlibdeps.
# tests/install/deb.sh installs, uses and removes the package.
# Only a build of the program makes the package (the Python and R packages'
# builds have none, and are packaged by their own tools).
if(NOT TARGET vandrel)
  return()
endif()

set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VENDOR "the vandrel developers")
set(CPACK_PACKAGE_CONTACT "the vandrel developers <vandrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "vandrel grows random bipartite networks between customers and suppliers by a stochastic assembly\n"
    "process and writes each replicate as an edge list, exactly and reproducibly on every platform. It\n"
    "measures networks (degrees, connectance, NODF), tests an observed network against the model, and\n"
    "carries its own random number library. This package holds the program, its man page, and the C++\n"
    "libraries with their headers and CMake package (find_package(vandrel)).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpng-dev, zlib1g-dev, libzstd-dev, pkg-config")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cmake, g++")
find_program(VANDREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANDREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/out/" "/\\\\.venv/" "__pycache__")
include(CPack)
