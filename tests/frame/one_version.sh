#!/usr/bin/env bash
# The version is written in one place, the project version in
# CMakeLists.txt; everything else that names it is made from it.  The one
# other file allowed to spell it out is the test that reads the version
# record back, since that states what users must see:
#   one_version.sh SOURCE_DIR VERSION VERSION_TEXT
set -euo pipefail
source=$1 version=$2 text=$3
pattern="$(printf '%s\n%s\n' "$version" "$text" | sed 's/\./\\./g' | paste -sd'|')"
found=$(python3 "$(dirname "$0")/sources.py" "$source" |
        (cd "$source" && xargs -0 grep -I -n -E "(^|[^0-9.])($pattern)([^0-9]|\$)" --) || true)
# The search must find the one place first, or it finds nothing anywhere.
grep -q '^CMakeLists\.txt:' <<<"$found" ||
  { echo "the search did not find the version $version even in CMakeLists.txt"; exit 1; }
found=$(grep -v -E '^(CMakeLists\.txt|tests/built/identity_test\.cpp):' <<<"$found" || true)
if [ -n "$found" ]; then
  echo "the version is written by hand here; make it from the project version instead:"
  echo "$found"
  exit 1
fi
echo "the version $version ($text) is written only in CMakeLists.txt"
