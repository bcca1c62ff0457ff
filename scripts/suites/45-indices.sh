#!/usr/bin/env bash
# The analysis library's indices checked against R: vegan's nestedtemp,
# nestedchecker, nesteddisc and nestednodf (binary and weighted), and
# svd() for the spectral radius, on vegan's data sets and on networks
# vandrel grows, to 1e-12 relative. About fifteen seconds after the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset default >/dev/null
cmake --build --preset default --target vandrel indices_print
Rscript tests/analysis/indices_vegan.R build/default/tests/indices_print build/default/app/vandrel
