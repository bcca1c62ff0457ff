#!/usr/bin/env bash
# The documentation in docs/ and the README: every code block run
# (tests/docs/snippets.py; the Python page's own install command makes the
# environment with the package), then the pages built by Sphinx with MyST
# against that installed package, warnings as errors and every reference
# checked (-n -W --keep-going), then every internal link of the HTML
# checked (tests/docs/check_links.py). Needs scripts/packages/docs.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

cmake --preset default >/dev/null
cmake --build build/default --target vandrel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 tests/docs/snippets.py --source . --vandrel build/default/app/vandrel --work "$work"

python=$work/checkout/.venv/bin/python
[ -x "$python" ] || { echo "docs: the snippets made no environment with the package (docs/python.md installs it)"; exit 1; }
"$python" -m sphinx -n -W --keep-going -q -b html -d "$work/doctrees" docs "$work/html"
/usr/bin/python3 tests/docs/check_links.py "$work/html"
