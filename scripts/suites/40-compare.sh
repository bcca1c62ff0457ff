#!/usr/bin/env bash
# vandrel compare against R: vegan's nestednodf for the observed NODF and
# its two parts, R's own statistics for the comparison table. About five
# seconds after the release build.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset default >/dev/null
cmake --build --preset default --target vandrel
Rscript tests/app/compare_vegan.R build/default/app/vandrel
