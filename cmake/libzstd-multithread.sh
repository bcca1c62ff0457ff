#!/usr/bin/env bash
# Builds libzstd as a static library with its multithreaded compression,
# from Debian's source package of the libzstd that is installed, and
# installs it into PREFIX. Debian's own libzstd.a is built without threads:
# it refuses ZSTD_c_nbWorkers, and its frames beyond one job are laid out
# differently from those of the shared library, which has them. A program
# linked statically takes this one instead, so that its .zst files are
# byte for byte those of a build on the shared library.
#
#   libzstd-multithread.sh PREFIX
#
# Progress goes to PREFIX/build.log; the version built to PREFIX/version.
set -euo pipefail
prefix=$1
work=$prefix/work
mkdir -p "$work"
log=$prefix/build.log
: >"$log"
. "$(dirname "$0")/debian-source.sh"

fail() {
  echo "vandrel: building libzstd failed: $1 (log: $log)" >&2
  tail -n 30 "$log" >&2
  exit 1
}

installed=$(dpkg-query -W -f='${source:Version}' libzstd-dev 2>/dev/null | head -n 1 || true)
debian_source "$work" "$log" "libzstd${installed:+=$installed}" || fail "fetching the source of libzstd"
version=$(debian_unpack "$work" "$log" libzstd) || fail "unpacking libzstd"
cmake -S "$work/libzstd/build/cmake" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
  -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=ON >>"$log" 2>&1 || fail "configuring libzstd"
cmake --build "$work/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >>"$log" 2>&1 || fail "building libzstd"
cmake --install "$work/build" >>"$log" 2>&1 || fail "installing libzstd"
echo "$version" >"$prefix/version"
rm -rf "$work"
