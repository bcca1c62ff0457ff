#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build, then the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the tests
# that run threads under ThreadSanitizer, then every further suite in
# scripts/suites/ (each a script of its own, run in name order).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset default
cmake --workflow --preset asan
cmake --workflow --preset tsan
for suite in scripts/suites/*.sh; do
  [ -e "$suite" ] || continue
  echo "== suite $(basename "$suite" .sh)"
  bash "$suite"
done
