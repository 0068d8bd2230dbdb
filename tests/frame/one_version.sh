#!/usr/bin/env bash
# The version is written in one place, the project version in
# CMakeLists.txt; everything else that names it is made from it.  The one
# other file allowed to spell it out is the test that reads the version
# record back, since that states what users must see:
#   one_version.sh SOURCE_DIR VERSION VERSION_TEXT
set -euo pipefail
source=$1 version=$2 text=$3
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: nothing to list"; exit 77; }
pattern="$(printf '%s\n%s\n' "$version" "$text" | sed 's/\./\\./g' | paste -sd'|')"
found=$(cd "$source" && git ls-files -z | xargs -0 grep -I -n -E "(^|[^0-9.])($pattern)([^0-9]|\$)" -- |
        grep -v -E '^(CMakeLists\.txt|tests/built/identity_test\.cpp):' || true)
if [ -n "$found" ]; then
  echo "the version is written by hand here; make it from the project version instead:"
  echo "$found"
  exit 1
fi
echo "the version $version ($text) is written only in CMakeLists.txt"
