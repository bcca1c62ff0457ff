#!/usr/bin/env bash
# Runs every case of a case table (see cases.txt) through two vandrel
# programs, each case in a fresh folder of its own, and compares every byte
# they produce: standard output, standard error, exit status and the files
# of the folder. Exits non-zero, naming the cases, if any of them differ.
#
#   compare.sh CASES REFERENCE -- OTHER...
#
# REFERENCE is the build machine's vandrel; OTHER is the command that runs
# the other platform's vandrel (wine vandrel.exe, qemu-aarch64 -L ... vandrel).
set -uo pipefail

cases=$1
# Programs given by a path run from the case folders: make the paths absolute.
absolute() { case "$1" in */*) realpath "$1" ;; *) echo "$1" ;; esac; }
reference=$(absolute "$2")
shift 3
other=("$@")
for i in "${!other[@]}"; do
  [ -e "${other[$i]}" ] && other[$i]=$(absolute "${other[$i]}")
done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-platforms.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one side of a case: every command line in turn, in folder $1.
run_side() {
  local dir=$1 input=$2 commands=$3
  shift 3
  local program=("$@")
  mkdir -p "$dir"
  cp -r "$here/fixtures/." "$dir/"
  local n=0
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    n=$((n + 1))
    local args
    read -r -a args <<<"$line"
    if [ "$input" = "-" ]; then
      (cd "$dir" && "${program[@]}" "${args[@]}" </dev/null >"stdout.$n" 2>"stderr.$n")
    else
      # shellcheck disable=SC2059
      (cd "$dir" && printf "$input" | "${program[@]}" "${args[@]}" >"stdout.$n" 2>"stderr.$n")
    fi
    echo "$?" >"$dir/status.$n"
  done < <(sed 's/ ;; /\n/g' <<<"$commands")
}

failed=()
count=0
while IFS= read -r entry; do
  case "$entry" in '' | '#'*) continue ;; esac
  name=${entry%% | *}
  rest=${entry#* | }
  input=${rest%% | *}
  commands=${rest#* | }
  count=$((count + 1))
  start=$(date +%s)
  run_side "$work/$name/reference" "$input" "$commands" "$reference"
  run_side "$work/$name/other" "$input" "$commands" "${other[@]}"
  if diff -r "$work/$name/reference" "$work/$name/other" >"$work/$name.diff"; then
    echo "same   $name ($(($(date +%s) - start)) s)"
  else
    echo "DIFFER $name"
    head -c 3000 "$work/$name.diff"
    echo
    failed+=("$name")
  fi
done <"$cases"

if [ "${#failed[@]}" -gt 0 ]; then
  echo "${#failed[@]} of $count cases differ: ${failed[*]}"
  exit 1
fi
echo "all $count cases give the same bytes"
