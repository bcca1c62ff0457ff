#!/usr/bin/env bash
# The version is defined once, by project(VERSION) in CMakeLists.txt; every
# other place that states it must say the same, so that what a paper cites
# from a manifest names the program, the packages and the documentation that
# made it.
#
#   tests/install/versions.sh VERSION VANDREL BUILD_DIR SOURCE_DIR
set -euo pipefail
version=$1 vandrel=$2 build_dir=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHERE FOUND
  if [ "$2" != "$version" ]; then
    echo "versions: $1 says \"$2\", CMake's project(VERSION) is $version" >&2
    failures=$((failures + 1))
  fi
}

check "vandrel --version" "$("$vandrel" --version | sed -n 's/^vandrel //p')"
"$vandrel" -P 5 -A 4 -L 9 -n 1 --seed 1 -q -o "$work" --manifest "$work/run.json"
check "the manifest" "$(sed -n 's/^ *"version": "\(.*\)",*$/\1/p' "$work/run.json")"
check "the CMake package" "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/vandrelConfigVersion.cmake")"
check "r/DESCRIPTION" "$(sed -n 's/^Version: //p' "$source/r/DESCRIPTION")"
check "CITATION.cff" "$(sed -n 's/^version: //p' "$source/CITATION.cff")"
check "NEWS.md (its latest entry)" "$(sed -n 's/^## vandrel \([^ ]*\).*/\1/p' "$source/NEWS.md" | head -1)"
if [ -f "$build_dir/vandrel.1" ]; then
  check "the man page" "$(sed -n 's/^\.TH [^ ]* [^ ]* "[^"]*" "vandrel \([^"]*\)".*/\1/p' "$build_dir/vandrel.1")"
fi
[ "$failures" -eq 0 ] || exit 1
echo "versions: $version everywhere"
