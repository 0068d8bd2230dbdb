#!/usr/bin/env bash
# The Windows job's PowerShell parses (see powershell_parses.cjs), with the
# grammar from the npm registry, installed into the build tree by
# scripts/npm-packages (which ends this test with 77, a skip, when it cannot
# install it outside CI, and fails it under CI):
#   powershell_parses.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
bin=$("$source/scripts/npm-packages" "$build") || exit $?
command -v node >/dev/null || { echo "powershell_parses: node is not installed" >&2; exit 1; }
# The folder that holds node_modules, whose .bin npm-packages named.
exec node "$(dirname "$0")/powershell_parses.cjs" "$(dirname "$(dirname "$bin")")" "$source"
