#!/usr/bin/env bash
# The token test, started without the launcher from the Wine world's own
# token (an administrator's), must fail and name what it found:
#   without_launcher.sh WINE_ENV WINE_ROOT TOKEN_TESTS
set -uo pipefail
wine_env=$1 root=$2 program=$3
output=$(timeout 90 "$wine_env" exec "$root" "$program" 2>&1)
status=$?
echo "$output"
[ "$status" -ne 0 ] || { echo "without_launcher: the token test passed without the launcher" >&2; exit 1; }
[ "$status" -ne 124 ] || { echo "without_launcher: the token test did not end" >&2; exit 1; }
echo "$output" | grep -qE 'Se[A-Za-z]+Privilege \(passes access checks\)|Administrators group \(S-1-5-32-544\)' ||
  { echo "without_launcher: the token test failed without naming a privilege or group" >&2; exit 1; }
echo "without_launcher: the token test failed and named what it found"
