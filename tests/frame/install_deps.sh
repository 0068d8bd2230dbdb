#!/usr/bin/env bash
# When scripts/install-deps cannot install, its last line names the cause:
# no sudo, sudo's refusal in sudo's words, or apt's own error; and when it
# can, it installs exactly what is missing, as root or through sudo.  It
# runs among stand-ins (id, sudo, dpkg, dpkg-query, apt-get) that play
# each machine and write down what ran as root; nothing is installed.
#   install_deps.sh INSTALL_DEPS WORK_DIR
set -euo pipefail
install_deps=$1 work=$2
rm -rf -- "$work"
stand_ins="$work/stand-ins"
mkdir -p -- "$stand_ins"
# The real tools that install-deps uses, and nothing else of the
# machine's: its own sudo or apt-get must not be found.
for tool in bash env grep cat tail head mktemp rm; do
  ln -s "$(command -v "$tool")" "$stand_ins/$tool"
done

# The machine that the stand-ins play, from each case's environment: the
# user's id (AS_UID), the packages missing (MISSING), whether dpkg knows
# i386 already (FOREIGN), how apt-get update and install end (UPDATE,
# INSTALL: "status|what it prints"), and sudo: none when SUDO is unset,
# else "allows" or the words of its refusal.  apt-get and dpkg refuse
# whoever is not root, as theirs do.
standin() { printf '#!/bin/bash\n%s\n' "$2" >"$stand_ins/$1"; chmod +x "$stand_ins/$1"; }
standin id 'case "$1" in -u) echo "$AS_UID" ;; -un) echo alice ;; esac'
standin dpkg-query 'for p in $MISSING; do [ "$p" != "${@: -1}" ] || exit 1; done; echo "install ok installed"'
standin dpkg '
[ "$1" != --print-foreign-architectures ] || { echo "$FOREIGN"; exit 0; }
[ "$AS_UID" = 0 ] || { echo "dpkg: error: requested operation requires superuser privilege"; exit 2; }
echo "dpkg $*" >>"$CALLS"'
standin apt-get '
[ "$AS_UID" = 0 ] || { echo "E: Could not open lock file /var/lib/apt/lists/lock - open (13: Permission denied)"; exit 100; }
echo "apt-get $*" >>"$CALLS"
case "$1" in update) answer=$UPDATE ;; *) answer=$INSTALL ;; esac
printf "%b" "${answer#*|}"
exit "${answer%%|*}"'
sudo_standin='
[ "$SUDO" = allows ] || { echo "$SUDO" >&2; exit 1; }
[ "$1" != -v ] || { echo "sudo -v" >>"$CALLS"; exit 0; }
AS_UID=0 exec "$@"'

failures=0
# check NAME STATUS LAST_LINE CALLS [SETTING=VALUE...]: install-deps on the
# machine that the settings describe ends with STATUS, its last line
# matches the regular expression LAST_LINE, and what ran as root is CALLS
# (each call ending with ';').
check() {
  local name=$1 status=$2 last=$3 calls=$4 got=0 said ran problem=
  shift 4
  rm -f -- "$stand_ins/sudo"
  : >"$work/calls"
  case " $* " in *" SUDO="*) standin sudo "$sudo_standin" ;; esac
  env -i PATH="$stand_ins" CALLS="$work/calls" AS_UID=0 MISSING="wine32:i386 xvfb" FOREIGN=i386 \
    UPDATE="0|" INSTALL="0|" "$@" bash "$install_deps" >"$work/out" 2>&1 || got=$?
  said=$(tail -n 1 "$work/out")
  ran=$(tr "\n" ";" <"$work/calls")
  [ "$got" -eq "$status" ] || problem="it ended with $got, not $status"
  grep -qE -- "$last" <<<"$said" || problem="${problem:+$problem; }its last line does not match /$last/"
  [ "$ran" = "$calls" ] || problem="${problem:+$problem; }it ran [$ran], not [$calls]"
  if [ -n "$problem" ]; then
    echo "FAILED: $name: $problem; all it printed:" >&2
    sed 's/^/    /' "$work/out" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name${said:+: $said}"
  fi
}

installing='^install-deps: installing wine32:i386 xvfb$'
update='apt-get update -qq;'
install='apt-get install -y -qq wine32:i386 xvfb;'
fetch_failed="W: Failed to fetch http://mirror.invalid/debian/dists/bookworm/InRelease  Temporary failure resolving 'mirror.invalid'\nW: Some index files failed to download. They have been ignored, or old ones used instead.\n"

check "root installs what is missing" 0 "$installing" "$update$install"
check "nothing is missing" 0 '^$' "" AS_UID=1000 MISSING=
check "a user installs through sudo, adding i386 first" 0 "$installing" \
  "sudo -v;dpkg --add-architecture i386;$update$install" AS_UID=1000 SUDO=allows FOREIGN=
check "a user on a machine with no sudo" 1 \
  '^install-deps: installing wine32:i386 xvfb needs root; alice is not root, and this machine has no sudo' \
  "" AS_UID=1000
check "a user whom sudo refuses" 1 \
  '^install-deps: sudo refused to make alice root, so nothing was installed: alice is not in the sudoers file\.' \
  "" AS_UID=1000 SUDO="alice is not in the sudoers file.  This incident will be reported."
check "a user whose sudo has no terminal to ask on" 1 \
  '^install-deps: sudo refused to make alice root, so nothing was installed: sudo: a terminal is required to read the password' \
  "" AS_UID=1000 SUDO="sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper"
check "apt-get update fails" 1 \
  '^install-deps: apt-get update failed with status 100: E: Could not get lock /var/lib/apt/lists/lock\. It is held by process 4242' \
  "$update" UPDATE="100|Reading package lists...\nE: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)\n"
check "the install finds no package after a failed fetch" 1 \
  '^install-deps: apt-get install wine32:i386 xvfb failed with status 100: E: Unable to locate package wine32:i386 \(before it: W: Failed to fetch http://mirror\.invalid/' \
  "$update$install" UPDATE="0|$fetch_failed" INSTALL="100|Reading package lists...\nE: Unable to locate package wine32:i386\n"
check "the install fails through sudo" 1 \
  '^install-deps: apt-get install wine32:i386 xvfb failed with status 100: E: Sub-process /usr/bin/dpkg returned an error code \(1\)$' \
  "sudo -v;$update$install" AS_UID=1000 SUDO=allows INSTALL="100|E: Sub-process /usr/bin/dpkg returned an error code (1)\n"

[ "$failures" -eq 0 ] || { echo "install_deps: $failures cases failed" >&2; exit 1; }
rm -rf -- "$work"
echo "install_deps: each failure named its cause, and each install asked for exactly what was missing"
