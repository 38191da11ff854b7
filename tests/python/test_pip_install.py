"""`pip install .` from the source tree into a fresh virtual environment that
sees Debian's packages, offline, as the README says; then the installed
package reads an archive from elsewhere. The kit is built in
BUILD/python-pip, which is kept, so that only a first run builds it all."""

import os
import subprocess
import sys

from conftest import BUILD, SOURCE


def test_pip_install_in_a_fresh_environment(archives, tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    env = dict(os.environ, KEGKIT_PIP_BUILD_DIR=str(BUILD / "python-pip"), CMAKE_BUILD_PARALLEL_LEVEL="2")
    env.pop("PYTHONPATH")  # not the build folder's package
    install = [venv / "bin" / "pip", "install", "--no-build-isolation", "--no-index", "--no-cache-dir", SOURCE]
    done = subprocess.run(install, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr

    script = (
        "import kegkit, os, sys\n"
        "with kegkit.open(sys.argv[1]) as arc:\n"
        "    print(os.path.dirname(kegkit.__file__))\n"
        "    print(sum(e.pixels().size for e in arc if not e.is_mask))\n"
        "    print(' '.join(e.file_name for e in arc if not e.is_mask))\n"
    )
    done = subprocess.run(
        [venv / "bin" / "python", "-c", script, archives["2.13"]], env=env, cwd=tmp_path, capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr
    where, count, names = done.stdout.splitlines()
    assert where.startswith(str(venv)) and int(count) == 23 * 37 * 3 + 9 * 13 * 3 + 7 * 6 * 4 + 2 * 12 * 10 * 4
    assert names.split() == ["bg01.bmp", "pal.bmp", "rgba.bmp", "cg/ev01+x5y-3.bmp", "背景+x5y-3.bmp"]
    # The module runs on the copy of libkegkit.so.1 installed beside it.
    modules = [f for f in os.listdir(where) if f.startswith("_kegkit.") and f.endswith(".so")]
    assert "libkegkit.so.1" in os.listdir(where) and len(modules) == 1
    ldd = subprocess.run(["ldd", os.path.join(where, modules[0])], capture_output=True, text=True).stdout
    assert f"libkegkit.so.1 => {where}/libkegkit.so.1" in ldd
