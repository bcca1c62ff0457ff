#!/usr/bin/env bash
# vandrel on Windows x86-64, run under wine: builds vandrel.exe and the C++
# test suite with the MinGW-w64 cross compiler (the windows workflow
# preset; zstd and libpng are cross-built from Debian's sources on the
# first configure) and runs the tests under wine, then puts every case of
# tests/platforms/cases.txt through vandrel.exe and this machine's GCC
# build and compares every byte, and uses vandrel.exe as from cmd.exe
# (tests/platforms/windows_usage.sh). Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# A wine prefix of this build's own; its server (which wine starts on
# first use) is stopped however the suite ends.
export WINEPREFIX=$PWD/build/windows-wine
mkdir -p build
trap 'WINEDEBUG=-all wineserver -k 2>/dev/null || true' EXIT

start=$(date +%s)
cmake --workflow --preset windows
echo "windows: built and tested under wine in $(($(date +%s) - start)) s"

start=$(date +%s)
cmake --preset default -DVANDREL_PLATFORMS=windows >/dev/null
cmake --build --preset default --target vandrel >/dev/null
ctest --preset default -L platforms -R '^platforms\.windows' --output-on-failure
echo "windows: the byte comparison and the cmd.exe checks took $(($(date +%s) - start)) s"
