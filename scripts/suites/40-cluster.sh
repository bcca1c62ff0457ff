#!/usr/bin/env bash
# The cluster suite (CTest label "cluster"): the documented job-array and
# sweep scripts submitted with sbatch --wait to a single-node SLURM cluster
# started for the test, and its GNU parallel lines, each compared file by
# file with single-machine runs. Needs scripts/packages/cluster.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset default -DVANDREL_CLUSTER_TESTS=ON >/dev/null
# The tests are registered for this suite only; a later plain run of the
# default preset leaves them out again.
trap 'cmake --preset default -DVANDREL_CLUSTER_TESTS=OFF >/dev/null' EXIT
cmake --build build/default --target vandrel
ctest --test-dir build/default -L cluster --output-on-failure
