#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build, then the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the tests
# that run threads under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset default
cmake --workflow --preset asan
cmake --workflow --preset tsan
