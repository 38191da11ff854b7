"""pip install . : the Python package kegkit (python/kegkit), its native
module built by the kit's own CMake build, with the kit's libkegkit.so.1
copied beside it (the module is built with an RPATH of $ORIGIN).

Needs cmake, a C++20 compiler, the kit's build dependencies (./setup.sh),
pybind11 (Debian: pybind11-dev or python3-pybind11) and numpy. Offline, into
a virtual environment that sees Debian's packages:

    /usr/bin/python3 -m venv --system-site-packages V
    V/bin/pip install --no-build-isolation --no-index .

KEGKIT_PIP_BUILD_DIR names a CMake build folder to use (and keep) instead of
one under setuptools' build folder; CMAKE_BUILD_PARALLEL_LEVEL the jobs.
"""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("KEGKIT_PIP_BUILD_DIR") or os.path.join(os.path.abspath(self.build_temp), "cmake")
        configure = [
            "cmake",
            "-S",
            HERE,
            "-B",
            build,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DKEGKIT_TESTS=OFF",
            "-DKEGKIT_PYTHON_BUNDLE=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        try:
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake finds pybind11-dev's files by itself
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "kegkit_python", "-j", jobs], check=True)
        with open(os.path.join(build, "python", "built-files.txt")) as listing:
            module, library = listing.read().split()
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(module, target)
        shutil.copyfile(library, os.path.join(os.path.dirname(target), os.path.basename(library)))


setup(
    package_dir={"": "python"},
    packages=["kegkit"],
    package_data={"kegkit": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("kegkit._kegkit", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Not build/, which is the kit's own CMake build folder.
    options={"build": {"build_base": os.path.join("build", "setuptools")}},
)
