#!/usr/bin/env bash
# The same bytes on other platforms: builds vandrel (Release, the program
# alone: no tests, no benchmarks) for Linux aarch64 and Linux i686 with the
# cross compilers and with Clang and libc++ on this machine, then runs the
# test label `platforms`, which puts every case of tests/platforms/cases.txt
# through each of them (under qemu-user where foreign) and through this
# machine's GCC build, and compares every byte. Prints the time each
# platform took. The full per-platform test suites are the presets'
# workflows (cmake --workflow --preset aarch64, and so on).
set -euo pipefail
cd "$(dirname "$0")/../.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

platforms=(aarch64 i686 clang)
for platform in "${platforms[@]}"; do
  start=$(date +%s)
  cmake --preset "$platform" -DVANDREL_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset "$platform" --target vandrel >/dev/null
  echo "platforms: $platform built in $(($(date +%s) - start)) s"
done

list=$(IFS=';'; echo "${platforms[*]}")
start=$(date +%s)
cmake --preset default -DVANDREL_PLATFORMS="$list" >/dev/null
cmake --build --preset default --target vandrel >/dev/null
echo "platforms: the host build took $(($(date +%s) - start)) s"
ctest --preset default -L platforms --output-on-failure
