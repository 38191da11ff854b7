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
  # (A server left persistent by an earlier run is used as it is: waiting
  # for it to end would wait for ever.)
  if [ ! -d "${WINEPREFIX:-$HOME/.wine}" ]; then
    timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || true
    timeout 300 "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
  fi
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

# The end-to-end tests in the virtual machine, where a test starts wine in
# about 1.3 s: the classic extractors on every revision, the merger, kegkit's
# extraction of every revision, of a game and of names in code pages, and
# the full disks (124 tests). The tables of hostile inputs and archives cut
# at every length, and kegkit's other commands (226 tests, the same code
# compiled for 32 bits), run against the x86-64 programs only.
VM_TESTS='AllRevisions/Kegsplit.*:Kegsplit2*:KegsplitRevisions.*:*Memory.*:Palimp.*:AllRevisions/KegkitExtract.*'
VM_TESTS+=':KegkitGame.*:KegkitNames.*:KegkitPictures.*:FullDisk/BadInput.*'
VM_TESTS+='-AllRevisions/Kegsplit.EveryPrefixOfAnArchiveEndsCleanly/*'
# The 32-bit prefix: one of wine32's own. A prefix that is not 32-bit (made
# by a 64-bit wine, or by a wineboot that did not finish) is made again; a
# wine32 that cannot make one runs nothing here.
export WINEPREFIX=${KEGKIT_WINEPREFIX32:-$HOME/.wine-kegkit-win32}
make_prefix32() {
  grep -q -x '#arch=win32' "$WINEPREFIX/system.reg" 2>/dev/null && return 0
  "$(dirname "$WINE32")/wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  WINEARCH=win32 timeout 300 "$WINE32" wineboot -i >/dev/null 2>&1 || true
  WINEARCH=win32 timeout 300 "$(dirname "$WINE32")/wineserver" -w 2>/dev/null || true
  grep -q -x '#arch=win32' "$WINEPREFIX/system.reg" 2>/dev/null
}
vm=""
if [ -n "${KEGKIT_I686_IN_VM:-}" ]; then
  vm="KEGKIT_I686_IN_VM is set"
elif [ ! -e "$WINE32" ]; then
  vm="wine's 32-bit side is not installed here (no $WINE32)"
elif ! start=$("$WINE32" --version 2>&1); then
  [[ $start == *"Exec format error"* ]] || { echo "run_windows_suite.sh: $WINE32 does not start: $start" >&2; exit 1; }
  vm="this machine's kernel cannot run 32-bit x86 programs, wine's 32-bit side among them ($WINE32: Exec format error)"
elif ! make_prefix32 && ! make_prefix32; then
  vm="wine's 32-bit side does not make a 32-bit prefix here ($WINEPREFIX/system.reg: $(grep -m1 '^#arch=' "$WINEPREFIX/system.reg" 2>/dev/null || echo missing))"
fi
if [ -n "$vm" ]; then
  # The library tests, the installer's first part (--quick) and VM_TESTS.
  echo "== Windows i686 tests in a virtual machine: $vm"
  bash tests/vm/run_in_vm.sh bash tests/vm/windows_i686_suite.sh "$VM_TESTS"
  exit
fi
export WINEARCH=win32
suite i686 build-win32 "$WINE32"
bash tests/windows_installer_test.sh build-win32 "$WINE32"
