#!/usr/bin/env bash
# The habits that keep the tree in order, checked before anything is built:
# - every C++ file is laid out as clang-format lays it out (.clang-format);
# - no code outside the platform layer (platform/) and the page's own file
#   (web/kegweb.cpp) asks which system it is built for: the product's other
#   folders call the platform layer instead. (The build picks names/'s code
#   page file for each system; tests, fuzzers and benchmarks may ask.)
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/clang-format.$$; then
  echo "check_tree: these files are not as clang-format lays them out (run clang-format -i on them):" >&2
  grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' /tmp/clang-format.$$ | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  status=1
fi
rm -f /tmp/clang-format.$$

system_tests='\b(_WIN32|_WIN64|__EMSCRIPTEN__|__linux__|__APPLE__|__unix__|__MINGW32__|__MINGW64__|_MSC_VER|__GLIBC__|__CYGWIN__|__FreeBSD__)\b'
if found=$(git grep -nE "$system_tests" -- '*.cpp' '*.h' ':!platform/' ':!web/kegweb.cpp' ':!tests/' ':!fuzz/' \
             ':!bench/' ':!examples/'); then
  echo "check_tree: a test of the system outside the platform layer (move it behind a platform_* call):" >&2
  echo "$found" | sed 's/^/  /' >&2
  status=1
fi
[ $status = 0 ] && echo "check_tree: clang-format and the platform layer's bounds hold"
exit $status
