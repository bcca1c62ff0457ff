#!/usr/bin/env bash
# The Debian package (CTest label "package"): `cpack -G DEB` of the release
# build, installed with apt-get, run, built against with find_package and
# removed (tests/install/deb.sh). Needs root or sudo; the package is removed
# however the test ends.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
cmake --preset default -DVANDREL_PACKAGE_TESTS=ON >/dev/null
# Registered for this suite only; a later plain run of the default preset
# leaves it out again.
trap 'cmake --preset default -DVANDREL_PACKAGE_TESTS=OFF >/dev/null' EXIT
cmake --build --preset default
ctest --test-dir build/default -L package --output-on-failure
