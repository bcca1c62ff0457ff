#!/usr/bin/env bash
# A compare call run as a SLURM job array on a single-node cluster started
# for this test (scripts/cluster/with-cluster.sh): each task draws its
# shard of every null model (compare --shard auto), and vandrel merge
# --compare gives the --null file, the table (CSV and JSON) and the picture
# of the same call on one machine, byte for byte.
#
#   compare_on_slurm.sh VANDREL SOURCE_DIR
set -euo pipefail
export VANDREL="$1" SOURCE="$2"
. "$SOURCE/tests/cluster/common.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/vandrel-slurm-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/array" "$work/ref"
# Six bees on five plants.
cat >"$work/web.csv" <<'WEB'
"","clover","daisy","thistle","heather","sorrel"
"Apis",1,1,1,1,1
"Bombus",1,1,1,0,0
"Osmia",1,1,0,0,0
"Andrena",1,0,1,0,0
"Halictus",1,0,0,0,0
"Lasioglossum",0,1,0,0,0
WEB
call=(--seed 29 -n 301 -q --null-model assembly,r00,r0,c0,curveball --alternative greater)
cat >"$work/array/shards.sh" <<SCRIPT
#!/bin/sh
#SBATCH --array=1-4
#SBATCH --cpus-per-task=2
#SBATCH --output=slurm-%A_%a.out
vandrel compare ${call[*]} --shard auto --null null.csv ../web.csv
SCRIPT
export PATH="$(dirname "$VANDREL"):$PATH"

submit() {
  note "cluster up; the compare array"
  (cd "$work/array" && sbatch --wait shards.sh) || { cat "$work"/array/slurm-*.out >&2 || true; fail "the array"; }
  [ "$(ls "$work"/array/slurm-*_*.out | wc -l)" -eq 4 ] || fail "not every array task left its output"
}
export -f submit note fail
export work
bash "$SOURCE/scripts/cluster/with-cluster.sh" -- bash -c submit

cd "$work/array"
"$VANDREL" merge --compare null.csv --picture null.svg >table.csv || fail "merge --compare"
"$VANDREL" merge --compare null.csv --json >table.json || fail "merge --compare --json"
cd "$work/ref"
"$VANDREL" compare "${call[@]}" --null null.csv --picture null.svg ../web.csv >table.csv
"$VANDREL" compare "${call[@]}" --json ../web.csv >table.json
for f in null.csv null.svg table.csv table.json; do
  cmp "$work/ref/$f" "$work/array/$f" || fail "$f of the array differs from the one-machine call's"
done
note "passed: $(($(wc -l <"$work/ref/null.csv") - 1)) null rows of 5 models from 4 array tasks, the table, JSON and picture of one call"
