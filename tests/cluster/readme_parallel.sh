#!/usr/bin/env bash
# The GNU parallel lines of docs/guide/clusters.md, as they stand there, compared with a
# single-machine run of the same seed.
#
#   readme_parallel.sh VANDREL SOURCE_DIR
set -euo pipefail
export VANDREL="$1" SOURCE="$2"
. "$SOURCE/tests/cluster/common.sh"
started=$(date +%s)

work="$(mktemp -d "${TMPDIR:-/tmp}/vandrel-parallel-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
readme_blocks "$work/parallel" run-parallel.sh
export PATH="$(dirname "$VANDREL"):$PATH"
(cd "$work/parallel" && sh -e run-parallel.sh) || fail "the GNU parallel steps"

options="$(plan_options "$work/parallel/run-parallel.sh")"
[ -n "$options" ] || fail "no vandrel plan line in the documented GNU parallel steps"
reference_run "$work/ref" $options
same_run "$work/ref" "$work/parallel/run"
note "passed in $(($(date +%s) - started)) s"
