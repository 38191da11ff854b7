#!/usr/bin/env bash
# libkegkit's ABI against its baseline (library/abi/libkegkit.so.1.abi, made
# by abidw from the first libkegkit.so.1): functions may be added, but none
# removed or changed in a way that breaks a program built against the
# baseline. Skipped (77) where libabigail's abidiff is not installed.
#   abi_test.sh SOURCE_DIR LIBRARY
# A change that is meant to stay compatible and adds to the ABI is written
# into the baseline again with:
#   abidw --headers-dir library --drop-private-types --no-corpus-path \
#     --no-comp-dir-path build/libkegkit.so.1 > library/abi/libkegkit.so.1.abi
set -uo pipefail
source=$1 library=$2
command -v abidiff >/dev/null || { echo "abi_test: abidiff not installed (abigail-tools): skipped"; exit 77; }
abidiff --headers-dir2 "$source/library" "$source/library/abi/libkegkit.so.1.abi" "$library"
status=$?
# abidiff's status: bit 0 an error, bit 1 a usage error, bit 2 a change,
# bit 3 a change that breaks compatibility.
if ((status & 11)); then
  echo "abi_test: libkegkit.so.1's ABI is not compatible with its baseline (abidiff status $status)" >&2
  exit 1
fi
echo "abi_test: compatible with the baseline"
