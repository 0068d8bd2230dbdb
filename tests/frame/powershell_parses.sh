#!/usr/bin/env bash
# The Windows job's PowerShell parses (see powershell_parses.cjs):
#   powershell_parses.sh MODULES_DIR SOURCE_DIR
# MODULES_DIR holds node_modules with the packages of
# scripts/validators/package-lock.json.  Without them the test skips
# (status 77) and says why; under CI (CI=true) that is a failure.
set -euo pipefail
modules=$1 source=$2
missing=
command -v node >/dev/null || missing="node is not installed"
[ -n "$missing" ] || [ -f "$modules/node_modules/@vscode/tree-sitter-wasm/wasm/tree-sitter-powershell.wasm" ] ||
  missing="the PowerShell grammar is not installed in $modules (npm ci from scripts/validators)"
if [ -n "$missing" ]; then
  if [ "${CI:-}" = true ]; then
    echo "powershell_parses: $missing" >&2
    exit 1
  fi
  echo "powershell_parses: skipped: $missing"
  exit 77
fi
exec node "$(dirname "$0")/powershell_parses.cjs" "$modules" "$source"
