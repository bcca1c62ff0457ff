#!/usr/bin/env bash
# The job-array and sweep scripts of docs/guide/clusters.md, as they stand there, submitted
# with sbatch --wait to a single-node SLURM cluster started for this test
# (scripts/cluster/with-cluster.sh, which stops every daemon by its pid
# however the test ends); every file, the merged manifest and the merged
# summaries are compared with single-machine runs of the same seeds.
#
#   readme_on_slurm.sh VANDREL SOURCE_DIR
set -euo pipefail
export VANDREL="$1" SOURCE="$2"
. "$SOURCE/tests/cluster/common.sh"
started=$(date +%s)

work="$(mktemp -d "${TMPDIR:-/tmp}/vandrel-slurm-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
readme_blocks "$work/array" shards.sh run-shards.sh
readme_blocks "$work/sweep" grid.csv sweep.sh run-sweep.sh
# The jobs find vandrel as a user's would, on the PATH they were submitted with.
export PATH="$(dirname "$VANDREL"):$PATH"

submit() {
  note "cluster up; running the documented array and sweep steps"
  (cd "$work/array" && sh -e run-shards.sh) || { cat "$work"/array/slurm-*.out >&2 || true; fail "the array steps"; }
  (cd "$work/sweep" && sh -e run-sweep.sh) || { cat "$work"/sweep/slurm-*.out >&2 || true; fail "the sweep steps"; }
  # Every task ran as a task of its array, on the CPUs it asked for.
  [ "$(ls "$work"/array/slurm-*_*.out | wc -l)" -eq "$(sed -n 's/^#SBATCH --array=1-\([0-9]*\)$/\1/p' "$work/array/shards.sh")" ] ||
    fail "not every array task left its output"
}
export -f submit note fail
export work
bash "$SOURCE/scripts/cluster/with-cluster.sh" -- bash -c submit
submitted=$(date +%s)

note "single-machine runs of the same seeds"
options="$(plan_options "$work/array/run-shards.sh")"
[ -n "$options" ] || fail "no vandrel plan line in the documented array steps"
reference_run "$work/ref" $options
same_run "$work/ref" "$work/array/run"

tail -n +2 "$work/sweep/grid.csv" | while IFS=, read -r P A L n seed; do
  [ -n "$P" ] || continue
  point="P$P-A$A-L$L"
  reference_run "$work/ref-sweep/$point" -P "$P" -A "$A" -L "$L" -n "$n" --seed "$seed"
  same_run "$work/ref-sweep/$point" "$work/sweep/sweep/$point"
done
python3 "$SOURCE/tests/cluster/compare_sweep.py" "$work/sweep/grid.csv" "$work/sweep/sweep/summary.csv" "$work/ref-sweep" ||
  fail "the merged sweep table"

note "passed: cluster and submissions $((submitted - started)) s, in all $(($(date +%s) - started)) s"
