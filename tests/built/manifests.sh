#!/usr/bin/env bash
# Checks the package manifests of a release: makes what make dist makes
# (scripts/dist, then scripts/manifests with the arguments that the dist
# target gives it), twice, and fails unless both give the same bytes; then
# checks the manifests with manifests_valid.cjs, against the published
# schemas in schemas/ and the managers' own rules, with broken copies that
# must be refused.  A second release, for the version 1.10, shows that a
# version that YAML could read as a number stays a text.
#   manifests.sh SOURCE_DIR BUILD_DIR WORK_DIR EXE README_MD VERSION LICENSE
#                REPOSITORY DESCRIPTION -- MANIFESTS_ARGUMENTS...
#                -- DIST_ARGUMENTS...
# LICENSE, REPOSITORY and DESCRIPTION are what the manifests must say.  The
# validator comes from the npm registry, installed into BUILD_DIR by
# scripts/npm-packages, which ends this test with 77, a skip, when it
# cannot install it outside CI.
set -euo pipefail
source=$1 build=$2 work=$3 exe=$(realpath -- "$4") readme=$5 version=$6 licence=$7 repository=$8 description=$9
shift 9
[ "${1:-}" = -- ] || { echo "manifests.sh: the manifests' arguments follow --" >&2; exit 2; }
shift
manifests=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do manifests+=("$1"); shift; done
[ "${1:-}" = -- ] || { echo "manifests.sh: the arguments of scripts/dist follow a second --" >&2; exit 2; }
shift
dist=("$@")
here=$(cd "$(dirname "$0")" && pwd)

# release VERSION DIR ARGUMENTS...: the archive and the manifests of
# VERSION in DIR.
release() {
  local version=$1 dir=$2 archive="$2/Orlavine-$1-win32.zip"
  shift 2
  python3 "$source/scripts/dist" "${dist[@]}" --version "$version" "$exe" "$readme" "$archive" >/dev/null
  python3 "$source/scripts/manifests" --version "$version" "$@" --archive "$archive" "$dir" >/dev/null
}
rm -rf -- "$work"
for run in first second; do
  release "$version" "$work/$run/release" "${manifests[@]}"
done
diff -r "$work/first/release" "$work/second/release" ||
  { echo "two makes of the manifests differ" >&2; exit 1; }
echo "two makes give the same bytes: $(cd "$work/first/release" && find . -type f | sort | paste -sd' ')"
release 1.10 "$work/first/dotted" "${manifests[@]}"

# The date of the commit that the manifests name, if the sources are one.
date=
if stamp=$(git -C "$source" log -1 --format=%ct HEAD 2>/dev/null); then
  date=$(date -u -d "@$stamp" +%Y-%m-%d)
fi

bin=$("$source/scripts/npm-packages" "$build") || exit $?
command -v node >/dev/null || { echo "manifests.sh: node is not installed" >&2; exit 1; }
exec node "$here/manifests_valid.cjs" "$(dirname "$(dirname "$bin")")" "$here/schemas" \
  "$licence" "$repository" "$description" "$date" \
  "$work/first/release" "$version" "$work/first/dotted" 1.10
