#!/usr/bin/env bash
# Runs the test programs that take paths from a copy of the build in a
# folder whose name has non-ASCII letters, an apostrophe and a space, as
# users' folders do:
#   odd_folder.sh WINE_ENV WINE_ROOT WORK_DIR FILE...
# The first test program among FILEs (e2e_tests.exe) runs the real program
# and the helpers from there; identity_tests.exe reads the copy's bytes.
set -euo pipefail
wine_env=$1 root=$2 work=$3
shift 3
rm -rf "$work"
copy="$work/d'été ü x"
mkdir -p "$copy"
cp "$@" "$copy/"
# Only the copies: a file missing there fails instead of falling back.
export ORLAVINE_FILES=$copy
"$wine_env" test "$root" "$copy/e2e_tests.exe" \
  --gtest_filter='RealRun.TrimsEveryProcessOfOneSnapshotItself:CommandLines/RealRunWithNotice.*/0:CommandLines/RealRunSilently.*/0'
"$wine_env" test "$root" "$copy/identity_tests.exe"
rm -rf "$work"
