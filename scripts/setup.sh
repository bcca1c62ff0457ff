#!/usr/bin/env bash
# Installs the Debian packages vandrel needs, from the lists in
# scripts/packages/, one per part of the project:
#
#   scripts/setup.sh --build   what building and running the program needs
#                              (build.txt)
#   scripts/setup.sh [--all]   every list: every test suite, the benchmarks,
#                              the other platforms' compilers, the documentation
#
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:---all}" in
  --build) lists=(scripts/packages/build.txt) ;;
  --all) lists=(scripts/packages/*.txt) ;;
  *) echo "usage: $0 [--build | --all]" >&2; exit 2 ;;
esac

mapfile -t packages < <(sed -e 's/#.*//' "${lists[@]}" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# A package named NAME:ARCH (another platform's library) needs its architecture.
for arch in $(printf '%s\n' "${packages[@]}" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  "${sudo[@]}" dpkg --add-architecture "$arch"
done
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
echo "setup: the ${#packages[@]} packages of ${lists[*]##*/} are installed"
