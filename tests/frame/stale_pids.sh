#!/usr/bin/env bash
# `wine-env down` stops only the processes it started: a pid file left by
# an earlier boot, or in the old form without a start time, may name a
# process that is somebody else's now:
#   stale_pids.sh WINE_ENV WORK_DIR
set -euo pipefail
wine_env=$1 root=$2
dir="$root/win32"
rm -rf "$root"
mkdir -p "$dir"
sleep 300 &
bystander=$!
trap 'kill $bystander 2>/dev/null || true' EXIT
echo "$bystander 1" >"$dir/xvfb.pid"      # its pid, another start time
echo "$bystander" >"$dir/wineserver.pid"  # its pid alone
echo "$bystander 1" >"$dir/desktop.pid"   # the desktop holder's, the same way
timeout 60 "$wine_env" down "$root"
kill -0 "$bystander" || { echo "stale_pids: down killed a process that was not its own" >&2; exit 1; }
[ ! -e "$dir/xvfb.pid" ] && [ ! -e "$dir/wineserver.pid" ] && [ ! -e "$dir/desktop.pid" ] ||
  { echo "stale_pids: the stale pid files were kept" >&2; exit 1; }
rm -rf "$root"
echo "stale_pids: down left the process alone and forgot the stale pid files"
