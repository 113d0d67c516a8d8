#!/usr/bin/env bash
# Installs the server's npm packages (the relay's WebSocket library) from the
# lock file when they are missing or older than it.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
