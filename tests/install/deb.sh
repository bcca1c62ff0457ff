#!/usr/bin/env bash
# The Debian package as a user meets it: `cpack -G DEB` in the build folder,
# `apt-get install ./vandrel_VERSION_ARCH.deb`, the installed program run
# and its man page read, a project of someone else's built against it with
# find_package(vandrel) (tests/install/check.sh with the prefix /usr), then
# `apt-get remove --purge`, after which none of its files may be left. The
# package is removed however the test ends, and the test refuses to start
# where vandrel is installed already or a dependency is missing, so that it
# leaves the machine's packages as it found them. Needs root (or sudo).
#
#   tests/install/deb.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build_dir=$(realpath "$1")
source_dir=$(realpath "$2")
version=$3
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo -n); fi
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
fail() { echo "deb: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' vandrel 2>/dev/null | grep -q 'installed'; then
  fail "vandrel is installed on this machine already; the test would replace it (remove it first)"
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ] && dpkg-query -W vandrel >/dev/null 2>&1; then
    "${apt[@]}" remove --purge vandrel >/dev/null || echo "deb: could not remove the package vandrel" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/pkg/vandrel_*.deb)
[ "$(basename "$deb")" = "vandrel_${version}_$(dpkg --print-architecture).deb" ] || fail "unexpected package name $deb"

# What it holds and declares.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/vandrel /usr/share/man/man1/vandrel.1.gz /usr/include/vandrel/random/rng.hpp \
            /usr/include/vandrel/simulation/engine.hpp /usr/lib/cmake/vandrel/vandrelConfig.cmake \
            /usr/lib/cmake/vandrel/vandrelConfigVersion.cmake /usr/share/doc/vandrel/LICENSE; do
  grep -qx "$path" "$work/contents" || fail "the package does not hold $path"
done
grep -q '^/usr/lib/.*libvandrel_random\.' "$work/contents" || fail "the package holds no vandrel::random library"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libpng-dev zlib1g-dev libzstd-dev pkg-config; do
  grep -qw "$dependency" <<<"$depends" || fail "the package does not declare $dependency (Depends: $depends)"
done
# Installing must pull nothing from the network, and removing must leave
# the machine as it was: every dependency has to be there already.
for dependency in $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | sed '/^$/d'); do
  dpkg-query -W -f='${Status}' "$dependency" 2>/dev/null | grep -q 'ok installed' ||
    fail "$dependency is not installed (scripts/setup.sh --all installs it); the test installs no dependency"
done

installed=1
"${apt[@]}" install --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install $deb failed"; }
dpkg-query -W -f='${Version}' vandrel | grep -qx "$version" || fail "dpkg does not list vandrel $version"
[ "$(command -v vandrel)" = /usr/bin/vandrel ] || fail "vandrel is not /usr/bin/vandrel on PATH ($(command -v vandrel))"
[ "$(vandrel --version)" = "vandrel $version" ] || fail "vandrel --version says $(vandrel --version)"
man_page=$(MANPATH= man -P cat vandrel 2>/dev/null || true)
grep -q "vandrel $version" <<<"$man_page" || fail "man vandrel does not show the page of version $version"
mkdir "$work/run"
(cd "$work/run" && vandrel -P 100 -A 50 -L 800 --seed 1 -n 3 -q --summary summary.csv)
cmp <(sed -n 2p "$work/run/summary.csv" | cut -d, -f1-5) <(echo "1,100,50,798,798") ||
  fail "the installed vandrel's first replicate is not that of --seed 1"
bash "$source_dir/tests/install/check.sh" "$build_dir" "$source_dir" /usr

dpkg-query -L vandrel | while read -r path; do [ -d "$path" ] || echo "$path"; done >"$work/files"
"${apt[@]}" remove --purge vandrel >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "apt-get remove failed"; }
installed=0
if dpkg-query -W -f='${Status}' vandrel 2>/dev/null | grep -q 'installed'; then fail "vandrel is still installed"; fi
left=$(while read -r path; do [ ! -e "$path" ] || echo "$path"; done <"$work/files")
[ -z "$left" ] || fail "files left after removing the package: $left"
[ ! -e /usr/include/vandrel ] && [ ! -e /usr/lib/cmake/vandrel ] || fail "folders of the package left after removing it"
echo "deb: $(basename "$deb") installed, ran, built a consumer and was removed cleanly ($(wc -l <"$work/files") files)"
