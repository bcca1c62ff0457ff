#!/usr/bin/env bash
# Remakes the expected outputs of the golden runs (status, stdout, stderr and
# files/ of each case; the layout is described at the top of runs.cpp) by
# running the given vandrel. Only for a change of output that is meant: the
# golden runs exist to catch every other one. Review `git diff tests/golden`
# before committing what it wrote.
#
#   tests/golden/remake.sh VANDREL [CASE...]
#
# Without CASE, every case is remade. A case that starts from others (its
# `from`) is remade after them, so the cases they come from are remade too.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 VANDREL [CASE...]   (VANDREL: the built program, e.g. build/default/app/vandrel)" >&2
  exit 2
fi
binary=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-golden.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

declare -A state  # a case being made, or made

remake() {
  local name=$1
  local dir=$here/$name
  case "${state[$name]:-}" in
    made) return ;;
    making) echo "$0: the cases' from files make a loop through $name" >&2; exit 2 ;;
  esac
  [ -f "$dir/command" ] || { echo "$0: no case \"$name\" (no $dir/command)" >&2; exit 2; }
  state[$name]=making

  local earlier
  if [ -f "$dir/from" ]; then
    while IFS= read -r earlier; do remake "$earlier"; done <"$dir/from"
  fi

  # The same starting folder as the test's: the earlier cases' files, the
  # case's input/, less what it removes.
  local work=$scratch/$name
  mkdir -p "$work/folder"
  if [ -f "$dir/from" ]; then
    while IFS= read -r earlier; do
      [ ! -d "$here/$earlier/files" ] || cp -r "$here/$earlier/files/." "$work/folder/"
    done <"$dir/from"
  fi
  [ ! -d "$dir/input" ] || cp -r "$dir/input/." "$work/folder/"
  local gone
  if [ -f "$dir/remove" ]; then
    while IFS= read -r gone; do rm "$work/folder/$gone"; done <"$dir/remove"
  fi

  local args=() input=/dev/null status=0
  mapfile -t args <"$dir/command"
  [ ! -f "$dir/stdin" ] || input=$dir/stdin
  (cd "$work/folder" && "$binary" "${args[@]}" <"$input" >"$work/stdout" 2>"$work/stderr") || status=$?

  echo "$status" >"$dir/status"
  cp "$work/stdout" "$dir/stdout"
  cp "$work/stderr" "$dir/stderr"
  rm -rf "$dir/files"
  if [ -n "$(ls -A "$work/folder")" ]; then cp -r "$work/folder" "$dir/files"; fi
  if [ -n "$(find "$work/folder" -mindepth 1 -type d -empty)" ]; then
    echo "$0: $name leaves an empty folder, which git does not keep: the test will report it" >&2
  fi
  state[$name]=made
  echo "remade $name (exit status $status)"
}

if [ $# -eq 0 ]; then
  for dir in "$here"/*/; do
    if [ -f "$dir/command" ]; then remake "$(basename "$dir")"; fi
  done
else
  for name in "$@"; do remake "$name"; done
fi
