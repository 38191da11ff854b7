#!/usr/bin/env bash
# The i686 half of the Windows suite, inside the virtual machine
# (tests/run_windows_suite.sh starts it through run_in_vm.sh where this
# machine's kernel cannot start 32-bit programs): the i686 library tests
# under wine32, the Linux build's end-to-end tests that FILTER selects
# against the i686 programs, and the first part of the i686 installer's test.
#   tests/vm/windows_i686_suite.sh FILTER
# The builds (build/, build-win32/ with its installer) are made beforehand
# on the host; nothing is built here.
set -euo pipefail
cd "$(dirname "$0")/../.."
filter=${1:?usage: windows_i686_suite.sh GTEST-FILTER}
wine=/usr/lib/wine/wine
export WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
export WINEPREFIX=/root/.wine-kegkit-win32 WINEARCH=win32

took() { echo "($((SECONDS - start)) s)"; start=$SECONDS; }
start=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w
took
# The installer's first part first, in the prefix just made, which it
# leaves as it found it.
KEGKIT_INSTALLER_PREFIX=$WINEPREFIX bash tests/windows_installer_test.sh --quick build-win32 "$wine"
took

# One persistent server for all the runs: a server that a run under a
# file-size limit starts inherits the limit and crashes.
/usr/lib/wine/wineserver -p
echo "== Windows library tests (i686, wine, virtual machine)"
for attempt in 1 2 3; do
  (cd build-win32/tests && timeout 600 "$wine" ./unit_tests.exe --gtest_brief=1) && break
  [ "$attempt" = 3 ] && exit 1
  echo "(trying again)"
done
took
echo "== end-to-end tests against the Windows programs (i686, wine, virtual machine): $filter"
KEGKIT_TARGET=windows KEGKIT_EXE_DIR="$PWD/build-win32" KEGKIT_WINE="$wine" \
  build/tests/unit_tests --gtest_brief=1 --gtest_filter="$filter"
took
/usr/lib/wine/wineserver -k
