#!/usr/bin/env bash
# The Debian packages as a newcomer gets them: cpack builds them from
# BUILD_DIR (kegkit, libkegkit1, libkegkit-dev, and python3-kegkit where the
# build has the Python package), dpkg -x unpacks them into a scratch root,
# and there
# - the programs in usr/bin run on the library in the root: --version, an
#   archive packed, listed and extracted, an event table written, printed
#   and merged;
# - the C example compiles as C99 (-Wall -Wextra -pedantic) against the
#   header and the library of libkegkit-dev, found by pkg-config and by
#   CMake's find_package, and lists the archive;
# - every page renders with man -l, and kegkit's pages follow its --help:
#   one page for each command that kegkit --help lists, naming every option
#   of that command's --help;
# - bash loads the completion, which completes commands, option values and
#   archives by their extension;
# - the package has its dependencies, and lintian (where installed) finds
#   error and no warning in any of them.
#   package_test.sh BUILD_DIR [EMULATOR...]
# EMULATOR: the words that start a program of a cross build (qemu-i386).
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
shift
emulator=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "package_test: $*" >&2
  exit 1
}
expect() {  # WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got \"$2\", expected \"$3\""
}

cpack -G DEB -B "$tmp/cpack" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$tmp"/cpack/*.deb)
deb=$(echo "$tmp"/cpack/kegkit_*.deb)
[ -f "$deb" ] || fail "cpack made no kegkit package: ${debs[*]}"
version=$(dpkg-deb -f "$deb" Version)
expect "package file" "${deb##*/}" "kegkit_${version}_$(dpkg-deb -f "$deb" Architecture).deb"
for package in libkegkit1 libkegkit-dev; do
  [ -f "$tmp/cpack/${package}_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ] || fail "no package $package"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == "libkegkit1 (= $version)"* ]] || fail "kegkit does not depend on its library: \"$depends\""
dpkg-deb -I "$tmp"/cpack/libkegkit1_*.deb shlibs >/dev/null 2>&1 || fail "libkegkit1 has no shlibs"
arch=$(dpkg-deb -f "$deb" Architecture)
# dpkg-shlibdeps names the packages of the libraries it finds: for another
# architecture's package, those of that architecture must be installed, or it
# finds the 32-bit copies of a 64-bit system instead.
installed() { [ "$(dpkg-query -W -f '${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]; }
skipped=
if [ "$arch" != "$(dpkg --print-architecture)" ] && ! { installed "libstdc++6:$arch" && installed "zlib1g:$arch"; }; then
  skipped="libstdc++6:$arch and zlib1g:$arch are not installed"
fi
if [ -z "$skipped" ]; then
  [[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "dependencies not worked out: \"$depends\""
  # The architecture's own libraries, not the 32-bit copies of a 64-bit system.
  [[ $depends != *lib32* && $depends != *-i386* ]] || fail "dependencies of another architecture: \"$depends\""
fi

root=$tmp/root
for d in "${debs[@]}"; do dpkg -x "$d" "$root"; done
libdir=$(dirname "$(echo "$root"/usr/lib/*/libkegkit.so.1)")
[ -f "$libdir/libkegkit.so.1" ] || fail "no libkegkit.so.1 in usr/lib/ARCH"
export LD_LIBRARY_PATH=$libdir
for f in usr/bin/kegkit usr/bin/kegsplit-2.11 usr/bin/kegsplit-2.12 usr/bin/kegsplit-2.13 usr/bin/palimp; do
  [ -x "$root/$f" ] || fail "no program $f"
done
for f in usr/share/bash-completion/completions/kegkit usr/share/doc/kegkit/copyright \
  usr/share/doc/kegkit/changelog.gz usr/share/doc/kegkit/README.md; do
  [ -f "$root/$f" ] || fail "no $f"
done

# The installed programs, started from anywhere (through the emulator of a
# cross build: bin/ holds a starter for each).
bin=$root/usr/bin
if [ ${#emulator[@]} -gt 0 ]; then
  bin=$tmp/bin
  mkdir "$bin"
  for p in "$root"/usr/bin/*; do
    printf '#!/bin/sh\nexec %s %q "$@"\n' "$(printf '%q ' "${emulator[@]}")" "$p" >"$bin/${p##*/}"
    chmod +x "$bin/${p##*/}"
  done
fi
export PATH="$bin:$PATH"
mkdir "$tmp/work"
cd "$tmp/work"

version=$(kegkit --version)
[[ $version =~ ^kegkit\ [0-9]+\.[0-9]+(\ \(commit\ [0-9a-f]{12}\))?$ ]] || fail "kegkit --version: $version"
# A 2x1 24-bit BMP file, packed, listed, split by kegsplit and extracted by kegkit.
printf 'BM\076\0\0\0\0\0\0\0\066\0\0\0\050\0\0\0\2\0\0\0\1\0\0\0\1\0\030\0\0\0\0\0\010\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1\2\3\4\5\6\0\0' >bg01.bmp
echo 'picture bg01 bg01.bmp' >pictures.manifest
kegkit create -r 2.13 -o pictures.cgf pictures.manifest
kegkit list pictures.cgf | grep -q '^fits: kegsplit-2.13$' || fail "kegkit list: $(kegkit list pictures.cgf)"
mkdir split
(cd split && kegsplit-2.13 ../pictures.cgf)
cmp -s bg01.bmp split/bg01.bmp || fail "kegsplit-2.13 did not give back the picture"
kegkit extract --png pictures.cgf
[ -f pictures/bg01.png ] || fail "kegkit extract --png wrote no pictures/bg01.png"
echo 'ev01 bg01 fc01' >events.txt
kegkit events write -o evinfo.bin events.txt
expect "kegkit events print" "$(kegkit events print evinfo.bin)" "ev01 bg01 fc01"
expect "palimp" "$(palimp evinfo.bin 2>&1)" "ev01: could not find bg01+fc01 (skipped)"
status=0
kegsplit-2.11 2>/dev/null || status=$?
expect "kegsplit-2.11 without an argument" "$status" 255

# The pages: all render; kegkit's follow its --help.
man1=$root/usr/share/man/man1
render() { LC_ALL=C MANWIDTH=200 man -l "$man1/$1.1.gz" 2>&1; }
commands=$(kegkit --help | sed -n '/^commands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in kegkit --help"
pages=(kegkit kegsplit-2.11 kegsplit-2.12 kegsplit-2.13 palimp)
for c in $commands; do pages+=("kegkit-$c"); done
expect "pages" "$(cd "$man1" && ls | sort | tr '\n' ' ')" "$(printf '%s.1.gz\n' "${pages[@]}" | sort | tr '\n' ' ')"
declare -A text
for p in "${pages[@]}"; do
  text[$p]=$(render "$p")
  [[ ${text[$p]} == *NAME* && ${text[$p]} == *SYNOPSIS* && ${text[$p]} == *DESCRIPTION* ]] ||
    fail "man -l $p.1.gz: ${text[$p]}"
done
for c in "" $commands; do
  page=kegkit${c:+-$c}
  for option in $(kegkit $c --help | grep -oE -- '(^|[][ ,(])--?[a-zA-Z][a-zA-Z-]*' | tr -d '][ ,('); do
    [[ ${text[$page]} == *"$option"* ]] || fail "$page.1 does not name $option of kegkit $c --help"
  done
done

# The completion, in a bash of its own, in a folder with an archive, a text
# file and a folder.
mkdir -p complete/sub
touch complete/game.cgf complete/notes.txt
completion=$(cd complete && bash --norc --noprofile -c '
  source "$1"
  complete -p kegkit
  words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _kegkit kegkit; echo "${COMPREPLY[*]}"; }
  words kegkit ex
  words kegkit extract -r ""
  words kegkit convert --to ""
  words kegkit list ""' _ "$root/usr/share/bash-completion/completions/kegkit")
expect "completion" "$completion" "complete -F _kegkit kegkit
extract
2.11 2.12 2.13
png bmp
game.cgf sub"

# The library as a C program's author uses it: pkg-config and CMake, from
# the scratch root. (Only where this machine builds for the packages'
# architecture.)
if [ ${#emulator[@]} -eq 0 ] && command -v pkg-config >/dev/null; then
  example=$source/examples/c
  flags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs kegkit) ||
    fail "pkg-config finds no kegkit"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -pedantic -Werror "$example/list_archive.c" $flags -o list_archive ||
    fail "the C example does not compile with pkg-config's flags ($flags)"
  ./list_archive pictures.cgf | grep -q "bg01.bmp  2x1" || fail "the C example: $(./list_archive pictures.cgf 2>&1)"
  { cmake -S "$example" -B cmake-example -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" &&
    cmake --build cmake-example; } >cmake.log 2>&1 || { cat cmake.log >&2; fail "the C example with CMake"; }
  ./cmake-example/list_archive pictures.cgf | grep -q "bg01.bmp  2x1" || fail "the C example built with CMake"
  # An archive with a figure, and its event merged as kegkit merge merges it.
  printf 'BM\072\0\0\0\0\0\0\0\066\0\0\0\050\0\0\0\1\0\0\0\1\0\0\0\1\0\040\0\0\0\0\0\004\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\11\22\33\200' >fc01+x1y0.bmp
  echo 'picture fc01+x1y0 fc01+x1y0.bmp' >>pictures.manifest
  kegkit create -r 2.13 -o event.cgf pictures.manifest
  ./cmake-example/merge_events event.cgf evinfo.bin merged >merged.log 2>&1 || fail "merge_events: $(cat merged.log)"
  kegkit merge -i merged --png -o reference evinfo.bin
  cmp -s merged/ev01.png reference/ev01.png || fail "merge_events did not write kegkit merge's ev01.png"
fi

# The Python package, where the build made it: the module in Debian's
# python3 path, finding libkegkit.so.1 in the same root by itself.
python_deb=$(echo "$tmp"/cpack/python3-kegkit_*.deb)
if [ -f "$python_deb" ] && [ ${#emulator[@]} -eq 0 ]; then
  [[ $(dpkg-deb -f "$python_deb" Depends) == "libkegkit1 (= $(dpkg-deb -f "$deb" Version))"* ]] || fail "python3-kegkit does not depend on libkegkit1"
  got=$(env -u LD_LIBRARY_PATH PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import kegkit, sys
with kegkit.open("pictures.cgf") as arc:
    sys.stdout.write(arc.revision + " " + str(arc["bg01.bmp"].bmp() == open("split/bg01.bmp", "rb").read()))' 2>&1) || true
  expect "python3-kegkit" "$got" "2.13 True"
fi

if command -v lintian >/dev/null; then
  for d in "${debs[@]}"; do
    lintian --fail-on error,warning "$d" >"$tmp/lintian.log" 2>&1 ||
      { grep -v 'root privileges' "$tmp/lintian.log" >&2; fail "lintian finds errors or warnings in ${d##*/}"; }
  done
fi
echo "package_test: ${deb##*/} installs and runs"
if [ -n "$skipped" ]; then
  # Everything else passed; the dependencies could not be checked here.
  echo "package_test: dependencies not checked ($skipped): skipped"
  exit 77
fi
