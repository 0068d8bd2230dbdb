#!/usr/bin/env bash
# The Windows job's runner reports every program, whatever happens to the
# others: it runs, through the launcher, stand-ins that pass (with a skip
# that its test allows there, and a child that would outlive them), crash,
# hang (with such a child too), fail (once by skipping where that is not
# allowed), skip unexpectedly and quit before writing XML, from folders
# whose names hold spaces and letters outside any one code page, as users'
# folders do; the summary must name each with its outcome, in the file, on
# its output and in the step summary, and nothing may be left running:
#   runner_reports.sh WINE_ENV WINE_ROOT WORK_DIR RUNNER LAUNCHER FIXTURE
set -uo pipefail
wine_env=$1 root=$2 work=$3 runner=$4 launcher=$5 fixture=$6
fail() { echo "runner_reports: $*" >&2; exit 1; }
rm -rf "$work"
# Named by this script's process id too, so that the processes of a runner
# test in another build tree on the machine are not taken for its own.
stand_ins="stand-ins of the runner test $$"
artifact="$work/$stand_ins, Zoë ünï 日本"
results="$work/its results, Zoë ünï 日本"
mkdir -p "$artifact"
cp "$runner" "$launcher" "$artifact/"
for name in passes crashes hangs fails skips quits; do
  cp "$fixture" "$artifact/$name.exe"
  printf '%s.exe\r\n' "$name" >>"$artifact/programs.txt"
done
export GITHUB_STEP_SUMMARY="$work/step summary, Zoë ünï 日本.md"
echo "what an earlier step wrote" >"$GITHUB_STEP_SUMMARY"

# The runner's processes, and what they started, under either form of the
# folder's name.
left() {
  local p
  for p in /proc/[0-9]*; do
    case "$({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null)" in
      *"$stand_ins, "*) echo "${p#/proc/}" ;;
    esac
  done
}

timeout 240 "$wine_env" exec "$root" "$artifact/runner.exe" --timeout 8 "$artifact" "$results" \
  >"$work/output" 2>"$work/errors"
status=$?
cat "$work/output"
[ "$status" -eq 1 ] || { cat "$work/errors" >&2; fail "the runner ended with $status, not 1"; }
summary="$results/summary.txt"
[ -s "$summary" ] || fail "no summary.txt"
tr -d '\r' <"$summary" >"$work/summary"

# Each line that must be there, as a pattern.
expected=(
  '^6 test programs, 5 problems$'
  '^passes\.exe: passed \(3 tests, 1 skipped as allowed, exit code 0\)$'
  '^  skipped Passes\.SkipsForAReasonTheJobAllows \(a reason that holds under Wine\)$'
  '^crashes\.exe: CRASHED, no XML \(exit code 0xC0000005\)$'
  '^hangs\.exe: TIMED OUT after 8 s; it and every process it started were killed$'
  '^fails\.exe: FAILED CASES \(2 tests, 2 failed, exit code 1\)$'
  '^  FAILED Fails\.Fails: Expected equality of these values: .*as it should$'
  '^  FAILED Fails\.SkipsWhereItsReasonDoesNotHold: Failed this test may skip on Windows alone, and it runs under Wine: a reason that holds on Windows alone$'
  '^skips\.exe: UNEXPECTED SKIPS \(1 tests, 1 skipped unexpectedly, exit code 0\)$'
  '^  UNEXPECTED SKIP Skips\.SkipsForAReasonTheJobDoesNotAllow \(no reason at all\)$'
  '^quits\.exe: NO XML \(exit code 3\)$'
)
for pattern in "${expected[@]}"; do
  grep -qE "$pattern" "$work/summary" || fail "summary.txt lacks a line matching: $pattern"
  tr -d '\r' <"$work/output" | grep -qE "$pattern" || fail "the output lacks a line matching: $pattern"
done
[ "$(wc -l <"$work/summary")" -eq "${#expected[@]}" ] || fail "summary.txt has other lines too"
grep -q '^what an earlier step wrote$' "$GITHUB_STEP_SUMMARY" || fail "the step summary lost what was there"
grep -qF "$(head -n 1 "$work/summary")" "$GITHUB_STEP_SUMMARY" &&
  grep -qF "$(tail -n 1 "$work/summary")" "$GITHUB_STEP_SUMMARY" ||
  fail "the step summary does not hold the summary"
for name in passes fails skips; do
  [ -s "$results/$name.exe.xml" ] || fail "no XML kept for $name.exe"
done
[ -s "$results/crashes.exe.log" ] || fail "no log kept for crashes.exe"

# Killed is not yet gone: wait for the processes to leave.
for _ in $(seq 100); do
  [ -n "$(left)" ] || break
  sleep 0.1
done
running=$(for p in $(left); do printf '%s (%s) ' "$p" "$(tr '\0' ' ' <"/proc/$p/cmdline")"; done 2>/dev/null)
[ -z "$running" ] || fail "processes left running: $running"
rm -rf "$work"
echo "runner_reports: every program reported with its outcome, nothing left running"
