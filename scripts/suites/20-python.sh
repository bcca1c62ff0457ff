#!/usr/bin/env bash
# The Python package: installed offline into a fresh virtual environment
# exactly as docs/python.md says, then its tests, run against the installed
# package and the release build of the command-line program.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

cmake --preset default >/dev/null
cmake --build build/default --target vandrel

# CMake alone describes the build (python/CMakeLists.txt and the libraries'):
# setup.py runs it and names no C++ file.
if grep -nE '[[:alnum:]_]\.(cpp|hpp|h)\b' python/setup.py; then
  echo "python/setup.py names C++ files: python/CMakeLists.txt and the libraries' CMake files list them"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/.venv"
"$work/.venv/bin/pip" install --quiet --no-build-isolation --no-index "$root/python"

# From outside the checkout, so that `import vandrel` finds the installed
# package and not the sources in python/vandrel.
cd "$work"
"$work/.venv/bin/python" -c 'import sys, vandrel; sys.exit(0 if vandrel.__file__.startswith(sys.prefix) else "vandrel: the tests would not use the installed package")'
# One version: the package's metadata and vandrel.__version__ say the
# program's, and the metadata names the licence.
"$work/.venv/bin/python" - "$("$root/build/default/app/vandrel" --version)" <<'EOF'
import sys
from importlib.metadata import metadata
import vandrel
program = sys.argv[1]
if "vandrel " + vandrel.__version__ != program or "vandrel " + metadata("vandrel")["Version"] != program:
    sys.exit(f"vandrel: the Python package says {vandrel.__version__}, the program {program!r}")
if metadata("vandrel")["License"] != "MIT":
    sys.exit(f"vandrel: the Python package's licence is {metadata('vandrel')['License']!r}, not MIT")
EOF
VANDREL_CLI="$root/build/default/app/vandrel" "$work/.venv/bin/python" -m pytest -p no:cacheprovider -q "$root/python/tests"
