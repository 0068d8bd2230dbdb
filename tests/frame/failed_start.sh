#!/usr/bin/env bash
# A Wine world whose start fails must say why on stderr, leave nothing
# running or holding its lock, and start normally the next time:
#   failed_start.sh WINE_ENV WORK_DIR
set -euo pipefail
wine_env=$1 root=$2
dir="$root/win32"
fail() { echo "failed_start: $*" >&2; exit 1; }

# Processes that still hold a file of the world open: what a failed start
# must not leave behind.  One process reads every link: a readlink for
# each of the thousands of open files of a busy test run took seconds.
holders() {
  python3 - "$root/" <<'PY'
import os
import sys

for pid in sorted(filter(str.isdigit, os.listdir("/proc")), key=int):
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        continue  # gone, or not ours to read
    for fd in fds:
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(sys.argv[1]):
                print(pid)
                break
        except OSError:
            pass
PY
}

rm -rf "$root"
mkdir -p "$root/bin"
# A Wine that is broken: it says so and fails, as a missing one would.
cat >"$root/bin/wine" <<'STANDIN'
#!/bin/sh
echo "wine: this stand-in always fails" >&2
exit 127
STANDIN
chmod +x "$root/bin/wine"

if PATH="$root/bin:$PATH" timeout 120 "$wine_env" up "$root" 2>"$root/stderr"; then
  fail "a start with a broken wine succeeded"
fi
cat "$root/stderr"
grep -q 'making the win32 prefix failed' "$root/stderr" || fail "the failure does not say what failed"
grep -q 'this stand-in always fails' "$root/stderr" || fail "the failure does not show Wine's own words"
flock -n "$dir/lock" true || fail "the world's lock is still held"
[ -z "$(holders)" ] || fail "processes left running: $(holders | tr '\n' ' ')"

timeout 300 "$wine_env" up "$root" || fail "the start after the failed one failed"
[ "$(timeout 60 "$wine_env" exec "$root" cmd /c echo ready | tr -d '\r')" = ready ] ||
  fail "a program did not run in the world"
timeout 60 "$wine_env" down "$root"
[ -z "$(holders)" ] || fail "processes left running after down: $(holders | tr '\n' ' ')"
rm -rf "$root"
echo "failed_start: the failed start said why and held nothing; the next one worked"
