"""Builds the extension vandrel._vandrel with CMake, from the checkout around this folder
or from the copy of the C++ libraries that an sdist carries.

CMake alone describes the build: the module's glue (python/CMakeLists.txt)
and the libraries it links, with their flags, among them the exact floating
point the model needs (-ffp-contract=off, never -ffast-math, from
cmake/VandrelDefaults.cmake). This script configures the project with the
module on and the program, tests and benchmarks off, builds the module and
installs it into the package.

An sdist made in the checkout carries, in cpp/, the folders that CMake names
for the libraries (the top-level CMakeLists.txt, cmake/ and each library's
folder, whole), copied from the checkout as the sdist is made, and the
project's LICENSE; a wheel built from the unpacked sdist, which has no
checkout around it, has CMake build from that copy.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

here = Path(__file__).resolve().parent
root = here.parent
carried = here / "cpp"


def is_vandrel(top):
    cmake = top / "CMakeLists.txt"
    return cmake.is_file() and any(line.startswith("project(vandrel") for line in cmake.read_text().splitlines())


# The C++ sources: those an sdist carries, otherwise the checkout's.
if is_vandrel(carried):
    source = carried
elif is_vandrel(root):
    source = None
else:
    sys.exit("vandrel: build the Python package from a checkout of vandrel (pip install ./python) "
             "or from its sdist, which carries the C++ libraries in cpp/")
top = source or root


def cmake_version():
    """The one version of vandrel: project(vandrel VERSION ...) in CMakeLists.txt."""
    match = re.search(r"^project\(vandrel\s+VERSION\s+([0-9.]+)", (top / "CMakeLists.txt").read_text(), re.M)
    if match is None:
        sys.exit("vandrel: no project(vandrel VERSION ...) in " + str(top / "CMakeLists.txt"))
    return match.group(1)


def need_cmake():
    cmake = shutil.which("cmake")
    if cmake is None:
        sys.exit("vandrel: building the package needs CMake 3.25 or newer (Debian: apt install cmake)")
    return cmake


def carried_folders(cmake, scratch):
    """The folders an sdist must carry for CMake to build the libraries, as CMake names them."""
    subprocess.run(
        [cmake, "-S", str(root), "-B", str(scratch), "-DCMAKE_BUILD_TYPE=Release",
         "-DVANDREL_BUILD_PROGRAM=OFF", "-DVANDREL_BUILD_TESTS=OFF", "-DVANDREL_BUILD_BENCHMARKS=OFF",
         "-DVANDREL_DESCRIBE_FOR_R=ON"],
        check=True, stdout=subprocess.DEVNULL)
    for line in (scratch / "vandrel-r.txt").read_text().splitlines():
        if line.startswith("folders="):
            folders = line[len("folders="):].split()
            if folders:
                return folders
    sys.exit(f"vandrel: CMake named no folders of the libraries ({scratch / 'vandrel-r.txt'})")


class Sdist(sdist):
    """Adds the C++ libraries, in cpp/, and the licence to the sdist's tree."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        destination = Path(base_dir) / "cpp"
        shutil.rmtree(destination, ignore_errors=True)
        if source is not None:  # an sdist made from an unpacked sdist
            shutil.copytree(source, destination)
            return
        with tempfile.TemporaryDirectory() as scratch:
            folders = carried_folders(need_cmake(), Path(scratch))
        for folder in folders:
            (destination / folder).parent.mkdir(parents=True, exist_ok=True)
            if (root / folder).is_dir():
                shutil.copytree(root / folder, destination / folder)
            else:
                shutil.copy2(root / folder, destination / folder)
        self.announce(f"carried the C++ libraries in cpp/: {' '.join(folders)}", level=2)
        licence = Path(base_dir) / "LICENSE"
        if (root / "LICENSE").is_file() and not licence.exists():
            shutil.copy2(root / "LICENSE", licence)


class CMakeExtension(Extension):
    """An extension whose sources CMake knows."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = need_cmake()
        build = Path(self.build_temp).resolve() / "cmake"
        destination = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        config = "Debug" if self.debug else "Release"
        configure = [
            cmake, "-S", str(top), "-B", str(build),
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
        if source is not None:
            # The glue is this folder, not python/ beside the carried libraries.
            configure.append(f"-DVANDREL_PYTHON_DIR={here}")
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
    cmdclass={"build_ext": CMakeBuild, "sdist": Sdist},
)
