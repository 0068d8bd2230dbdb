#!/usr/bin/env bash
# A user's clone may sit in any folder.  CI runs every test in a build
# tree named as users' folders are (.ci/run); this shows what that run
# cannot: the sources themselves in such a folder, the POSIX locale, and
# '#' and ';', which CMake cannot take.  It copies the sources as they are
# now (sources.py) into a folder named with the characters that folder
# names have and shells, CMake, windres and Wine each read in their own
# way (spaces, ' & ( ) $ ! , and letters outside ASCII, Latin and CJK),
# and runs `make test` there, with a BUILD= beside it, in an environment
# as bare as a minimal container's: no LANG, no LC_*, so the POSIX locale.
# Only the tests matching TESTS run there (a handful in each world); the
# build is the whole of it.
#   odd_folder.sh SOURCE_DIR WORK_DIR TESTS
# Then a build tree whose path holds '#' and ';': make run builds and runs
# the program there, through a link, and make clean removes it.  Each
# target gets an empty home and a temporary folder of its own, and leaves
# both as it found them.  The clone and the build tree are left for
# interrupts.py, which removes them; their paths are written to
# WORK_DIR/clone.path and WORK_DIR/build.path.
set -euo pipefail
source=$1 work=$2 chosen=$3
fail() { echo "odd_folder: $*" >&2; exit 1; }

folder="$work/d'été ü x & (1) \$HOME ! , 漢字"
clone="$folder/orlavine"
build="$folder/b ü'ld (2)"
rm -rf -- "$work"
mkdir -p -- "$clone"
python3 "$(dirname "$0")/sources.py" "$source" | (cd "$source" && tar --null -T - -cf -) |
  tar -xf - -C "$clone" || fail "cannot copy the sources of '$source' into '$clone'"
printf '%s' "$clone" >"$work/clone.path"
printf '%s' "$build" >"$work/build.path"

# What a bare root hands a command: a PATH and a HOME, here an empty one
# of its own, with a temporary folder of its own, so that what the targets
# leave in either is seen (below).  The run's mark is kept, so that an
# interrupted outer run still finds what this one started.
private=$(mktemp -d)
trap 'rm -rf -- "$private"' EXIT
mkdir "$private/home" "$private/tmp"
bare=(env -i PATH="$PATH" HOME="$private/home" TMPDIR="$private/tmp" ORLAVINE_RUNS="${ORLAVINE_RUNS:-}")
[ -z "${CI:-}" ] || bare+=(CI="$CI")
charmap=$("${bare[@]}" locale charmap)
[ "$charmap" = ANSI_X3.4-1968 ] || fail "the bare environment's locale has the character set $charmap, not the POSIX locale's"

# Half the machine's cores: the rest of the suite runs beside it.
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 2 ] || jobs=2
status=0
"${bare[@]}" timeout 840 make -C "$clone" test BUILD="$build" TESTS="$chosen" JOBS=$jobs \
  >"$work/make-test.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/make-test.log"
  fail "make test in '$clone' with BUILD='$build' ended with status $status (the whole log: $work/make-test.log)"
fi
# Once the targets have ended, nothing of them is left in the home or the
# temporary folder (scripts/exclusive's links aside, which go with their
# tree: make clean's are looked for below), nor where Wine keeps a
# prefix's server folder in /tmp (scripts/wine-env runs Wine without
# TMPDIR): Debian's Wine in the wine-XXXXXX folder that the prefix's file
# `wineserver` names, Wine's own in /tmp/.wine-UID/server-DEV-INODE.
wine_rule() {  # wine_rule TREE: those server folders of TREE's worlds
  local prefix
  for prefix in "$1"/wine/win*/prefix; do
    [ -d "$prefix" ] || continue
    printf '/tmp/.wine-%s/server-%x-%x\n' "$(id -u)" $(stat -c '%d %i' "$prefix")
    [ ! -s "$prefix/wineserver" ] || echo "/tmp/$(cat "$prefix/wineserver")"
  done
}
left_behind() {  # left_behind FOLDER...: what is left, of those FOLDERs too
  find "$private/home" "$private/tmp" -mindepth 1 -maxdepth 1 ! -path "$private/tmp/orlavine-links-$(id -u)"
  local folder
  for folder; do [ ! -e "$folder" ] || echo "$folder"; done
}

# The chosen tests ran in both worlds, and only the build tree was written.
for world in win32 win64; do
  ran=$(grep -cE "Test +#[0-9]+: $world\..*   Passed" "$work/make-test.log" || true)
  [ "$ran" -ge 2 ] || fail "only $ran tests passed in the $world world; TESTS='$chosen' may no longer name any"
done
[ "$(ls -A "$folder" | sort | tr '\n' '/')" = "b ü'ld (2)/orlavine/" ] ||
  fail "make wrote beside the clone and the build tree: $(ls -A "$folder" | tr '\n' ' ')"
[ ! -e "$clone/build" ] && [ ! -e "$clone/scripts/validators/node_modules" ] ||
  fail "make wrote into the clone although BUILD= was elsewhere"
mapfile -t ruled < <(wine_rule "$build")
left=$(left_behind "${ruled[@]}")
[ -z "$left" ] || fail "make test left in the home or the temporary folder: $left"

# CMake cannot take '#' or ';' in a path: make hands it a link in their
# place, and the program is built into the real folder and runs there.
hashed="$folder/R&D #1; x"
"${bare[@]}" timeout 300 make -C "$clone" run BUILD="$hashed" ARGS=/s WORLD=win32 \
  >"$work/make-run.log" 2>&1 || { tail -n 30 "$work/make-run.log"; fail "make run in BUILD='$hashed' failed"; }
[ -s "$hashed/Orlavine.exe" ] || fail "make run in BUILD='$hashed' built no Orlavine.exe there"
grep -q 'ended with exit status 0' "$work/make-run.log" ||
  fail "Orlavine.exe /s did not end with 0 in BUILD='$hashed': $(tail -n 5 "$work/make-run.log")"
mapfile -t ruled < <(wine_rule "$hashed")  # its prefix is gone after make clean
"${bare[@]}" timeout 120 make -C "$clone" clean BUILD="$hashed" >>"$work/make-run.log" 2>&1 ||
  fail "make clean BUILD='$hashed' failed"
[ ! -e "$hashed" ] || fail "make clean left '$hashed'"
left=$(left_behind "${ruled[@]}")
[ -z "$left" ] || fail "make run and make clean left in the home or the temporary folder: $left"
left=$(find "$private/tmp" "/tmp/orlavine-links-$(id -u)" -maxdepth 3 -lname "$hashed" 2>/dev/null || true)
[ -z "$left" ] || fail "make clean BUILD='$hashed' left its link: $left"
echo "odd_folder: make test passed in '$clone' with BUILD='$build' under the POSIX locale; make run built and ran the program in '$hashed'; the home and the temporary folder were left as they were"
