#!/usr/bin/env bash
# Compares `vandrel draw` of two builds byte for byte over every KIND, with
# parameters across each sampler's branches: for a change to the exact
# maths or the samplers that must leave every variate as it was.
#
#   tests/random/exact_math_draw_identity.sh OLD/vandrel NEW/vandrel [COUNT]
#
# Prints one line per case and exits non-zero if any output differs.
set -euo pipefail
old=$1
new=$2
count=${3:-400000}
fail=0
total=0
run_case() {
  local n=$1
  shift
  local a b
  a=$("$old" draw --seed 20261222 --count "$n" "$@" | sha256sum)
  b=$("$new" draw --seed 20261222 --count "$n" "$@" | sha256sum)
  total=$((total + n))
  if [[ "$a" == "$b" ]]; then
    printf 'same    %8d  %s\n' "$n" "$*"
  else
    printf 'DIFFER  %8d  %s\n' "$n" "$*"
    fail=1
  fi
}
c=$count
run_case "$c" int32
run_case "$c" open01
run_case "$c" rexp
run_case "$c" rnor
run_case "$c" exponential 2.5
for shape in 0.5 0.05 0.999 1 3.5 100 0.5,3.5; do run_case "$c" gamma "$shape" 1.5; done
run_case "$((c / 4))" gamma 0.001 1e-320
run_case "$((c / 4))" gamma 1e-5 1e-310
for mu in 0.5 3 9.99 10 40 1000 1e6 1e9 3,40 0.7,12.5,2000 4294967296; do run_case "$c" poisson "$mu"; done
for pn in "0.3 20" "0.5 100" "0.01 1000000" "0.9 1000" "0.2 2147483647" "0.3,0.5 20,100" "0.999 50"; do
  # shellcheck disable=SC2086
  run_case "$c" binomial $pn
done
run_case "$((c / 4))" multinom 1000 1 2 3 4
run_case "$((c / 16))" multinom 1000000 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8
run_case "$c" gnu
run_case "$c" windows
run_case "$c" raw
echo "$total calls compared"
if [[ $fail -ne 0 ]]; then
  echo "outputs differ" >&2
  exit 1
fi
