#!/usr/bin/env bash
# Builds the compression and picture libraries that vandrel links (zstd and
# libpng) for Windows x86-64 with the MinGW-w64 cross compiler, from
# Debian's own source packages, and installs them as static libraries into
# PREFIX. Debian ships zlib for MinGW-w64 (libz-mingw-w64-dev) but not these
# two. Building the same versions from the same sources as the build
# machine's libraries keeps the compressed files byte for byte equal.
#
#   mingw-w64-libraries.sh PREFIX TOOLCHAIN_FILE
#
# The sources come through apt-get's source download (../debian-source.sh).
# Progress goes to PREFIX/build.log.
set -euo pipefail
prefix=$1
toolchain=$2
work=$prefix/work
mkdir -p "$work"
log=$prefix/build.log
: >"$log"

fail() {
  echo "vandrel: building the Windows libraries failed: $1 (log: $log)" >&2
  tail -n 30 "$log" >&2
  exit 1
}

. "$(dirname "$0")/../debian-source.sh"
# zstd at the version of the build machine's own library, where the archive still has it.
zstd=$(dpkg-query -W -f='${source:Version}' libzstd-dev 2>/dev/null | head -n 1 || true)
debian_source "$work" "$log" "libzstd${zstd:+=$zstd}" libpng1.6 || fail "fetching the sources of libzstd and libpng1.6"
unpack() {
  debian_unpack "$work" "$log" "$1" >/dev/null || fail "unpacking $1"
}

build() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$work/$name-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >>"$log" 2>&1 || fail "configuring $name"
  cmake --build "$work/$name-build" >>"$log" 2>&1 || fail "building $name"
  cmake --install "$work/$name-build" >>"$log" 2>&1 || fail "installing $name"
}

unpack libzstd
# Multithreaded compression as in the build machine's library: a frame
# written with worker threads is laid out differently from one written
# without them.
build zstd "$work/libzstd/build/cmake" \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
  -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=ON
unpack libpng1.6
build libpng "$work/libpng1.6" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_USE_STATIC_LIBS=ON
rm -rf "$work"
