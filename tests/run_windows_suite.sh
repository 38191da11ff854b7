#!/usr/bin/env bash
# Cross-builds the Windows programs (x86-64 and i686) and their installers
# and runs, under wine, for each build: its library tests, then the
# end-to-end tests of the Linux build against its programs, then the
# installer (tests/windows_installer_test.sh). The x86-64 build runs under
# wine64, the i686 build under wine's 32-bit side (wine32, in a 32-bit
# prefix of its own). wine32 is a 32-bit x86 Linux program: where the kernel
# cannot run those at all ("Exec format error"), or where wine32 is not
# installed, the i686 half runs inside a small virtual machine instead
# (tests/vm/), with the end-to-end tests of VM_TESTS below; anything else
# that keeps it from running fails the suite.
#   KEGKIT_WINE, KEGKIT_WINE32: the wine loaders to use.
#   KEGKIT_I686_IN_VM=1: the i686 half in the virtual machine even here.
set -euo pipefail
cd "$(dirname "$0")/.."
# The builds share one copy of the sources they compile in (cmake/fetch_source.sh).
export KEGKIT_DEPS_DIR=${KEGKIT_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kegkit-deps}
WINE64=${KEGKIT_WINE:-/usr/lib/wine/wine64}
WINE32=${KEGKIT_WINE32:-/usr/lib/wine/wine}
export WINEDEBUG=-all

# The static programs compile libspng and libdeflate from Debian's source packages.
bash cmake/fetch_source.sh libspng >/dev/null && bash cmake/fetch_source.sh libdeflate >/dev/null
cmake --preset windows-x64 >/dev/null && cmake --build --preset windows-x64 >/dev/null
cmake --preset windows-x86 >/dev/null && cmake --build --preset windows-x86 >/dev/null
[ -x build/tests/unit_tests ] || { cmake --preset default >/dev/null && cmake --build --preset default >/dev/null; }
# The installers hold the page (the web build's site).
[ -f build-web/site/index.html ] || { cmake --preset web >/dev/null && cmake --build --preset web >/dev/null; }
cmake --build --preset windows-x64 --target installer >/dev/null
cmake --build --preset windows-x86 --target installer >/dev/null

suite() {  # NAME BUILD-DIR WINE
  local name=$1 dir=$2 wine=$3
  # One persistent server for all the runs, started once the prefix exists:
  # a server that a run under a file-size limit starts inherits the limit
  # and crashes ("wineserver crashed").
  [ -d "${WINEPREFIX:-$HOME/.wine}" ] || "$wine" wineboot -i >/dev/null 2>&1 || true
  "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
  "$(dirname "$wine")/wineserver" -p 2>/dev/null || true
  echo "== Windows library tests ($name, wine)"
  # wine now and then fails to start a process at all; a run that fails is
  # tried again, so only a failure that repeats fails the suite.
  for attempt in 1 2 3; do
    (cd "$dir/tests" && "$wine" ./unit_tests.exe --gtest_brief=1) && break
    [ "$attempt" = 3 ] && exit 1
    echo "(trying again)"
  done
  echo "== end-to-end tests against the Windows programs ($name, wine)"
  KEGKIT_TARGET=windows KEGKIT_EXE_DIR="$PWD/$dir" KEGKIT_WINE="$wine" \
    build/tests/unit_tests --gtest_brief=1 --gtest_filter='*Kegsplit*:*Palimp*:*BadInput*:*Kegkit*'
}

suite x86-64 build-win64 "$WINE64"
bash tests/windows_installer_test.sh build-win64 "$WINE64"

# The end-to-end tests in the virtual machine, where a start of wine takes
# about 0.7 s: all but the two tables of archives cut at every length
# (BadInputPrefixes, EveryPrefixOfAnArchiveEndsCleanly: 960 of the 1,530
# starts of wine, 11 minutes there), which run against the x86-64 programs.
VM_TESTS='*Kegsplit*:*Palimp*:*BadInput*:*Kegkit*-BadInputPrefixes.*:AllRevisions/Kegsplit.EveryPrefixOfAnArchiveEndsCleanly/*'
vm=""
if [ -n "${KEGKIT_I686_IN_VM:-}" ]; then
  vm="KEGKIT_I686_IN_VM is set"
elif [ ! -e "$WINE32" ]; then
  vm="wine's 32-bit side is not installed here (no $WINE32)"
elif ! start=$("$WINE32" --version 2>&1); then
  [[ $start == *"Exec format error"* ]] || { echo "run_windows_suite.sh: $WINE32 does not start: $start" >&2; exit 1; }
  vm="this machine's kernel cannot run 32-bit x86 programs, wine's 32-bit side among them ($WINE32: Exec format error)"
fi
if [ -n "$vm" ]; then
  # The library tests, the installer's first part (--quick) and VM_TESTS.
  echo "== Windows i686 tests in a virtual machine: $vm"
  bash tests/vm/run_in_vm.sh bash tests/vm/windows_i686_suite.sh "$VM_TESTS"
  exit
fi
export WINEPREFIX=${KEGKIT_WINEPREFIX32:-$HOME/.wine-kegkit-win32} WINEARCH=win32
[ -d "$WINEPREFIX" ] || "$WINE32" wineboot -i >/dev/null 2>&1 || true
suite i686 build-win32 "$WINE32"
bash tests/windows_installer_test.sh build-win32 "$WINE32"
