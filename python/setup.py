"""Builds the extension vandrel._vandrel with CMake, from the checkout around this folder.

CMake alone describes the build: the module's glue (python/CMakeLists.txt)
and the libraries it links, with their flags, among them the exact floating
point the model needs (-ffp-contract=off, never -ffast-math, from
cmake/VandrelDefaults.cmake). This script configures the project with the
module on and the program, tests and benchmarks off, builds the module and
installs it into the package.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = Path(__file__).resolve().parent
root = here.parent


def in_checkout():
    top = root / "CMakeLists.txt"
    return top.is_file() and any(line.startswith("project(vandrel") for line in top.read_text().splitlines())


if not in_checkout():
    sys.exit("vandrel: build the Python package from a checkout of vandrel (pip install ./python)")


def cmake_version():
    """The one version of vandrel: project(vandrel VERSION ...) in CMakeLists.txt."""
    match = re.search(r"^project\(vandrel\s+VERSION\s+([0-9.]+)", (root / "CMakeLists.txt").read_text(), re.M)
    if match is None:
        sys.exit("vandrel: no project(vandrel VERSION ...) in " + str(root / "CMakeLists.txt"))
    return match.group(1)


class CMakeExtension(Extension):
    """An extension whose sources CMake knows."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("vandrel: building the package needs CMake 3.25 or newer (Debian: apt install cmake)")
        build = Path(self.build_temp).resolve() / "cmake"
        destination = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        config = "Debug" if self.debug else "Release"
        configure = [
            cmake, "-S", str(root), "-B", str(build),
            f"-DCMAKE_BUILD_TYPE={config}",
            "-DVANDREL_BUILD_PYTHON=ON",
            "-DVANDREL_BUILD_PROGRAM=OFF",
            "-DVANDREL_BUILD_TESTS=OFF",
            "-DVANDREL_BUILD_BENCHMARKS=OFF",
            # The interpreter that installs the package is the one it is for
            # (a virtual environment's, say), whichever python3 comes first
            # on the path.
            f"-DPYTHON_EXECUTABLE={sys.executable}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        try:
            import pybind11
        except ImportError:
            pass
        else:
            # pybind11 installed with pip has its CMake files inside the
            # Python package; Debian's are found by CMake anyway.
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 4))
        for command in (
            configure,
            [cmake, "--build", str(build), "--config", config, "--target", ext.target, "--parallel", jobs],
            [cmake, "--install", str(build), "--config", config, "--component", "python",
             "--prefix", str(destination)],
        ):
            self.announce(" ".join(command), level=2)
            subprocess.run(command, check=True)


setup(
    version=cmake_version(),
    ext_modules=[CMakeExtension("vandrel._vandrel", target="vandrel_python")],
    cmdclass={"build_ext": CMakeBuild},
)
