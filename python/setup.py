"""Builds the extension vandrel._vandrel from the library sources of this checkout.

The model's arithmetic is single precision and must come out bit for bit as
in the command-line program, so the sources are compiled with the flags of
the CMake build: -ffp-contract=off (no fused multiply-add) and never
-ffast-math.
"""

import os
import sys
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = Path(__file__).resolve().parent
root = here.parent
if not (root / "random" / "src").is_dir():
    sys.exit("vandrel: build the Python package from a checkout of vandrel (pip install ./python)")


# The platform layer has one source per operating system; the build takes
# this system's and leaves the other, which would not compile here.
other_platform = "platform_posix.cpp" if sys.platform == "win32" else "platform_windows.cpp"


def sources(folder):
    return sorted(os.path.relpath(p, here) for p in (root / folder).glob("*.cpp") if p.name != other_platform)


library = sources("platform/src") + sources("random/src") + sources("simulation/src") + sources("files/src") + sources("analysis/src")
# The command line's policies: which sizes are refused and with which words,
# and how many replicates fit the memory at once.
library += [os.path.relpath(root / "app" / name, here) for name in ("policy.cpp",)]
binding = sorted(os.path.relpath(p, here) for p in (here / "src").glob("*.cpp"))
# A changed header rebuilds the extension too (setuptools compares times).
headers = sorted(
    os.path.relpath(p, here)
    for folder in ("platform", "random", "simulation", "files", "analysis", "app", "python/src")
    for p in (root / folder).rglob("*.hpp")
)

ext = Pybind11Extension(
    "vandrel._vandrel",
    binding + library,
    depends=headers,
    include_dirs=[
        str(root / "platform" / "include"),
        str(root / "random" / "include"),
        str(root / "simulation" / "include"),
        str(root / "files" / "include"),
        str(root / "files" / "src"),
        str(root / "analysis" / "include"),
        str(root / "analysis" / "src"),
        str(root / "app"),
    ],
    # What the libraries link: libpng for pictures, zlib and zstd for compressed files.
    libraries=["png", "z", "zstd"],
    cxx_std=20,
    extra_compile_args=["-O3", "-g0", "-DNDEBUG", "-ffp-contract=off", "-fno-fast-math", "-pthread"],
    extra_link_args=["-pthread"],
)

# Compile the sources side by side; NPY_NUM_BUILD_JOBS overrides the count.
ParallelCompile("NPY_NUM_BUILD_JOBS", default=min(os.cpu_count() or 1, 4)).install()

setup(ext_modules=[ext], cmdclass={"build_ext": build_ext})
