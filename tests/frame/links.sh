#!/usr/bin/env bash
# What make hands CMake in place of a folder that it or Windows programs
# cannot take (scripts/exclusive), tried on a stand-in clone, a copy of
# the script beside a CMakeLists.txt of nothing, with a stand-in target:
#   links.sh SCRIPTS_DIR
# - a path of up to 157 characters, as Windows counts them (letters
#   outside ASCII are one each), is given as it is; one more, and it is
#   given through a link, in TMPDIR, or in /tmp when TMPDIR's path is too
#   long for a short link or holds '#';
# - a tree configured through a link in one TMPDIR is configured anew in
#   another, and the old link goes; a removed link is made again;
# - a tree that another clone configured is refused, naming make clean;
# - make clean leaves nothing of the tree's links in TMPDIR.
# It works in a folder of its own under /tmp, which it removes, so that
# the lengths are its own whatever the build tree's path.
set -uo pipefail
scripts=$1
work=$(mktemp -d /tmp/orlavine-links-test.XXXXXX) || exit 1
# On the way out, also any link that a failed check left in /tmp.
leave() {
  local link
  find "/tmp/orlavine-links-$(id -u)" -mindepth 2 -maxdepth 2 -lname "$work/*" 2>/dev/null |
    while IFS= read -r link; do rm -f -- "$link"; rmdir -- "$(dirname "$link")" 2>/dev/null; done
  rm -rf -- "$work"
}
trap leave EXIT
fail() { echo "links: $*" >&2; exit 1; }

clone() {  # clone FOLDER: a stand-in clone there
  mkdir -p -- "$1/scripts"
  cp -- "$scripts/exclusive" "$scripts/wine-env" "$1/scripts/"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(standin NONE)\n' >"$1/CMakeLists.txt"
}
# run CLONE BUILD TARGET [COMMAND...]: the target in a bare environment
# with TMPDIR=$tmp (and ORLAVINE_NO_LINKS=1 when $no_links is set), its
# messages in $work/said; by default it configures the tree.
tmp= no_links=
run() {
  local top=$1 build=$2 target=$3
  shift 3
  [ $# -gt 0 ] || set -- sh -c 'cmake -S "$ORLAVINE_SOURCE" -B "$ORLAVINE_TREE" >/dev/null'
  (cd -- "$top" && env -i PATH="$PATH" HOME="$HOME" TMPDIR="$tmp" ${no_links:+ORLAVINE_NO_LINKS=1} \
     scripts/exclusive "$build" "$target" "$@") >"$work/out" 2>"$work/said"
}
said() { grep -qF -- "$1" "$work/said"; }
path_of() {  # path_of BASE LENGTH: a folder under BASE whose path has LENGTH characters
  python3 -c 'import sys
base, n = sys.argv[1], int(sys.argv[2])
path = base
while len(path) < n:  # folders of up to 40 letters, each of them 2 or 3 bytes
    take = min(40, n - len(path) - 1)
    take -= n - len(path) - 1 - take == 1  # a last folder has one letter at least
    path += "/" + ("日本ü" * 14)[:take]
print(path)' "$1" "$2"
}
links_of() { find "$1" -mindepth 1 -maxdepth 2 -path '*/orlavine-links-*' 2>/dev/null; }

# '#' in the clone: a link, moved with TMPDIR.
hashed="$work/R&D #1"
clone "$hashed"
one="$work/tmp one" two="$work/tmp two"
mkdir -p "$one" "$two"
tmp=$one
run "$hashed" build "make configure" || fail "make configure in '$hashed' failed: $(cat "$work/said")"
said "CMake is given them as '$one/orlavine-links-" || fail "no link was made in TMPDIR: $(cat "$work/said")"
tmp=$two
run "$hashed" build "make configure" || fail "after TMPDIR changed, make configure failed: $(cat "$work/said")"
said "is configured anew" || fail "after TMPDIR changed, nothing said that the tree is configured anew"
[ -z "$(ls -A "$one")" ] || fail "the links in the former TMPDIR were left: $(ls -A "$one")"
rm -rf -- "$two"/orlavine-links-*
run "$hashed" build "make configure" || fail "after its link was removed, make configure failed: $(cat "$work/said")"
! said "configured anew" || fail "a removed link made the tree be configured anew: $(cat "$work/said")"
[ "$(find "$two" -type l -name build)" -ef "$hashed/build" ] || fail "the removed link was not made again"
no_links=1
run "$hashed" build "make test" true && fail "with ORLAVINE_NO_LINKS, make test went on where a path holds '#'"
said "ORLAVINE_NO_LINKS is set" || fail "ORLAVINE_NO_LINKS stopped make test without saying so: $(cat "$work/said")"
no_links=

# Another clone's tree is left alone, and make clean is named.
other="$work/other clone"
clone "$other"
run "$other" "$hashed/build" "make test" touch "$work/ran" &&
  fail "make test went on in a tree that another clone configured"
[ ! -e "$work/ran" ] || fail "the target ran in a tree that another clone configured"
said "make clean BUILD='$hashed/build' removes it" ||
  fail "refusing another clone's tree did not name make clean: $(cat "$work/said")"

# make clean takes the links with the tree, and those of a tree inside it
# that was reached through its link, as the odd-folder test's is.
inner="$(dirname "$(find "$two" -type l -name build)")/build/inner"
clone "$inner/clone"
run "$inner/clone" "$inner/b #2" "make configure" && said "CMake is given them as" ||
  fail "make configure in a tree inside the tree failed: $(cat "$work/said")"
run "$hashed" build "make clean" sh -c 'rm -rf -- "$ORLAVINE_TREE"' || fail "make clean failed: $(cat "$work/said")"
[ ! -e "$hashed/build" ] || fail "the stand-in make clean did not remove the tree"
[ -z "$(ls -A "$two")" ] || fail "make clean left in TMPDIR: $(ls -A "$two")"
run "$hashed" build "make build" true && [ -n "$(ls -A "$two")" ] || fail "make build made no link"
run "$hashed" build "make clean" sh -c 'rm -rf -- "$ORLAVINE_TREE"' && [ -z "$(ls -A "$two")" ] ||
  fail "make clean of a tree never configured left in TMPDIR: $(ls -A "$two")"

# Lengths, counted as Windows counts them: up to 157 as they are, and
# beyond through a link of TMPDIR and /orlavine-links-UID/HASH/source.
plain="$work/plain"
clone "$plain"
tree() { run "$plain" "$1" "make test" sh -c 'printf %s "$ORLAVINE_TREE"'; }
at_limit=$(path_of "$work/trees" 157)
tree "$at_limit" || fail "make test in a tree of 157 characters refused: $(cat "$work/said")"
[ "$(cat "$work/out")" = "$at_limit" ] || fail "a tree of 157 characters was given as '$(cat "$work/out")'"
beyond=$(path_of "$work/trees" 158)
tree "$beyond" || fail "make test in a tree of 158 characters refused: $(cat "$work/said")"
given=$(cat "$work/out")
[ "$given" != "$beyond" ] && [ "$given" -ef "$beyond" ] ||
  fail "a tree of 158 characters was given as '$given', not through a link to it"
said "has 158 characters, more than the 157" || fail "the link for a long tree was not explained: $(cat "$work/said")"
suffix="/orlavine-links-$(id -u)/0123456789abcdef/source"
longest=$((157 - ${#suffix}))
tmp=$(path_of "$work/t" "$longest")
tree "$beyond" && [ "$(dirname "$(dirname "$(cat "$work/out")")")" = "$tmp/orlavine-links-$(id -u)" ] ||
  fail "with a TMPDIR of $longest characters, the link was not made there: $(cat "$work/said")"
# A TMPDIR too long for a short link, or with '#' in it, leaves it to /tmp.
for tmp in "$(path_of "$work/t" $((longest + 1)))" "$work/tmp #3"; do
  tree "$beyond" || fail "make test with TMPDIR='$tmp' refused: $(cat "$work/said")"
  [ "$(dirname "$(dirname "$(cat "$work/out")")")" = "/tmp/orlavine-links-$(id -u)" ] ||
    fail "with TMPDIR='$tmp', the link was made in '$(cat "$work/out")', not in /tmp"
  said "TMPDIR's own path is too long for a short link" || fail "the link in /tmp was not explained: $(cat "$work/said")"
  [ ! -e "$tmp" ] || fail "TMPDIR='$tmp' was written although the link went to /tmp"
  run "$plain" "$beyond" "make clean" sh -c 'rm -rf -- "$ORLAVINE_TREE"' || fail "make clean failed: $(cat "$work/said")"
  [ -z "$(find "/tmp/orlavine-links-$(id -u)" -maxdepth 2 -lname "$beyond" 2>/dev/null)" ] ||
    fail "make clean left the link in /tmp"
  mkdir -p "$beyond"
done
echo "links: trees of 157 characters given as they are and of 158 through a link, in a TMPDIR of" \
  "up to $longest characters, else in /tmp; a link moved with TMPDIR, made again when removed," \
  "and taken by make clean"
