#!/usr/bin/env bash
# Installs the tests' npm packages from the lock file when they are missing
# or older than it, and the server's, which the tests start.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
../../platform/web/npm_ci.sh
