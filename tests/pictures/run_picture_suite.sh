#!/usr/bin/env bash
# Runs one public test-picture suite through kegkit: pngsuite (PngSuite, from
# Debian's libstb source package) or bmpsuite (from pillow's), fetched into
# $KEGKIT_DEPS_DIR (the user's cache) by cmake/fetch_source.sh on the first run. Exits 77 (ctest's
# skip) where the package cannot be fetched or ImageMagick, the reference
# decoder, is not installed.
#   tests/pictures/run_picture_suite.sh SUITE [EMULATOR...] PROGRAM
set -uo pipefail
suite=${1:?usage: run_picture_suite.sh pngsuite|bmpsuite [EMULATOR...] PROGRAM}
shift
case "$suite" in
  pngsuite) package=libstb; folder=tests/pngsuite ;;
  bmpsuite) package=pillow; folder=Tests/images/bmp ;;
  *) echo "run_picture_suite: unknown suite $suite" >&2; exit 2 ;;
esac
if ! source=$(bash "$(dirname "$0")/../../cmake/fetch_source.sh" "$package"); then
  echo "$suite skipped: Debian's $package source package could not be fetched (cmake/fetch_source.sh $package)"
  exit 77
fi
if ! /usr/bin/convert -version >/dev/null 2>&1; then
  echo "$suite skipped: ImageMagick's convert, the reference decoder, is not installed"
  exit 77
fi
KEGKIT_SUITE_DIR="$source/$folder" exec "$@" --gtest_filter="PictureSuite.$suite"
