#!/usr/bin/env bash
# make test (scripts/test) ends with its verdict, alone on the last line in
# the plain form that people and CI read ('tests: N passed, N failed,
# N skipped'), counted as CTest counts, with each skip's reason and the
# time above it, whether the run passes or fails.  It runs scripts/test
# over small CTest projects whose tests pass, fail, skip (by their exit
# code, as a script does, or saying why, as GoogleTest does) and cannot
# run because the test they need failed:
#   verdict.sh SCRIPTS_TEST WORK_DIR
set -euo pipefail
script=$1 work=$2
rm -rf -- "$work"
mkdir -p -- "$work"
failures=0
plain='^[A-Za-z]+: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$'

# check NAME STATUS VERDICT LINE... -- TEST...: scripts/test over a
# project of the TESTs (CMake lines) ends with STATUS and the last line
# VERDICT, and prints each LINE (a regular expression) before it.
check() {
  local name=$1 status=$2 verdict=$3 project="$work/$1" got=0 problem= line
  shift 3
  local wanted=()
  while [ "$1" != -- ]; do wanted+=("$1"); shift; done
  shift
  mkdir -p "$project/source" "$project/build"
  { echo 'cmake_minimum_required(VERSION 3.20)'; echo 'project(verdict NONE)'; echo 'enable_testing()'
    printf '%s\n' "$@"; } >"$project/source/CMakeLists.txt"
  cmake -S "$project/source" -B "$project/build" >"$project/configure.log" 2>&1 ||
    { echo "FAILED: $name: its project did not configure" >&2; cat "$project/configure.log" >&2; failures=$((failures + 1)); return; }
  # Every test of the project: not only those that make's TESTS= chose.
  env -u ORLAVINE_TESTS bash "$script" "$project/build" 2 >"$project/out" 2>&1 || got=$?
  [ "$got" -eq "$status" ] || problem="it ended with $got, not $status"
  [ "$(tail -n 1 "$project/out")" = "$verdict" ] || problem="${problem:+$problem; }its last line is not '$verdict'"
  grep -qE "$plain" <<<"$verdict" || problem="${problem:+$problem; }'$verdict' is not in the plain form"
  for line in "${wanted[@]}" '^time: .*tests [0-9]+ s$'; do
    head -n -1 "$project/out" | grep -qE -- "$line" || problem="${problem:+$problem; }no line above it matches /$line/"
  done
  if [ -n "$problem" ]; then
    echo "FAILED: $name: $problem; all it printed:" >&2
    sed 's/^/    /' "$project/out" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name: $(tail -n 1 "$project/out")"
  fi
}

passes='add_test(NAME passes COMMAND true)'
fails='add_test(NAME fails COMMAND false)'
skips='add_test(NAME skips COMMAND sh -c "echo cannot run here: no such device; exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)'
says_why='add_test(NAME says_why COMMAND sh -c "echo run_test.cpp:1: Skipped; echo frees nothing here; echo [  SKIPPED ] Memory.Trims; exit 77")
set_tests_properties(says_why PROPERTIES SKIP_RETURN_CODE 77)'
needs='add_test(NAME setup COMMAND false)
set_tests_properties(setup PROPERTIES FIXTURES_SETUP world)
add_test(NAME needs_the_setup COMMAND true)
set_tests_properties(needs_the_setup PROPERTIES FIXTURES_REQUIRED world)'

check passing 0 "tests: 1 passed, 0 failed, 2 skipped" \
  '^skipped: skips: cannot run here: no such device$' '^skipped: says_why: frees nothing here$' \
  -- "$passes" "$skips" "$says_why"
check failing 8 "tests: 1 passed, 3 failed, 1 skipped" \
  '^skipped: skips: cannot run here: no such device$' 'The following tests FAILED' \
  -- "$passes" "$fails" "$skips" "$needs"
check empty 8 "tests: 0 passed, 0 failed, 0 skipped" '^ctest ran no test' --

[ "$failures" -eq 0 ] || { echo "verdict: $failures cases failed" >&2; exit 1; }
rm -rf -- "$work"
echo "verdict: each run ended with its verdict on the last line"
