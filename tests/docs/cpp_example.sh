#!/usr/bin/env bash
# The README's C++ example (docs/examples/grow_in_memory.cpp, shown there as
# it is) grows the networks of the program with the same seed: its links and
# NODF are those of the program's summary.
#
#   cpp_example.sh EXAMPLE VANDREL SOURCE_DIR
set -euo pipefail
example=$1 vandrel=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -qF "$(cat "$source/docs/examples/grow_in_memory.cpp")" "$source/README.md" ||
  { echo "README.md does not show docs/examples/grow_in_memory.cpp as it is" >&2; exit 1; }
"$example" >"$work/example.txt"
"$vandrel" -P 100 -A 50 -L 800 --seed 1 -n 3 -q -o "$work" --summary "$work/summary.csv"
# The summary's columns by name: replicate, links and nodf.
awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
         { printf "replicate %d: %d links, NODF %.6f\n", $col["replicate"], $col["links"], $col["nodf"] }' \
  "$work/summary.csv" >"$work/expected.txt"
diff "$work/expected.txt" "$work/example.txt"
echo "the README's C++ example grows the program's networks"
