#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, builds a tiny project of
# someone else's against it with find_package(vandrel), and checks that its
# networks are the installed program's files and that the man page is
# there.
#
#   check.sh BUILD_DIR SOURCE_DIR [PREFIX]
#
# With PREFIX, the vandrel installed there (by the Debian package, say) is
# checked instead, and nothing is installed.
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 3 ]; then
  prefix=$3
else
  prefix=$work/prefix
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
fi
# The consumer uses the build's own toolchain (Clang with libc++, say).
toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
cmake -S "$source_dir/tests/install/consumer" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/consumer" > "$work/consumer.txt"
mkdir "$work/run"
"$prefix/bin/vandrel" -P 30 -A 20 -L 150 --seed 7 -n 2 -o "$work/run" -q
expected=$(for r in 1 2; do
  printf 'replicate %d: %d links, ' "$r" "$(($(wc -l < "$work/run/matrix[$r].txt") - 1))"
  printf '%d distinct\n' "$(tail -n +2 "$work/run/matrix[$r].txt" | sort -u | wc -l)"
  cat "$work/run/matrix[$r].txt"
done)
got=$(grep -v '^rexp ' "$work/consumer.txt")
if [ "$got" != "$expected" ]; then
  echo "the consumer's networks differ from the installed program's files" >&2
  diff <(echo "$expected") <(echo "$got") | head -20 >&2
  exit 1
fi
grep -q '^rexp ' "$work/consumer.txt"
if [ -f "$build_dir/vandrel.1" ]; then
  page=$(MANPATH= man -M "$prefix/share/man" -P cat vandrel 2>/dev/null || true)
  grep -q '^ *vandrel sweep \[OPTIONS\] grid' <<<"$page" ||
    { echo "man -M $prefix/share/man vandrel does not show the installed man page" >&2; exit 1; }
fi
echo "installed package works: find_package(vandrel), vandrel::random, ::simulation, ::analysis"
