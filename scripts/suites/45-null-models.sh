#!/usr/bin/env bash
# The null models against vegan's: the null mean and sd of NODF on vegan's
# sipoo and dune under r00, r0, c0, curveball (vandrel's default burn-in
# and thinning on both sides) and r2dtable (dune's counts), vandrel's from
# the null_models_nodf driver, vegan's from oecosimu. About a minute, most
# of it vegan's.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset default >/dev/null
cmake --build --preset default --target null_models_nodf
Rscript tests/analysis/null_models_vegan.R build/default/tests/null_models_nodf
