#!/usr/bin/env bash
# The Python package: an sdist and a wheel built offline, the wheel
# installed into a fresh virtual environment, then the package's tests run
# against the installed package and the release build of the command-line
# program. (The documentation's suite, 60-docs.sh, installs from the
# checkout as docs/python.md says.)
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
# An sdist and a wheel, offline with Debian's build and setuptools (no
# isolated environment, which would download them); build makes the wheel
# from the unpacked sdist, which has no checkout around it, so the wheel
# shows that the sdist carries all the build needs. As the README says,
# from the top of the checkout, with -P so that its build/ folder does not
# hide the module build.
# setuptools adds the files an earlier build listed in the checkout's
# egg-info to the sdist, and copies any of them outside python/ beside it:
# a build from an older layout would leave copies of library sources in
# python/. The egg-info is a build product; it starts anew.
rm -rf python/vandrel.egg-info
/usr/bin/python3 -P -m build --no-isolation --outdir "$work/dist" python >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
sdist=$(ls "$work"/dist/vandrel-*.tar.gz)
wheel=$(ls "$work"/dist/vandrel-*.whl)
echo "built $(basename "$sdist") and $(basename "$wheel")"
# The C++ libraries in cpp/, the licence, no build products; and nothing
# left in the checkout.
tar tzf "$sdist" >"$work/sdist.txt"
for carried in cpp/CMakeLists.txt cpp/cmake/VandrelDefaults.cmake cpp/random/CMakeLists.txt CMakeLists.txt src/module.cpp LICENSE; do
  grep -qx "vandrel-[0-9.]*/$carried" "$work/sdist.txt" || { echo "the sdist carries no $carried"; exit 1; }
done
if grep -E '\.(o|a|so)$|CMakeCache\.txt$' "$work/sdist.txt"; then
  echo "the sdist carries build products"
  exit 1
fi
[ ! -e python/cpp ] || { echo "building the sdist left python/cpp in the checkout"; exit 1; }
/usr/bin/python3 -m venv --system-site-packages "$work/.venv"
"$work/.venv/bin/pip" install --quiet --no-index "$wheel"

# From outside the checkout, so that `import vandrel` finds the installed
# package and not the sources in python/vandrel.
cd "$work"
"$work/.venv/bin/python" -c 'import sys, vandrel; sys.exit(0 if vandrel.__file__.startswith(sys.prefix) else "vandrel: the tests would not use the installed package")'
# One version: the package's metadata and vandrel.__version__ say the
# program's, and the metadata names the licence.
"$work/.venv/bin/python" - "$("$root/build/default/app/vandrel" --version)" <<'EOF'
import sys
from importlib.metadata import distribution, metadata
import vandrel
program = sys.argv[1]
if "vandrel " + vandrel.__version__ != program or "vandrel " + metadata("vandrel")["Version"] != program:
    sys.exit(f"vandrel: the Python package says {vandrel.__version__}, the program {program!r}")
if metadata("vandrel")["License"] != "MIT":
    sys.exit(f"vandrel: the Python package's licence is {metadata('vandrel')['License']!r}, not MIT")
licence = distribution("vandrel").read_text("LICENSE") or ""
if not licence.startswith("MIT License"):
    sys.exit("vandrel: the installed package carries no MIT LICENSE")
EOF
VANDREL_CLI="$root/build/default/app/vandrel" "$work/.venv/bin/python" -m pytest -p no:cacheprovider -q "$root/python/tests"
