# Sourced by the scripts that build a library from Debian's own source
# package (libzstd-multithread.sh, toolchains/mingw-w64-libraries.sh).
#
#   debian_source WORK LOG PACKAGE[=VERSION]...
#
# Downloads the source packages into WORK through apt-get's source
# download, which needs a deb-src entry; where none is set up and this runs
# as root, one for Debian's main archive is added. A PACKAGE=VERSION that
# the archive no longer has is taken at the version it has. Its output goes
# to LOG; on failure it prints why and returns non-zero.
debian_source() {
  local work=$1 log=$2
  shift 2
  local sources_file=/etc/apt/sources.list.d/vandrel-deb-src.sources
  _debian_fetch() {
    local package
    for package in "$@"; do
      (cd "$work" && apt-get source --download-only "$package") >>"$log" 2>&1 ||
        (cd "$work" && apt-get source --download-only "${package%%=*}") >>"$log" 2>&1 || return 1
    done
  }
  if _debian_fetch "$@"; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt-get source ${*%%=*} needs a deb-src entry in apt's sources" >&2
    return 1
  fi
  . /etc/os-release
  cat >"$sources_file" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME:-bookworm}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq >>"$log" 2>&1 || { echo "apt-get update failed" >&2; return 1; }
  _debian_fetch "$@" || { echo "apt-get source $* failed" >&2; return 1; }
}

# Unpacks the downloaded source package NAME in WORK into WORK/NAME (the
# upstream tarball with Debian's patches) and prints its version.
debian_unpack() {
  local work=$1 log=$2 name=$3 dsc
  dsc=$(ls "$work"/"$name"_*.dsc | head -n 1)
  rm -rf "${work:?}/$name"
  dpkg-source --no-check -x "$dsc" "$work/$name" >>"$log" 2>&1 || { echo "unpacking $dsc failed" >&2; return 1; }
  basename "$dsc" .dsc | sed "s/^${name}_//"
}
