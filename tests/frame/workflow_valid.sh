#!/usr/bin/env bash
# Checks the workflow (see workflow_valid.cjs): against the published schema
# of GitHub's workflows, its bash steps with bash's parser, and its release
# job for what it must hold, with the npm packages that
# scripts/validators pins, installed into the build tree by
# scripts/npm-packages (which ends this test with 77, a skip, when it
# cannot install them outside CI, and fails it under CI):
#   workflow_valid.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
bin=$("$source/scripts/npm-packages" "$build") || exit $?
command -v node >/dev/null || { echo "workflow_valid: node is not installed" >&2; exit 1; }
# The folder that holds node_modules, whose .bin npm-packages named.
exec node "$(dirname "$0")/workflow_valid.cjs" "$(dirname "$(dirname "$bin")")" "$source"
