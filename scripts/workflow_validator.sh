#!/usr/bin/env bash
# Checks workflows against the workflow schema offline, with npm's action validator installed
# into build-workflow once and kept there; the Apple and Windows checks both use it. The
# validator must also refuse each workflow with its runners removed, or it checks nothing.
#   workflow_validator.sh <workflow>...
set -euo pipefail
cd "$(dirname "$0")/.."
validator_package=@action-validator/cli@0.6.0
validator_core=@action-validator/core@0.6.0
dir="$PWD/build-workflow"
validator="$dir/npm/node_modules/.bin/action-validator"

fail() {
  echo "workflow_validator: $*" >&2
  exit 1
}

[ -x "$validator" ] ||
  npm install --prefix "$dir/npm" --no-save --no-audit --no-fund --loglevel=error \
    "$validator_package" "$validator_core"
mkdir -p "$dir"
for file in "$@"; do
  broken="$dir/broken-$(basename "$file")"
  sed '/^    runs-on:/d' "$file" >"$broken"
  cmp -s "$file" "$broken" && fail "no runs-on line to remove from $file"
  if "$validator" "$broken" >"$broken.log" 2>&1; then
    fail "the workflow validator accepted $file's jobs without runs-on"
  fi
  "$validator" "$file" || fail "$file does not follow the workflow schema"
done
