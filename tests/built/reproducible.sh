#!/usr/bin/env bash
# Checks that the program's bytes depend on its sources alone:
#   reproducible.sh SOURCE_DIR BUILT_EXE WORK_DIR
# builds Orlavine.exe twice more from clean build trees, once from SOURCE_DIR
# and once from a copy of its sources in another folder, and fails unless
# both are byte-identical to BUILT_EXE.
set -euo pipefail
source=$1 built=$2 work=$3

rm -rf "$work"
mkdir -p "$work/copy of the sources"
copy="$work/copy of the sources"
cp -R "$source/CMakeLists.txt" "$source/app" "$source/resources" "$source/cmake" "$copy/"

build() {  # build SOURCE BUILD_DIR
  cmake -S "$1" -B "$2" -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$1/cmake/i686-w64-mingw32.cmake" >"$2.log" 2>&1 &&
    cmake --build "$2" --target Orlavine >>"$2.log" 2>&1 ||
    { cat "$2.log"; exit 1; }
}
build "$source" "$work/again"
build "$copy" "$work/elsewhere"

status=0
for other in "$work/again/Orlavine.exe" "$work/elsewhere/Orlavine.exe"; do
  if cmp "$built" "$other"; then
    echo "same bytes: $other"
  else
    status=1
  fi
done
sha256sum "$built" "$work/again/Orlavine.exe" "$work/elsewhere/Orlavine.exe"
exit $status
