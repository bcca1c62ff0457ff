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
# The sources come through apt-get's source download, which needs a deb-src
# entry; where none is set up and this runs as root, one for Debian's main
# archive is added. Progress goes to PREFIX/build.log.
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

sources_file=/etc/apt/sources.list.d/vandrel-deb-src.sources
fetch() {
  (cd "$work" && apt-get source --download-only "$@") >>"$log" 2>&1
}
if ! fetch libzstd libpng1.6; then
  if [ "$(id -u)" -ne 0 ]; then
    fail "apt-get source libzstd libpng1.6 needs a deb-src entry in apt's sources"
  fi
  . /etc/os-release
  cat >"$sources_file" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME:-bookworm}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq >>"$log" 2>&1 || fail "apt-get update"
  fetch libzstd libpng1.6 || fail "apt-get source libzstd libpng1.6"
fi

# Unpacks a source package (the upstream tarball with Debian's patches).
unpack() {
  local dsc
  dsc=$(ls "$work"/"$1"_*.dsc | head -n 1)
  rm -rf "${work:?}/$1"
  dpkg-source --no-check -x "$dsc" "$work/$1" >>"$log" 2>&1 || fail "unpacking $dsc"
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
