#!/usr/bin/env bash
# Runs the Python package's tests (pytest) over the package that the build
# laid out in BUILD/python, with the kit's programs of BUILD beside it.
#   run_tests.sh BUILD PYTHON [PYTEST ARGUMENTS...]
#   run_tests.sh --missing WHAT    (the build could not make the package)
# Exits 77, which ctest reports as skipped, where the package or what its
# tests need is missing, saying what to install.
set -euo pipefail
if [ "${1:-}" = --missing ]; then
  echo "skipped: the Python package was not built: it needs $2 (./setup.sh installs them)"
  exit 77
fi
build=$(cd "$1" && pwd)
python=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
if ! "$python" -c 'import numpy, pytest' 2>/dev/null; then
  echo "skipped: the Python tests need numpy and pytest for $python (Debian: python3-numpy python3-pytest; ./setup.sh installs them)"
  exit 77
fi
export KEGKIT_BUILD_DIR=$build KEGKIT_SOURCE_DIR=$(cd "$here/../.." && pwd)
export PYTHONPATH=$build/python${PYTHONPATH:+:$PYTHONPATH} PYTHONDONTWRITEBYTECODE=1
cd "$here"
exec "$python" -m pytest -q -p no:cacheprovider "${@:-.}"
