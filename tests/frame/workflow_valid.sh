#!/usr/bin/env bash
# Checks the workflow file against the published schema of GitHub's
# workflows, with action-validator (from the npm registry, installed into
# the build tree by scripts/npm-packages, which ends this test with 77, a
# skip, when it cannot install it outside CI), and shows that the check can
# fail: a copy with one key misspelt must be refused.
#   workflow_valid.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
bin=$("$source/scripts/npm-packages" "$build") || exit $?
validator="$bin/action-validator"
[ -x "$validator" ] || { echo "npm ci installed no action-validator in $bin" >&2; exit 1; }
workflow="$source/.github/workflows/ci.yml"
"$validator" "$workflow"
broken=$(mktemp --suffix=.yml)
trap 'rm -f "$broken"' EXIT
sed 's/runs-on:/runs_on:/' "$workflow" >"$broken"
if "$validator" "$broken" >/dev/null 2>&1; then
  echo "the validator accepted a workflow whose jobs have no runs-on" >&2
  exit 1
fi
echo "the workflow is valid, and a broken copy is refused"
